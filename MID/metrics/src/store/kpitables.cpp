/*
 * Keeps an item's results as records: one table class stores the item's columns, the other the
 * dimension-value combinations met, each over its own CSessionAppRecordIO. Init builds the column
 * definitions in map order and opens or creates the series; from then on a column is found by its
 * position alone, so writing and reading rely on the same name order. Rows take their record
 * numbers from a count that rises with each successful write. CurrentKey turns the present
 * dimension values into a key by way of DimValueText, and DimValueSeriesName turns a key into a
 * file name part. Reads go through m_readLock.
 */
#include "kpitables.h"

#include <cstring>

#include "Nucleus/session.h"
#include "kpistore.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"

namespace {

// Room left for the record-file naming behind a series name in one file name component.
constexpr size_t kMaxSeriesName = 160;
// A 64-bit hash at four bits per hex digit.
constexpr size_t kHashDigits = 16;

// 64-bit FNV-1a. The result becomes part of series names, so a change here would make the cut
// names of saved sessions impossible to find again. The unsigned char keeps bytes above 127 from
// sign-extending into the upper bits.
uint64_t Fnv1a(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) hash = (hash ^ c) * 0x100000001b3ull;
  return hash;
}

bool Plain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// The zeroed struct and the size less one keep a name that is too long terminated: it is cut, not
// refused.
_SRecordDataDef Definition(const std::string& name, _eAppRecordDataType type) {
  _SRecordDataDef def{};
  std::strncpy(def.name, name.c_str(), sizeof(def.name) - 1);
  def.type = uint16_t(type);
  return def;
}

// Opens the series for reading in a saved session, else makes it for writing.
int OpenSeries(CSessionAppRecordIO& io, SessionInterface* session, const std::vector<_SRecordDataDef>& defs,
               const std::string& name, bool small) {
  if (session && session->GetRunMode() == RUN_MODE_OPEN)
    return io.Open(name.c_str(), session, APP_RECORD_FILE_KPI_TABLE, small) == 0 ? 0 : -1;
  return io.Init(APP_RECORD_FILE_KPI_TABLE, int(defs.size()), defs.data(), name.c_str(), 1, session, small) ==
                 0
             ? 0
             : -1;
}

}  // namespace

std::string DimValueSeriesName(std::string_view key) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string name;
  name.reserve(key.size());
  for (unsigned char c : key) {
    if (Plain(c)) {
      name += char(c);
    } else {
      name += '%';
      name += kHex[c >> 4];
      name += kHex[c & 15];
    }
  }
  // A cut name is 143 bytes, '~' and 16 digits, 160 in all. '~' is not a plain character and would
  // be escaped as %7E, so a cut name never equals an uncut one. The hash is taken over the raw
  // key, so keys alike in their first 143 escaped bytes still differ, and a %XX split by the cut
  // does no harm.
  if (name.size() > kMaxSeriesName) {
    name.resize(kMaxSeriesName - kHashDigits - 1);
    name += '~';
    const uint64_t hash = Fnv1a(key);
    // Highest digit first, leading zeros kept, so the length is fixed.
    for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 15];
  }
  return name;
}

uint64_t IndexRecord(const std::vector<CAppRecordColumn*>& row) {
  if (row.size() != 1 || !row[0] || row[0]->GetType() != APP_RECORD_DATA_UINT32) return RECORD_NONE;
  return row[0]->GetValue().u32;
}

constexpr char kValueSeparator = '\x1f';

std::string DimValueText(const std::vector<const CAppRecordColumn*>& values) {
  std::string text;
  char buffer[CKpiDimTableIO::kValueText + 1];
  for (size_t i = 0; i < values.size(); ++i) {
    // Texts run together could make two combinations one ("10.0.0.1" "10.0.0.12" and
    // "10.0.0.11" "0.0.0.12"): a unit separator stands between them.
    if (i) text += kValueSeparator;
    // A value for which nothing is written then adds an empty text instead of repeating the one
    // before it; its separator still marks its place.
    buffer[0] = '\0';
    CAppRecordColumn::FormatColumnValues(values[i], buffer, CKpiDimTableIO::kValueText + 1);
    text += buffer;
  }
  // Four values of 1024 characters with three separators make 4099, so the last four are lost;
  // combinations that differ only there share a key.
  if (text.size() > CKpiDimTableIO::kKeyText) text.resize(CKpiDimTableIO::kKeyText);
  return text;
}

CKpiItemDbIO::CKpiItemDbIO() = default;

CKpiItemDbIO::~CKpiItemDbIO() {
  if (m_io) m_io->CloseAll();
}

int CKpiItemDbIO::Init(SessionInterface* session, CKpiIO*, CKpiItem* item) {
  m_item = item;
  m_io = std::make_unique<CSessionAppRecordIO>();
  CKpiItem::ColumnMap* columns = nullptr;
  item->getAllColumns(columns);
  std::vector<_SRecordDataDef> defs;
  for (auto& [name, value] : *columns) {
    // A column without a value keeps its place with type NONE, so definitions and m_names stay in
    // step for ReadLocked.
    defs.push_back(Definition(name, value ? value->getValue()->GetType() : APP_RECORD_DATA_NONE));
    m_names.push_back(name);
  }
  item->SetKpiDbIO(this);
  return OpenSeries(*m_io, session, defs, item->GetItemName(), false);
}

int CKpiItemDbIO::WriteRow(const KpiRow& row) {
  if (m_io->WriteRecord(m_written.load(std::memory_order_relaxed), row) != 0) return -1;
  // Counted only after success: after a failed write the next row takes the same record number,
  // and the records have no gap.
  m_written.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int CKpiItemDbIO::Flush() { return m_io->Flush(); }

uint64_t CKpiItemDbIO::RecordCount() {
  std::lock_guard lock(m_readLock);
  return m_io->GetTotalRecordNo();
}

// The caller holds m_readLock. With five records, RECORD_NONE reads number 4; the test for zero
// keeps total - 1 from wrapping on an empty table. Names and columns are paired up to the shorter
// of the two.
int CKpiItemDbIO::ReadLocked(uint64_t record, KpiRecordMap& out) {
  out.clear();
  if (record == RECORD_NONE) {
    const uint64_t total = m_io->GetTotalRecordNo();
    if (total == 0) return -1;
    record = total - 1;
  }
  std::vector<CAppRecordColumn*>* row = nullptr;
  if (m_io->ReadRecord(record, row) != 0 || !row) return -1;
  for (size_t i = 0; i < m_names.size() && i < row->size(); ++i) out[m_names[i]] = (*row)[i];
  return 0;
}

int CKpiItemDbIO::Read(uint64_t record, KpiRecordMap& out) {
  std::lock_guard lock(m_readLock);
  return ReadLocked(record, out);
}

int CKpiItemDbIO::ReadShared(uint64_t record, KpiRecordMap*& out) {
  std::lock_guard lock(m_readLock);
  // On failure the caller's pointer stays as it was; on success it points at m_out, which the next
  // ReadShared empties and refills.
  if (ReadLocked(record, m_out) != 0) return -1;
  out = &m_out;
  return 0;
}

CKpiDimTableIO::CKpiDimTableIO() = default;

CKpiDimTableIO::~CKpiDimTableIO() {
  if (m_io) m_io->CloseAll();
}

int CKpiDimTableIO::Init(SessionInterface* session, CKpiIO*, CKpiItem* item,
                         const std::map<std::string, CMeasValue*>& dimensions) {
  m_item = item;
  m_dimensions = dimensions;
  m_seriesName = item->GetItemName();
  std::vector<_SRecordDataDef> defs;
  // An item "Delay" with dimensions "cell" and "ue" gives the series "Delay_cell_ue" and the
  // joined names "cell_ue".
  for (auto& [name, value] : dimensions) {
    m_seriesName += "_" + name;
    m_joinedNames += (m_joinedNames.empty() ? "" : "_") + name;
    defs.push_back(Definition(name, value ? value->getValue()->GetType() : APP_RECORD_DATA_NONE));
  }
  m_io = std::make_unique<CSessionAppRecordIO>();
  return OpenSeries(*m_io, session, defs, m_seriesName, false);
}

std::string CKpiDimTableIO::FormatCurrentValues() {
  std::vector<const CAppRecordColumn*> values;
  for (auto& [name, value] : m_dimensions) values.push_back(value ? value->getValue() : nullptr);
  return m_seriesName + DimValueText(values);
}

CKpiDimTableIO::KeyEntry& CKpiDimTableIO::CurrentKey(bool& isNew) {
  // The text of a value follows from its type, presence and value bytes (all eight for the
  // fixed-size types, whose text may read more of them than their size), so equal bytes give an
  // equal key.
  m_bytes.clear();
  for (auto& [name, value] : m_dimensions) {
    const CAppRecordColumn* cell = value ? value->getValue() : nullptr;
    if (!cell) {
      // A missing value is this one byte, with no type or presence after it.
      m_bytes += '\xff';
      continue;
    }
    const _eAppRecordDataType type = cell->GetType();
    m_bytes += char(type);
    m_bytes += char(cell->IsPresent());
    const bool variable = type == APP_RECORD_DATA_STRING || type == APP_RECORD_DATA_BYTES ||
                          type == APP_RECORD_DATA_BLOB || type == APP_RECORD_DATA_IPV6;
    const uint8_t* data = nullptr;
    int length = 0;
    if (variable && cell->getRawData(data, length) == 0 && data && length > 0) {
      // The length goes first so that neighbouring values cannot run together: "ab" "c" and "a"
      // "bc" give different bytes.
      const uint32_t size = uint32_t(length);
      m_bytes.append(reinterpret_cast<const char*>(&size), sizeof size);
      m_bytes.append(reinterpret_cast<const char*>(data), size);
    } else {
      m_bytes.append(reinterpret_cast<const char*>(&cell->GetValue()), sizeof(_unRecordColumnValue));
    }
  }
  if (auto it = m_byBytes.find(m_bytes); it != m_byBytes.end()) {
    isNew = false;
    return it->second;
  }
  // The map copies m_bytes, so the buffer can be refilled by the next call. References to entries
  // survive later insertions, as unordered_map does not move its elements.
  KeyEntry& entry = m_byBytes[m_bytes];
  entry.key = FormatCurrentValues();
  // Two combinations may share a text (values cut at their length): the key's first one is new.
  isNew = AddKey(entry.key);
  return entry;
}

CDimValueTimeOutKeyManager* CKpiDimTableIO::Manager(CKpiIO* store) {
  // Once a manager is found it is kept, and the store passed in is no longer asked.
  if (!m_manager) m_manager = store->GetDimTimeoutManager(m_joinedNames, true);
  return m_manager;
}

void CKpiDimTableIO::CopyCurrentValues(KpiRow& row) const {
  static const CAppRecordColumn kNoValue;
  size_t column = 0;
  // The row needs a column object for each dimension, since values are assigned through its
  // pointers. kNoValue overwrites what a reused column held before.
  for (auto& [name, value] : m_dimensions) *row[column++] = value ? *value->getValue() : kNoValue;
}

int CKpiDimTableIO::WriteRow(const KpiRow& row) {
  if (m_io->WriteRecord(m_written.load(std::memory_order_relaxed), row) != 0) return -1;
  m_written.fetch_add(1, std::memory_order_relaxed);
  return 0;
}

int CKpiDimTableIO::Flush() { return m_io->Flush(); }

uint64_t CKpiDimTableIO::RecordCount() {
  std::lock_guard lock(m_readLock);
  return m_io->GetTotalRecordNo();
}

int CKpiDimTableIO::ReadShared(uint64_t record, KpiRecordMap*& out) {
  std::lock_guard lock(m_readLock);
  m_out.clear();
  std::vector<CAppRecordColumn*>* row = nullptr;
  // The width is checked first because the loop below takes columns by position without a bound.
  if (m_io->ReadRecord(record, row) != 0 || !row || row->size() != m_dimensions.size()) return -1;
  size_t i = 0;
  for (auto& [name, value] : m_dimensions) m_out[name] = (*row)[i++];
  out = &m_out;
  return 0;
}
