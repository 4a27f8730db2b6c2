#pragma once

#include <cstdint>
#include <vector>

#include "recordstore/recordformat.h"

class CJexFile;

/// The id index of one block of an open record file, as readers need it: a read that jumps to
/// another block fetches just its 8-byte entry; a second read in the same block loads the whole
/// index (R entries), so that reading in order costs one index read per block and reading at
/// random one small read per record.
class CIdIndexCache {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFF;

  /// Forgets what is loaded (the file changed or its bytes may have).
  void Reset() { m_loaded = m_lastBlock = kNone; }
  /// The entry of `slot` in `block`, whose data begins at `blockPosition`; false when the index
  /// cannot be read.
  bool Lookup(const CJexFile& file, uint64_t blockPosition, uint32_t block, uint32_t slot,
              uint32_t recordsPerBlock, _SRecordIdPos& entry);
  /// Loads the whole index of `block`; false when it cannot be read.
  bool Load(const CJexFile& file, uint64_t blockPosition, uint32_t block, uint32_t recordsPerBlock);
  /// The loaded index (valid after Load or a Lookup that loaded it).
  const _SRecordIdPos* Entries() const { return m_entries.data(); }

 private:
  std::vector<_SRecordIdPos> m_entries;
  std::vector<uint8_t> m_bytes;
  uint32_t m_loaded = kNone;     // block whose whole index is in m_entries
  uint32_t m_lastBlock = kNone;  // block of the previous lookup
};
