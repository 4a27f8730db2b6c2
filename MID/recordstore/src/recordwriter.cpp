#include "recordstore/recordwriter.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>

#include "blockbuffer.h"
#include "jexfile_io.h"
#include "recordcodec.h"
#include "recordnames.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/recordreader.h"

namespace {

constexpr uint32_t kUnknown = 0xFFFFFFFF;
constexpr size_t kCopySlack = 1024;

}  // namespace

CAppRecordFileWriter::CAppRecordFileWriter() : m_file(std::make_unique<CJexFile>()) {}

CAppRecordFileWriter::~CAppRecordFileWriter() { CloseWriter(); }

int CAppRecordFileWriter::Init(_eAppRecordFileType type, int columnCount, const _SRecordDataDef* columns,
                               const char* prefix, unsigned access, SessionInterface* session, bool small) {
  CloseWriter();
  std::lock_guard lock(m_lock);
  m_initialised = false;
  m_closed = false;
  m_headerLoaded = false;
  m_fileIsNew = false;
  m_buffer.reset();
  m_count.store(0, std::memory_order_relaxed);
  m_block = m_blockBytes = m_blockRecords = 0;
  m_fileIndex = 0;
  m_appendPos = 0;
  if (columnCount <= 0 || !columns) return -1;

  m_defs.assign(columns, columns + columnCount);
  for (_SRecordDataDef& def : m_defs) def.name[RECORD_COLUMN_NAME_SIZE - 1] = '\0';
  m_prefix = prefix ? prefix : "";
  m_access = access;
  m_type = type;
  m_session = session;
  m_small = small;
  m_recordsPerBlock = small ? RECORDS_PER_SMALL_BLOCK : RECORDS_PER_BLOCK;
  m_header = _SAppRecordFileHeader{};
  m_index.assign(m_recordsPerBlock, _SRecordIdPos{});
  m_finishedIndexes.clear();

  CAppRecordFileReader reader;
  if (reader.Open(m_prefix.c_str(), session, type, small) != 0) {
    // A series whose first file exists but cannot be read is not overwritten.
    const std::string first = RecordFileName(type, session, m_prefix, 0);
    if (!first.empty() && JexFileExists(first)) return -1;
    m_initialised = true;
    return 0;
  }
  if (ContinueSeries(reader, reader.GetTotalRecordNo()) != 0) return -1;
  m_initialised = true;
  return 0;
}

int CAppRecordFileWriter::ContinueSeries(CAppRecordFileReader& reader, uint64_t records) {
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  if (reader.GetRecordDataDef(count, defs) != 0 || size_t(count) != m_defs.size()) return -1;
  // Records laid out by other definitions or another block size would be misread.
  for (size_t i = 0; i < m_defs.size(); ++i)
    if (defs[i].type != m_defs[i].type) return -1;
  if (reader.GetRecordsPerBlock() != m_recordsPerBlock) return -1;

  const uint64_t perFile = RecordsPerFile();
  m_count.store(records, std::memory_order_relaxed);
  m_fileIndex = uint32_t(records / perFile);
  if (records % perFile == 0) return 0;  // the next record starts a new file

  const _SRecordIdPos* index = nullptr;
  const _SAppRecordFileHeader* header = nullptr;
  if (reader.GetRecordIdPosByRecordNo(records - 1, index) != 0 || reader.GetHeader(header) != 0) return -1;
  const uint32_t inFile = uint32_t(records % perFile);
  m_header = *header;
  m_block = (inFile - 1) / m_recordsPerBlock;
  // New records go where the block table says the data ends, whatever lies behind it after an
  // unclean end, so that the id index and the bytes agree.
  m_header.blocksUsed = m_block + 1;
  for (uint32_t k = m_block + 1; k < RECORD_BLOCKS_PER_FILE; ++k) m_header.blocks[k] = _SRecordBlockEntry{};
  m_blockBytes = m_header.blocks[m_block].bytes;
  m_blockRecords = m_header.blocks[m_block].records;
  m_index.assign(index, index + m_recordsPerBlock);
  std::fill(m_index.begin() + m_blockRecords, m_index.end(), _SRecordIdPos{});
  m_appendPos = m_header.blocks[m_block].position + m_blockBytes;
  m_fileName = RecordFileName(m_type, m_session, m_prefix, m_fileIndex);
  m_fileIsNew = false;
  m_headerLoaded = true;
  if (ReadOnly()) return 0;
  if (m_fileName.empty() || !m_file->Open(m_fileName, CJexFile::Access::kReadWriteExisting)) {
    m_headerLoaded = false;
    return -1;
  }
  m_buffer = std::make_unique<CRecordBlockBuffer>(
      CRecordBlockBuffer::kWriting,
      m_small ? CRecordBlockBuffer::kSmallWriterCapacity : CRecordBlockBuffer::kWriterCapacity);
  m_buffer->Attach(m_file.get());
  m_buffer->StartAt(m_appendPos);
  return 0;
}

bool CAppRecordFileWriter::WriteHeader(const _SAppRecordFileHeader& header) {
  std::array<uint8_t, RECORD_FILE_HEADER_SIZE> bytes;
  recordcodec::EncodeHeader(header, bytes.data());
  return m_file->WriteAt(0, bytes.data(), bytes.size());
}

bool CAppRecordFileWriter::WriteIndex(uint64_t position, const std::vector<_SRecordIdPos>& index) {
  m_scratch.resize(index.size() * RECORD_ID_POS_SIZE);
  recordcodec::EncodeIdIndex(index.data(), uint32_t(index.size()), m_scratch.data());
  return m_file->WriteAt(position, m_scratch.data(), m_scratch.size());
}

bool CAppRecordFileWriter::WriteState() {
  const uint64_t indexPos =
      m_header.blocks[m_block].position - uint64_t(m_recordsPerBlock) * RECORD_ID_POS_SIZE;
  return (!m_buffer || m_buffer->WriteOut()) && WriteIndex(indexPos, m_index) && WriteHeader(m_header);
}

bool CAppRecordFileWriter::WriteChangedState() {
  // Writing unchanged bytes again would only make the system write pages out once more.
  if (!m_stateWritten) m_stateWritten = WriteState();
  return m_stateWritten;
}

void CAppRecordFileWriter::CloseFile() {
  m_file->Close();
  m_stateWritten = m_committed = false;
}

bool CAppRecordFileWriter::StartFile() {
  const std::string name = RecordFileName(m_type, m_session, m_prefix, m_fileIndex);
  if (name.empty() || !m_file->Open(name, CJexFile::Access::kReadWriteCreateEmpty)) return false;
  const uint32_t columns = uint32_t(m_defs.size());
  const uint64_t block0 = recordcodec::Block0Position(columns, m_recordsPerBlock);
  _SAppRecordFileHeader header{};
  header.version = RECORD_FILE_VERSION;
  header.fileType = uint32_t(m_type);
  header.recordsPerBlock = m_recordsPerBlock;
  header.blocksUsed = 1;
  header.columnCount = columns;
  header.blocks[0].position = block0;
  // Header, column definitions and the empty id index of block 0 in one piece.
  m_scratch.assign(size_t(block0), 0);
  recordcodec::EncodeHeader(header, m_scratch.data());
  recordcodec::EncodeColumnDefs(m_defs.data(), columns, m_scratch.data() + RECORD_FILE_HEADER_SIZE);
  if (!m_file->WriteAt(0, m_scratch.data(), m_scratch.size())) {
    CloseFile();
    ::unlink(name.c_str());  // a half-written file must not join the series
    return false;
  }
  if (!m_buffer)
    m_buffer = std::make_unique<CRecordBlockBuffer>(
        CRecordBlockBuffer::kWriting,
        m_small ? CRecordBlockBuffer::kSmallWriterCapacity : CRecordBlockBuffer::kWriterCapacity);
  m_buffer->Attach(m_file.get());
  m_buffer->StartAt(block0);
  m_header = header;
  m_fileName = name;
  m_block = m_blockBytes = m_blockRecords = 0;
  std::fill(m_index.begin(), m_index.end(), _SRecordIdPos{});
  m_finishedIndexes.clear();
  m_appendPos = block0;
  m_fileIsNew = true;
  m_headerLoaded = true;
  return true;
}

bool CAppRecordFileWriter::NextBlock() {
  const uint64_t indexSize = uint64_t(m_recordsPerBlock) * RECORD_ID_POS_SIZE;
  const uint64_t position = m_header.blocks[m_block].position;
  const uint64_t next = position + m_blockBytes + indexSize;
  _SAppRecordFileHeader header = m_header;
  header.blocksUsed = m_block + 2;
  header.blocks[m_block + 1] = _SRecordBlockEntry{next, 0, 0};
  // The finished block's id index and the header naming the new block are written right behind
  // the block's last records, by the same background write, so that this thread never waits for
  // the file; until they are there, readers find that index among the finished ones.
  std::vector<CRecordBlockBuffer::Piece> after(2);
  after[0].position = position - indexSize;
  after[0].bytes.resize(size_t(indexSize));
  recordcodec::EncodeIdIndex(m_index.data(), m_recordsPerBlock, after[0].bytes.data());
  after[1].position = 0;
  after[1].bytes.resize(RECORD_FILE_HEADER_SIZE);
  recordcodec::EncodeHeader(header, after[1].bytes.data());
  if (!m_buffer->Send(std::move(after))) return false;
  // The new block's empty id index follows the records in the buffer; after a failure here the
  // next try adds only what is still missing.
  while (m_buffer->End() < next) {
    const size_t piece = size_t(std::min<uint64_t>(next - m_buffer->End(), m_buffer->Capacity()));
    uint8_t* zeros = m_buffer->Reserve(piece);
    if (!zeros) return false;
    std::memset(zeros, 0, piece);
    m_buffer->Commit(piece);
  }
  m_header = header;
  // Indexes whose block's records and index are all in the file are read from there again.
  const uint64_t onDisk = m_buffer->Position();
  while (!m_finishedIndexes.empty() && m_finishedIndexes.front().end < onDisk) m_finishedIndexes.pop_front();
  m_finishedIndexes.push_back({m_block, position + m_blockBytes, std::move(m_index)});
  ++m_block;
  m_index.assign(m_recordsPerBlock, _SRecordIdPos{});
  m_blockBytes = m_blockRecords = 0;
  m_appendPos = next;
  return true;
}

bool CAppRecordFileWriter::FinishFile() {
  if (!WriteState() || !m_file->Sync()) return false;
  CloseFile();
  ++m_fileIndex;
  m_headerLoaded = false;
  return true;
}

uint8_t* CAppRecordFileWriter::BeginRecord(uint64_t size, uint32_t& slot) {
  if (size > std::numeric_limits<uint32_t>::max()) return nullptr;
  // Blocks and files hold powers of two of records: masks instead of divisions on every record.
  static_assert(std::has_single_bit(RECORDS_PER_BLOCK) && std::has_single_bit(RECORDS_PER_SMALL_BLOCK) &&
                std::has_single_bit(RECORD_BLOCKS_PER_FILE));
  m_stateWritten = m_committed = false;
  const uint64_t count = m_count.load(std::memory_order_relaxed);
  if (count != 0 && (count & (RecordsPerFile() - 1)) == 0 && m_file->IsOpen() && !FinishFile())
    return nullptr;
  if (!m_file->IsOpen() && !StartFile()) return nullptr;
  slot = uint32_t(count) & (m_recordsPerBlock - 1);
  if (slot == 0 && !m_fileIsNew && !NextBlock()) return nullptr;
  // A block's data is addressed by 32-bit offsets.
  if (size > std::numeric_limits<uint32_t>::max() - m_blockBytes) return nullptr;
  return m_buffer->Reserve(size_t(size));
}

void CAppRecordFileWriter::EndRecord(uint32_t slot, uint32_t size) {
  m_buffer->Commit(size);
  m_index[slot] = _SRecordIdPos{m_blockBytes, size};
  m_blockBytes += size;
  ++m_blockRecords;
  m_appendPos += size;
  m_header.blocks[m_block].bytes = m_blockBytes;
  m_header.blocks[m_block].records = m_blockRecords;
  ++m_header.recordsStored;
  m_fileIsNew = false;
  m_count.store(m_count.load(std::memory_order_relaxed) + 1, std::memory_order_release);
}

int CAppRecordFileWriter::WriteRecord(uint64_t /*recordNo*/, const std::vector<CAppRecordColumn*>& row) {
  std::lock_guard lock(m_lock);
  if (!m_initialised || m_closed || ReadOnly()) return -1;
  const uint32_t columns = uint32_t(m_defs.size());
  uint64_t valuesSize = 0;
  if (!recordcodec::ValuesSize(row, m_defs.data(), columns, valuesSize)) return -1;
  const uint64_t head = recordcodec::RecordHeadSize(columns);
  const uint64_t size = head + valuesSize;
  uint32_t slot = 0;
  uint8_t* out = BeginRecord(size, slot);
  if (!out) return -1;
  recordcodec::EncodeRecordHead(m_count.load(std::memory_order_relaxed), row, out);
  if (!recordcodec::EncodeValues(row, {out + head, size_t(valuesSize)})) return -1;
  EndRecord(slot, uint32_t(size));
  return 0;
}

int CAppRecordFileWriter::WriteBlobRecord(const uint8_t* data, uint32_t length) {
  // The record number, a one-byte bitmap with the column present, the blob's length.
  constexpr uint32_t kHead = 8 + 1 + 4;
  if (length && !data) return -1;
  std::lock_guard lock(m_lock);
  if (!m_initialised || m_closed || ReadOnly()) return -1;
  if (m_defs.size() != 1 || m_defs[0].type != APP_RECORD_DATA_BLOB) return -1;
  const uint64_t size = uint64_t(kHead) + length;
  uint32_t slot = 0;
  uint8_t* out = BeginRecord(size, slot);
  if (!out) return -1;
  // Host order is little-endian (byteorder.h asserts it): the numbers are copied as they are.
  const uint64_t number = m_count.load(std::memory_order_relaxed);
  std::memcpy(out, &number, 8);
  out[8] = 1;
  std::memcpy(out + 9, &length, 4);
  std::memcpy(out + kHead, data, length);
  EndRecord(slot, uint32_t(size));
  return 0;
}

int CAppRecordFileWriter::UpdateRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) {
  std::lock_guard lock(m_lock);
  if (!m_initialised) return -1;
  if (m_file->IsOpen() && !ReadOnly() && (!WriteState() || !m_file->Sync())) return -1;
  const uint64_t fileIndex = recordNo / RecordsPerFile();
  if (fileIndex > std::numeric_limits<uint32_t>::max()) return 0;
  const std::string name = RecordFileName(m_type, m_session, m_prefix, uint32_t(fileIndex));
  if (name.empty() || !JexFileExists(name)) return 0;

  CJexFile file;
  if (!file.Open(name, CJexFile::Access::kReadWriteExisting)) return -1;
  std::array<uint8_t, RECORD_FILE_HEADER_SIZE> bytes;
  const int64_t fileSize = file.Size();
  if (fileSize < 0 || file.ReadAt(0, bytes.data(), bytes.size()) != int64_t(bytes.size())) return -1;
  _SAppRecordFileHeader header;
  recordcodec::DecodeHeader(bytes.data(), header);
  if (!recordcodec::CheckHeader(header, uint64_t(fileSize)) || header.recordsPerBlock != m_recordsPerBlock)
    return -1;
  const uint32_t columns = header.columnCount;
  std::vector<uint8_t> defBytes(size_t(columns) * RECORD_COLUMN_DEF_SIZE);
  if (file.ReadAt(RECORD_FILE_HEADER_SIZE, defBytes.data(), defBytes.size()) != int64_t(defBytes.size()))
    return -1;
  std::vector<_SRecordDataDef> defs(columns);
  recordcodec::DecodeColumnDefs(defBytes.data(), columns, defs.data());

  const uint32_t inFile = uint32_t(recordNo % RecordsPerFile());
  if (inFile >= header.recordsStored) return -1;
  const uint32_t block = inFile / m_recordsPerBlock;
  const uint32_t slot = inFile % m_recordsPerBlock;
  const _SRecordBlockEntry& where = header.blocks[block];
  std::array<uint8_t, RECORD_ID_POS_SIZE> entryBytes;
  const uint64_t entryPos = where.position - uint64_t(m_recordsPerBlock - slot) * RECORD_ID_POS_SIZE;
  if (file.ReadAt(entryPos, entryBytes.data(), entryBytes.size()) != int64_t(entryBytes.size())) return -1;
  _SRecordIdPos entry;
  recordcodec::DecodeIdIndex(entryBytes.data(), 1, &entry);
  const uint64_t head = recordcodec::RecordHeadSize(columns);
  if (entry.length < head || entry.offset > where.bytes || entry.length > where.bytes - entry.offset)
    return -1;

  const uint64_t space = entry.length - head;
  uint64_t valuesSize = 0;
  if (!recordcodec::ValuesSize(row, defs.data(), columns, valuesSize) || valuesSize > space) return -1;
  std::vector<uint8_t> values(size_t(space), 0);
  if (!recordcodec::EncodeValues(row, values)) return -1;
  // The record may lie in the open file: what its commit covered is no longer all there is.
  m_committed = false;
  if (!file.WriteAt(where.position + entry.offset + head, values.data(), values.size())) return -1;
  ++m_updates;
  return 0;
}

int CAppRecordFileWriter::CloseWriter() {
  std::lock_guard lock(m_lock);
  int result = 0;
  if (m_file->IsOpen() && !ReadOnly() && !WriteChangedState()) result = -1;
  CloseFile();
  m_buffer.reset();
  if (m_initialised) m_closed = true;
  return result;
}

int CAppRecordFileWriter::Flush() {
  std::lock_guard lock(m_lock);
  // A file committed since its last change is committed again by nothing but a wait for the disk.
  if (ReadOnly() || !m_file->IsOpen() || m_committed) return 0;
  m_committed = WriteChangedState() && m_file->Sync();
  return m_committed ? 0 : -1;
}

int CAppRecordFileWriter::StartFlush() {
  std::lock_guard lock(m_lock);
  if (ReadOnly() || !m_file->IsOpen() || m_committed) return 0;
  if (!WriteChangedState()) return -1;
  // Every byte of the file lies before the next record's place.
  m_file->StartWriteBack(0, size_t(m_appendPos));
  return 0;
}

uint64_t CAppRecordFileWriter::GetTotalRecordNo() const {
  const uint64_t count = m_count.load(std::memory_order_acquire);
  return count ? count : RECORD_NONE;
}

int CAppRecordFileWriter::GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) const {
  columnCount = int(m_defs.size());
  columns = m_defs.data();
  return 0;
}

int CAppRecordFileWriter::GetRtMemRecordPos(uint64_t recordNo, _SRtRecordPos& pos,
                                            std::vector<uint8_t>& copy) {
  if (!m_headerLoaded || recordNo >= m_count.load(std::memory_order_relaxed)) return -1;
  const uint64_t perFile = RecordsPerFile();
  if (recordNo / perFile != m_fileIndex) return -1;
  const uint32_t inFile = uint32_t(recordNo % perFile);
  const uint32_t block = inFile / m_recordsPerBlock;
  if (block > m_block) return -1;
  const _SRecordBlockEntry& where = m_header.blocks[block];
  pos.blockPosition = where.position;
  pos.offset = pos.length = kUnknown;
  const FinishedIndex* finished = nullptr;
  for (const FinishedIndex& candidate : m_finishedIndexes)
    if (candidate.block == block) finished = &candidate;
  if (block < m_block && !finished) {
    pos.stableEnd = where.position + where.bytes;
    return 0;
  }
  const _SRecordIdPos& entry = (finished ? finished->index : m_index)[inFile % m_recordsPerBlock];
  pos.offset = entry.offset;
  pos.length = entry.length;
  const uint8_t* bytes = m_buffer ? m_buffer->Find(where.position + entry.offset, entry.length) : nullptr;
  // Bytes of a finished block not held in memory are all in the file; of the current block, those
  // before the held ones, taken after the search, as the background thread may have written the
  // record meanwhile.
  pos.stableEnd = finished ? where.position + where.bytes : m_buffer ? m_buffer->Position() : m_appendPos;
  if (!bytes) return 0;
  if (copy.size() < entry.length) copy.resize(size_t(entry.length) + kCopySlack);
  std::memcpy(copy.data(), bytes, entry.length);
  return 1;
}
