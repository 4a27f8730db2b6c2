/*
 * Joins the writer and the reader of one record series, so that records can be read while the
 * series is still being written. With a writer present, ReadRecord takes records of the file in
 * progress from the writer's memory or from that file on disk, and records of earlier files from
 * the reader. Without one, reads go to the reader made by Open. The writer's lock covers finding a
 * record and opening the reader, but not decoding. The copy buffer, block window, index cache and
 * row are shared by all reads, so callers must read one at a time and finish with a row before the
 * next read.
 */
#include "recordstore/sessionrecordio.h"

#include "blockbuffer.h"
#include "idindexcache.h"
#include "jexfile_io.h"
#include "recordcodec.h"
#include "recordnames.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/recordreader.h"
#include "recordstore/recordwriter.h"

namespace {

// Sizes in bytes given to m_copy at the first read from the file in progress; a series that is
// only written never allocates it.
constexpr size_t kCopyBufferSize = 2097152;
constexpr size_t kSmallCopyBufferSize = 1024;

}  // namespace

CSessionAppRecordIO::CSessionAppRecordIO()
    : m_index(std::make_unique<CIdIndexCache>()), m_file(std::make_unique<CJexFile>()) {}

CSessionAppRecordIO::~CSessionAppRecordIO() { CloseAll(); }

// Drops what belongs to the file being read: handle, cached index, window and row. The column
// objects stay in m_columnStore for Decode to use again, but a row handed out earlier is empty
// afterwards.
void CSessionAppRecordIO::ResetReading() {
  m_file->Close();
  m_openFile = kNone;
  m_index->Reset();
  if (m_window) m_window->Attach(nullptr);
  m_columns.clear();
}

int CSessionAppRecordIO::Init(_eAppRecordFileType type, int columnCount, const _SRecordDataDef* columns,
                              const char* prefix, unsigned access, SessionInterface* session, bool small) {
  // The arguments are kept because InternalReader opens its reader later, when a read first needs
  // it.
  m_prefix = prefix ? prefix : "";
  m_session = session;
  m_type = type;
  m_small = small;
  m_recordsPerBlock = small ? RECORDS_PER_SMALL_BLOCK : RECORDS_PER_BLOCK;
  m_copy.clear();
  m_seenUpdates = 0;
  m_window.reset();
  m_reader.reset();
  ResetReading();
  m_writer.reset();  // the old writer closes its files before the new one looks at them
  m_writer = std::make_unique<CAppRecordFileWriter>();
  return m_writer->Init(type, columnCount, columns, prefix, access, session, small);
}

int CSessionAppRecordIO::WriteRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) {
  return m_writer ? m_writer->WriteRecord(recordNo, row) : -1;
}

int CSessionAppRecordIO::WriteBlobRecord(const uint8_t* data, uint32_t length) {
  return m_writer ? m_writer->WriteBlobRecord(data, length) : -1;
}

int CSessionAppRecordIO::UpdateRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) {
  return m_writer ? m_writer->UpdateRecord(recordNo, row) : -1;
}

// Leaves m_writer in place, so counts and reads still go through it; CloseAll destroys it.
int CSessionAppRecordIO::CloseWriter() { return m_writer ? m_writer->CloseWriter() : 0; }

int CSessionAppRecordIO::CloseReader() {
  if (m_reader) m_reader->CloseReader();
  ResetReading();
  return 0;
}

// The result is the writer's alone. Afterwards reads fail until Init or Open is called again.
int CSessionAppRecordIO::CloseAll() {
  const int result = m_writer ? m_writer->CloseWriter() : 0;
  m_writer.reset();
  m_reader.reset();
  ResetReading();
  return result;
}

int CSessionAppRecordIO::Flush() { return m_writer ? m_writer->Flush() : 0; }

int CSessionAppRecordIO::StartFlush() { return m_writer ? m_writer->StartFlush() : 0; }

int CSessionAppRecordIO::Open(const char* prefix, SessionInterface* session, _eAppRecordFileType type,
                              bool small) {
  m_small = small;
  if (m_reader) return 0;
  m_reader = std::make_unique<CAppRecordFileReader>();
  const int result = m_reader->Open(prefix, session, type, small);
  // A failed open must not make the next one report success.
  if (result != 0) m_reader.reset();
  return result;
}

// Returns the reader in use, or opens one with the values kept by Init. A failed open leaves none
// behind, so the next call tries again.
CAppRecordFileReader* CSessionAppRecordIO::InternalReader() {
  if (!m_reader) {
    m_reader = std::make_unique<CAppRecordFileReader>();
    if (m_reader->Open(m_prefix.c_str(), m_session, m_type, m_small) != 0) m_reader.reset();
  }
  return m_reader.get();
}

uint64_t CSessionAppRecordIO::GetTotalRecordNo() {
  if (!m_writer) return m_reader ? m_reader->GetTotalRecordNo() : 0;
  const uint64_t total = m_writer->GetTotalRecordNo();
  // RECORD_NONE means that the writer has no count to give; the count then comes from the files
  // through the reader.
  if (total != RECORD_NONE) return total;
  std::lock_guard lock(m_writer->GetLock());
  CAppRecordFileReader* reader = InternalReader();
  return reader ? reader->GetTotalRecordNo() : 0;
}

int CSessionAppRecordIO::GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) {
  if (m_writer) return m_writer->GetRecordDataDef(columnCount, columns);
  if (m_reader) return m_reader->GetRecordDataDef(columnCount, columns);
  return -1;
}

// Needs a writer, whose column definitions describe the bytes. The row points at m_columns, so the
// next decode overwrites it.
int CSessionAppRecordIO::Decode(const uint8_t* bytes, uint32_t length, std::vector<CAppRecordColumn*>*& row) {
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  m_writer->GetRecordDataDef(count, defs);
  if (m_columns.size() != size_t(count)) {
    while (m_columnStore.size() < size_t(count))
      m_columnStore.push_back(std::make_unique<CAppRecordColumn>());
    m_columns.resize(size_t(count));
    for (int i = 0; i < count; ++i) m_columns[size_t(i)] = m_columnStore[size_t(i)].get();
  }
  if (recordcodec::DecodeRecord(bytes, length, defs, uint32_t(count), m_columns.data()) != 0) return -1;
  row = &m_columns;
  return 0;
}

int CSessionAppRecordIO::ReadRecord(uint64_t recordNo, std::vector<CAppRecordColumn*>*& row) {
  row = nullptr;
  if (!m_writer) return m_reader ? m_reader->ReadRecord(recordNo, row) : -1;

  std::unique_lock lock(m_writer->GetLock());
  if (m_writer->GetUpdateCount() != m_seenUpdates) {
    // Records were rewritten in place: bytes read before may be old.
    m_seenUpdates = m_writer->GetUpdateCount();
    m_reader.reset();
    ResetReading();
  }
  const uint64_t total = m_writer->GetTotalRecordNo();
  if (total == RECORD_NONE) {
    CAppRecordFileReader* reader = InternalReader();
    return reader ? reader->ReadRecord(recordNo, row) : -1;
  }
  // RECORD_NONE asks for the last record. In an empty series total - 1 wraps to the largest value,
  // which the next check refuses, so total is at least 1 from there on.
  if (recordNo == RECORD_NONE) recordNo = total - 1;
  if (recordNo >= total) return -1;

  const uint64_t perFile = uint64_t(m_recordsPerBlock) * RECORD_BLOCKS_PER_FILE;
  // True for records in the same file as the newest one. If a file held 1000 records and total
  // were 2500, records 2000 to 2499 would pass and 1999 would go to the reader.
  if (recordNo / perFile == (total - 1) / perFile) {
    if (m_copy.empty()) m_copy.resize(m_small ? kSmallCopyBufferSize : kCopyBufferSize);
    _SRtRecordPos pos{};
    const int where = m_writer->GetRtMemRecordPos(recordNo, pos, m_copy);
    if (where == 1) {
      // The bytes were copied into m_copy under the lock, so the writer need not wait for the
      // decoding.
      lock.unlock();
      return Decode(m_copy.data(), pos.length, row);
    }
    if (where == 0) {
      lock.unlock();
      return ReadFromCurrentFile(recordNo, pos.blockPosition, pos.offset, pos.length, pos.stableEnd, row);
    }
    // The writer holds nothing of that file (its next record starts a new one): a finished file.
  }
  // The reader is opened under the lock, so that it never reads a header while it is rewritten.
  CAppRecordFileReader* reader = InternalReader();
  if (!reader) return -1;
  // The reader may have been opened when the series was shorter, so it is given the writer's
  // current count.
  reader->SetTotalRecordNo(total);
  lock.unlock();
  return reader->ReadRecord(recordNo, row);
}

// Runs without the writer's lock. It relies on the position and stableEnd that were fetched under
// the lock, and passes stableEnd on as the limit for filling the window.
int CSessionAppRecordIO::ReadFromCurrentFile(uint64_t recordNo, uint64_t blockPosition, uint32_t offset,
                                             uint32_t length, uint64_t stableEnd,
                                             std::vector<CAppRecordColumn*>*& row) {
  const uint64_t perFile = uint64_t(m_recordsPerBlock) * RECORD_BLOCKS_PER_FILE;
  const uint32_t fileIndex = uint32_t(recordNo / perFile);
  if (!m_window)
    m_window = std::make_unique<CRecordBlockBuffer>(
        CRecordBlockBuffer::kReading,
        m_small ? CRecordBlockBuffer::kSmallReaderCapacity : CRecordBlockBuffer::kReaderCapacity);
  if (!m_file->IsOpen() || m_openFile != fileIndex) {
    // The window and the index cache may hold data of another file, so they are emptied before the
    // switch. If the open then fails, m_openFile stays kNone and the next read tries again.
    ResetReading();
    m_fileName = RecordFileName(m_type, m_session, m_prefix, fileIndex);
    if (m_fileName.empty() || !m_file->Open(m_fileName, CJexFile::Access::kReadExisting)) return -1;
    m_openFile = fileIndex;
    m_window->Attach(m_file.get());
  }
  // This value marks an offset the writer did not supply, so offset and length are looked up in
  // the block's index. With 100 records per block, record 250 of the file is entry 50 of block 2.
  if (offset == 0xFFFFFFFF) {
    const uint32_t inFile = uint32_t(recordNo % perFile);
    _SRecordIdPos entry;
    if (!m_index->Lookup(*m_file, blockPosition, inFile / m_recordsPerBlock, inFile % m_recordsPerBlock,
                         m_recordsPerBlock, entry)) {
      ResetReading();
      return -1;
    }
    offset = entry.offset;
    length = entry.length;
    // Offset and length come from the file here and must end by stableEnd. With a block at 1000
    // and stableEnd 1500, offset 400 allows a length of 100 but not 101. Testing the offset first
    // keeps the second subtraction from wrapping.
    if (offset > stableEnd - blockPosition || length > stableEnd - blockPosition - offset) return -1;
  }
  const uint64_t position = blockPosition + offset;
  const uint8_t* bytes = m_window->Find(position, length);
  // Read from the file only when the window does not already hold the whole range.
  if (!bytes) bytes = m_window->Fill(position, length, blockPosition, stableEnd);
  if (!bytes) return -1;
  return Decode(bytes, length, row);
}
