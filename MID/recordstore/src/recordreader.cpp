/*
 * Reads records by number from a series of numbered files, with one file open at a time. Open
 * counts the records of the whole series; LocateRecord then turns a number into file, block and
 * slot, switching files through OpenFile when needed. ReadRecord looks the slot up in the block's
 * id index, gets the bytes through m_window and decodes them into columns that are reused for the
 * next record. m_header, m_defs, the index cache and the window all belong to the open file and
 * change with it.
 */
#include "recordstore/recordreader.h"

#include <array>

#include "blockbuffer.h"
#include "idindexcache.h"
#include "jexfile_io.h"
#include "recordcodec.h"
#include "recordnames.h"
#include "recordstore/recordcolumn.h"

namespace {

constexpr char kRecordExtension[] = ".rcd";
constexpr size_t kNumberAndExtension = 8 + 4;

/// A file name of a series stands for the series: "<prefix>NNNNNNNN.rcd" gives <prefix>.
std::string SeriesPrefix(const char* name, _eAppRecordFileType type) {
  // "log00000003.rcd" loses its last 12 characters and becomes "log". Call and KPI table names are
  // taken as they are.
  std::string prefix = name ? name : "";
  if (type == APP_RECORD_FILE_CALL_TABLE || type == APP_RECORD_FILE_KPI_TABLE) return prefix;
  if (prefix.size() >= kNumberAndExtension && prefix.compare(prefix.size() - 4, 4, kRecordExtension) == 0)
    prefix.resize(prefix.size() - kNumberAndExtension);
  return prefix;
}

}  // namespace

CAppRecordFileReader::CAppRecordFileReader()
    : m_file(std::make_unique<CJexFile>()), m_index(std::make_unique<CIdIndexCache>()) {}

CAppRecordFileReader::~CAppRecordFileReader() { CloseReader(); }

std::string CAppRecordFileReader::FileName(uint32_t index) const {
  return RecordFileName(m_type, m_session, m_prefix, index);
}

// Cached index entries and window bytes are found by block or file position, which repeat from
// file to file, so they must go when the file does.
void CAppRecordFileReader::DropFile() {
  m_file->Close();
  m_index->Reset();
  if (m_window) m_window->Attach(nullptr);
}

// The old file is dropped first, so after a failure no file is open. m_header, m_defs and
// m_fileIndex are replaced only once the header has passed its check and the definitions are read.
bool CAppRecordFileReader::OpenFile(uint32_t index) {
  DropFile();
  m_fileName = FileName(index);
  if (m_fileName.empty() || !m_file->Open(m_fileName, CJexFile::Access::kReadExisting)) return false;
  std::array<uint8_t, RECORD_FILE_HEADER_SIZE> bytes;
  const int64_t size = m_file->Size();
  _SAppRecordFileHeader header;
  if (size < 0 || m_file->ReadAt(0, bytes.data(), bytes.size()) != int64_t(bytes.size())) {
    DropFile();
    return false;
  }
  recordcodec::DecodeHeader(bytes.data(), header);
  // Every file of a series has the block size of file 0.
  const bool sameBlocks = !m_opened || header.recordsPerBlock == m_recordsPerBlock;
  if (!recordcodec::CheckHeader(header, uint64_t(size)) || !sameBlocks) {
    DropFile();
    return false;
  }
  const uint32_t count = header.columnCount;
  std::vector<uint8_t> defBytes(size_t(count) * RECORD_COLUMN_DEF_SIZE);
  if (m_file->ReadAt(RECORD_FILE_HEADER_SIZE, defBytes.data(), defBytes.size()) != int64_t(defBytes.size())) {
    DropFile();
    return false;
  }
  m_defs.resize(count);
  recordcodec::DecodeColumnDefs(defBytes.data(), count, m_defs.data());
  m_header = header;
  m_fileIndex = index;
  m_recordsPerBlock = header.recordsPerBlock;
  m_small = m_recordsPerBlock == RECORDS_PER_SMALL_BLOCK;
  // The store only grows, so columns already made keep their addresses when a later file has fewer
  // or more of them; m_columns lists the first count.
  while (m_columnStore.size() < count) {
    m_columnStore.push_back(std::make_unique<CAppRecordColumn>());
    _unRecordColumnData none{};
    m_columnStore.back()->copyData(_eAppRecordDataType(m_defs[m_columnStore.size() - 1].type), none);
  }
  m_columns.resize(count);
  for (uint32_t i = 0; i < count; ++i) m_columns[i] = m_columnStore[i].get();
  if (m_window) m_window->Attach(m_file.get());
  return true;
}

int CAppRecordFileReader::Open(const char* prefix, SessionInterface* session, _eAppRecordFileType type,
                               bool /*small*/) {
  CloseReader();
  m_type = type;
  m_session = session;
  m_prefix = SeriesPrefix(prefix, type);
  if (!OpenFile(0)) return -1;
  const uint64_t perFile = uint64_t(m_recordsPerBlock) * RECORD_BLOCKS_PER_FILE;
  uint32_t last = 0;
  // The series ends at the first missing number; files behind a gap are not counted.
  for (;;) {
    const std::string next = FileName(last + 1);
    if (next.empty() || !JexFileExists(next)) break;
    ++last;
  }
  m_opened = true;  // from here on every file must have file 0's block size
  if (last != 0 && !OpenFile(last)) {
    CloseReader();
    return -1;
  }
  // Files before the last count as full. With 131072 records per file, last = 2 and 10 records
  // stored, the total is 262154.
  m_total = uint64_t(last) * perFile + m_header.recordsStored;
  // Back to file 0, so that GetHeader and GetRecordDataDef describe it after opening.
  if (last != 0 && !OpenFile(0)) {
    CloseReader();
    return -1;
  }
  if (!m_window) {
    m_window = std::make_unique<CRecordBlockBuffer>(CRecordBlockBuffer::kReading,
                                                    CRecordBlockBuffer::kReaderCapacity);
    m_window->Attach(m_file.get());
  }
  return 0;
}

// The array is the reader's own and is rewritten when a read moves to another file.
int CAppRecordFileReader::GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) {
  if (!m_opened) return -1;
  columnCount = int(m_defs.size());
  columns = m_defs.data();
  return 0;
}

int CAppRecordFileReader::GetHeader(const _SAppRecordFileHeader*& header) const {
  if (!m_opened) return -1;
  header = &m_header;
  return 0;
}

// With 1024 records per block and 131072 per file, record 133000 is number 1928 of file 1: block
// 1, slot 904. m_total is set by Open alone, so later records stay out of reach until the next
// Open.
bool CAppRecordFileReader::LocateRecord(uint64_t recordNo, uint32_t& block, uint32_t& slot) {
  if (!m_opened || recordNo >= m_total) return false;
  const uint64_t perFile = uint64_t(m_recordsPerBlock) * RECORD_BLOCKS_PER_FILE;
  const uint64_t fileIndex = recordNo / perFile;
  if (fileIndex > 0xFFFFFFFEull) return false;
  const uint32_t inFile = uint32_t(recordNo % perFile);
  // m_fileIndex survives DropFile, so a matching index alone does not prove that the file is open.
  if (!m_file->IsOpen() || m_fileIndex != fileIndex) {
    if (!OpenFile(uint32_t(fileIndex))) return false;
  }
  if (inFile >= m_header.recordsStored) {
    // The file has grown since its header was read (or the series is damaged): read it again.
    if (!OpenFile(uint32_t(fileIndex)) || inFile >= m_header.recordsStored) return false;
  }
  block = inFile / m_recordsPerBlock;
  slot = inFile % m_recordsPerBlock;
  return true;
}

// Hands out the index of the whole block, starting at its slot 0, not the entry of recordNo.
int CAppRecordFileReader::GetRecordIdPosByRecordNo(uint64_t recordNo, const _SRecordIdPos*& index) {
  uint32_t block, slot;
  if (!LocateRecord(recordNo, block, slot)) return -1;
  if (!m_index->Load(*m_file, m_header.blocks[block].position, block, m_recordsPerBlock)) {
    // Dropping the file makes the next call open it again and read a fresh header.
    DropFile();
    return -1;
  }
  index = m_index->Entries();
  return 0;
}

int CAppRecordFileReader::ReadRecord(uint64_t recordNo, std::vector<CAppRecordColumn*>*& row) {
  row = nullptr;
  uint32_t block, slot;
  if (!LocateRecord(recordNo, block, slot)) return -1;
  const _SRecordBlockEntry& where = m_header.blocks[block];
  _SRecordIdPos entry;
  if (!m_index->Lookup(*m_file, where.position, block, slot, m_recordsPerBlock, entry)) {
    DropFile();
    return -1;
  }
  const uint32_t count = uint32_t(m_defs.size());
  // The offset is checked first so that the subtraction cannot wrap: with 100 bytes in the block,
  // offset 90 and length 20 fail because only 10 remain.
  if (entry.length < recordcodec::RecordHeadSize(count) || entry.offset > where.bytes ||
      entry.length > where.bytes - entry.offset)
    return -1;
  const uint64_t position = where.position + entry.offset;
  const uint8_t* bytes = m_window->Find(position, entry.length);
  if (!bytes) bytes = m_window->Fill(position, entry.length, where.position, where.position + where.bytes);
  if (!bytes) return -1;
  // Texts and byte arrays in the row point into the window's bytes, and the next read decodes into
  // the same columns: copy a column to keep its value.
  if (recordcodec::DecodeRecord(bytes, entry.length, m_defs.data(), count, m_columns.data()) != 0) return -1;
  row = &m_columns;
  return 0;
}

// The window and the column store are kept for the next Open.
int CAppRecordFileReader::CloseReader() {
  DropFile();
  m_defs.clear();
  m_opened = false;
  m_total = 0;
  return 0;
}
