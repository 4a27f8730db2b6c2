/*
 * Finds a record's offset and length in the index stored directly in front of its block's data.
 * Lookup remembers the block asked for last and calls Load only when the same block comes up twice
 * running; until then it reads single entries.
 */
#include "idindexcache.h"

#include <array>

#include "jexfile_io.h"
#include "recordcodec.h"

bool CIdIndexCache::Load(const CJexFile& file, uint64_t blockPosition, uint32_t block,
                         uint32_t recordsPerBlock) {
  const size_t size = size_t(recordsPerBlock) * RECORD_ID_POS_SIZE;
  // Cleared before the buffers change, so a failed read cannot leave half-replaced entries marked
  // as loaded.
  m_loaded = kNone;
  if (blockPosition < size) return false;
  m_bytes.resize(size);
  m_entries.resize(recordsPerBlock);
  if (file.ReadAt(blockPosition - size, m_bytes.data(), size) != int64_t(size)) return false;
  recordcodec::DecodeIdIndex(m_bytes.data(), recordsPerBlock, m_entries.data());
  m_loaded = block;
  return true;
}

bool CIdIndexCache::Lookup(const CJexFile& file, uint64_t blockPosition, uint32_t block, uint32_t slot,
                           uint32_t recordsPerBlock, _SRecordIdPos& entry) {
  const bool again = block == m_lastBlock;
  m_lastBlock = block;
  if (block != m_loaded) {
    if (again) {
      if (!Load(file, blockPosition, block, recordsPerBlock)) return false;
    } else {
      // With 4 records per block, 8-byte entries and data at 1000, slot 1 lies at 1000 - 3 * 8 =
      // 976.
      const uint64_t at = blockPosition - uint64_t(recordsPerBlock - slot) * RECORD_ID_POS_SIZE;
      std::array<uint8_t, RECORD_ID_POS_SIZE> bytes;
      if (blockPosition < uint64_t(recordsPerBlock) * RECORD_ID_POS_SIZE ||
          file.ReadAt(at, bytes.data(), bytes.size()) != int64_t(bytes.size()))
        return false;
      recordcodec::DecodeIdIndex(bytes.data(), 1, &entry);
      return true;
    }
  }
  entry = m_entries[slot];
  return true;
}
