#include "calls/call.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "Nucleus/frame.h"
#include "calls/callpool.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "platform/byteorder.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/recordcolumn.h"
#include "store/callio.h"
#include "values/corrvalue.h"
#include "values/payloadbits.h"

namespace {

// Texts of columns are made in buffers of 256 bytes: at most 255 characters.
constexpr int kTextBuffer = 256;
// Catalogue node type of a label list, whose text is its column's value.
constexpr uint8_t kLabelsNodeType = 17;
// A fixed 16-byte value.
constexpr uint32_t kIpv6Bytes = 16;

_unRecordColumnData Value(_unRecordColumnValue v, const uint8_t* data = nullptr) { return {v, data}; }

// Only columns whose value is a number or a time take one from SetColumnU32 or SetColumnTime:
// a text or byte column would read the number as a pointer.
bool HoldsNumber(_eAppRecordDataType t) {
  return (t >= APP_RECORD_DATA_CHAR && t <= APP_RECORD_DATA_UINT64) || t == APP_RECORD_DATA_IPV4;
}
bool HoldsTime(_eAppRecordDataType t) {
  return t == APP_RECORD_DATA_TIMESTAMP || t == APP_RECORD_DATA_DURATION;
}

std::string U32Text(uint32_t v) {
  char text[16];
  const auto end = std::to_chars(text, text + sizeof text, v).ptr;  // as "%u" prints it
  return std::string(text, end);
}

}  // namespace

namespace {

std::atomic<uint64_t> g_liveCalls{0};

}  // namespace

uint64_t CCall::LiveCount() { return g_liveCalls.load(std::memory_order_relaxed); }

CCall::CCall(std::string instanceName, CCallIO* store, SessionInterface* /*session*/, bool withColumns)
    : m_instanceName(std::move(instanceName)), m_frames(kFrameStorageStart), m_store(store) {
  g_liveCalls.fetch_add(1, std::memory_order_relaxed);
  if (!withColumns || store == nullptr) return;
  std::lock_guard lock(store->GetLock());
  _SCallTraceInstance* instance = nullptr;
  if (store->GetCallTraceInstance(m_instanceName, &instance) != 0) return;
  auto names = std::make_shared<std::vector<std::string>>();
  names->reserve(instance->columnTypes.size());
  m_recordColumns.reserve(instance->columnTypes.size());
  // The columns lie side by side in one block: a call's values are few cache lines.
  m_ownColumns = std::make_unique<CAppRecordColumn[]>(instance->columnTypes.size());
  m_ownColumnCount = instance->columnTypes.size();
  CAppRecordColumn* column = m_ownColumns.get();
  for (const auto& [name, type] : instance->columnTypes) {
    if (type == APP_RECORD_DATA_BLOB && name == kFrameListColumn) m_frameList = column;
    ResetColumn(*column, _eAppRecordDataType(type));
    m_recordColumns.push_back(column);
    names->push_back(name);
    ++column;
  }
  m_columnNames = std::move(names);
  m_ownTexts.resize(m_ownColumnCount);
  m_statusSlot = OwnSlot(kCallStatusColumn);
}

void CCall::ResetColumn(CAppRecordColumn& column, _eAppRecordDataType type) {
  _unRecordColumnValue v{};
  if (&column == m_frameList) {
    column.BorrowData(APP_RECORD_DATA_BLOB, m_frames.data(), 0);
  } else {
    // A text column starts with an empty text, byte columns empty, a 16-byte column all zero.
    if (type == APP_RECORD_DATA_STRING) v.text = "";
    column.copyData(type, Value(v));
  }
  column.SetPresent(false);
}

void CCall::Reuse() {
  g_liveCalls.fetch_add(1, std::memory_order_relaxed);
  m_previous = m_next = nullptr;
  m_lastActivity = {};
  m_callId.store(0, std::memory_order_relaxed);
  m_status.store(CALL_STATUS_NONE, std::memory_order_relaxed);
  m_savedEntries.clear();
  m_relatedEntries.clear();
  // A list that grew past the first buffer gives its room back.
  if (m_frames.size() > kFrameListStart) {
    m_frames.resize(kFrameStorageStart);
    m_frames.shrink_to_fit();
  }
  m_frameCapacity = kFrameListStart;
  m_frameCount = 0;
  for (size_t i = 0; i < m_ownColumnCount; ++i) ResetColumn(m_ownColumns[i], m_ownColumns[i].GetType());
  // Texts set under names that are no columns go; the columns' are emptied, keeping their room.
  m_columnTexts.clear();
  for (std::string& text : m_ownTexts) text.clear();
  m_unformatted.clear();
  m_correlationId = m_internalId = -1;
  m_callStatValue = 0;
  m_modified = false;
  m_refCount.store(1, std::memory_order_relaxed);
  m_beginTime = {};
}

CCall::~CCall() {
  // The columns go first: the frame-list column borrows the list.
  m_frameList = nullptr;
  m_recordColumns.clear();
  m_columnsByName.clear();
  m_ownColumns.reset();
}

void CCall::LeaveOwnLayout() {
  if (!m_ownLayout) return;
  m_ownLayout = false;  // the maps follow the stored rows from now on, starting from the own columns
  for (size_t i = 0; m_columnNames && i < m_ownColumnCount; ++i) {
    m_columnsByName.insert_or_assign((*m_columnNames)[i], m_recordColumns[i]);
    m_columnTexts.insert_or_assign((*m_columnNames)[i], m_ownTexts[i]);
  }
}

CReentrantLock& CCall::Lock() { return m_store ? m_store->GetLock() : m_ownLock; }

int CCall::ColumnPlace(const std::vector<std::string>& layout, const std::string& name) {
  auto it = std::lower_bound(layout.begin(), layout.end(), name);
  return it != layout.end() && *it == name ? int(it - layout.begin()) : -1;
}

int CCall::OwnSlot(const std::string& name) const {
  if (!m_ownLayout || m_columnNames == nullptr) return -1;
  return ColumnPlace(*m_columnNames, name);
}

CAppRecordColumn* CCall::Column(const std::string& name) const {
  if (m_ownLayout) {
    const int slot = OwnSlot(name);
    return slot < 0 ? nullptr : m_recordColumns[size_t(slot)];
  }
  auto it = m_columnsByName.find(name);
  return it == m_columnsByName.end() ? nullptr : it->second;
}

std::string& CCall::TextOf(int slot, const std::string& name) {
  std::string& text = TextSlot(slot, name);
  std::erase_if(m_unformatted, [&text](const auto& pending) { return pending.first == &text; });
  return text;
}

void CCall::FormatTimeTexts() {
  for (const auto& [text, column] : m_unformatted) *text = FormatColumn(*column);
  m_unformatted.clear();
}

int CCall::GetColumnTexts(std::map<std::string, std::string>& out) {
  std::lock_guard lock(Lock());
  FormatTimeTexts();
  out = m_columnTexts;
  if (m_ownLayout && m_columnNames)
    for (size_t i = 0; i < m_ownTexts.size(); ++i) out.insert_or_assign((*m_columnNames)[i], m_ownTexts[i]);
  return 0;
}

int CCall::GetSavedParas(std::map<std::string, std::string>& out) {
  out = m_savedParas;
  return 0;
}

void CCall::BorrowFrameList() {
  if (m_frameList) m_frameList->BorrowData(APP_RECORD_DATA_BLOB, m_frames.data(), m_frameCount * 8);
}

int CCall::AddFrameRef(uint32_t low, uint32_t high, int) {
  std::lock_guard lock(Lock());
  if (m_frameCount >= m_frameCapacity / 8) {
    // The list's byte count is a u32 of the stored row.
    if (m_frameCapacity > 0xFFFFFFFFull - kFrameListStep) return -1;
    m_frameCapacity += kFrameListStep;
  }
  // The bytes held grow by doubling up to the list's size: most calls have a few frames.
  if (size_t(m_frameCount) * 8 + 8 > m_frames.size())
    m_frames.resize(
        std::min<size_t>(std::max<size_t>(m_frames.size() * 2, kFrameStorageStart), m_frameCapacity));
  uint8_t* entry = m_frames.data() + size_t(m_frameCount) * 8;
  byteorder::WriteLE32(entry, low);
  byteorder::WriteLE32(entry + 4, high);
  ++m_frameCount;
  BorrowFrameList();
  return 0;
}

void CCall::Prefetch() const {
  // The call's own lines arrive with the first of these reads; the rest overlap.
  if (m_previous) __builtin_prefetch(m_previous, 1);
  if (m_next) __builtin_prefetch(m_next, 1);
  __builtin_prefetch(m_frames.data() + std::min<size_t>(size_t(m_frameCount) * 8, m_frames.size() - 1), 1);
  const auto* columns = reinterpret_cast<const char*>(m_ownColumns.get());
  const size_t bytes = m_ownColumnCount * sizeof(CAppRecordColumn);
  for (size_t at = 0; columns != nullptr && at < bytes; at += 64) __builtin_prefetch(columns + at, 1);
}

int CCall::GetFrameRef(uint32_t index, uint32_t out[2], char* flag) {
  std::lock_guard lock(Lock());
  if (index >= m_frameCount) return -1;
  const uint8_t* entry = m_frames.data() + size_t(index) * 8;
  out[0] = byteorder::ReadLE32(entry);
  out[1] = byteorder::ReadLE32(entry + 4);
  if (flag) *flag = 0;
  return 0;
}

uint32_t CCall::GetFrameCount() {
  std::lock_guard lock(Lock());
  return m_frameCount;
}

int CCall::AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

int CCall::Release() {
  const int32_t left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left != 0) return left;
  g_liveCalls.fetch_sub(1, std::memory_order_relaxed);
  // A kept call holds no reference to its pool, which would otherwise never be freed.
  const std::shared_ptr<CCallPool> pool = std::move(m_pool);
  if (pool == nullptr || !pool->Keep(this)) delete this;
  return 0;
}

int CCall::GetRecordColumns(std::map<std::string, CAppRecordColumn*>& out) {
  std::lock_guard lock(Lock());
  if (!m_ownLayout) {
    out = m_columnsByName;
    return 0;
  }
  out.clear();
  for (size_t i = 0; m_columnNames && i < m_ownColumnCount; ++i)
    out.emplace_hint(out.end(), (*m_columnNames)[i], m_recordColumns[i]);
  return 0;
}

void CCall::SetCorrelationId(int32_t id) {
  if (m_internalId == -1) m_internalId = id;
  m_correlationId = id;
}

void CCall::SetStatus(int32_t status) {
  std::lock_guard lock(Lock());
  m_status.store(status, std::memory_order_release);
  static const std::string kName = kCallStatusColumn;
  const int slot = SlotOf(m_statusSlot, kName);
  if (CAppRecordColumn* column = ColumnAt(slot, kName)) {
    _unRecordColumnValue v{};
    v.chr = char(status);
    column->copyData(APP_RECORD_DATA_CHAR, Value(v));
  }
  TextOf(slot, kName) = CallStatusText(status);
}

void CCall::SetColumnU32(int place, const std::string& name, uint32_t value) {
  std::lock_guard lock(Lock());
  const int slot = SlotOf(place, name);
  TextOf(slot, name) = U32Text(value);
  m_modified = true;
  CAppRecordColumn* column = ColumnAt(slot, name);
  if (column != nullptr && HoldsNumber(column->GetType())) {
    _unRecordColumnValue v{};
    v.u32 = value;
    column->copyData(column->GetType(), Value(v));
    column->SetPresent(true);
  }
}

std::string CCall::FormatColumn(const CAppRecordColumn& column) const {
  char text[kTextBuffer] = {};
  CAppRecordColumn::FormatColumnValues(&column, text, sizeof text);
  return text;
}

void CCall::SetColumnTime(int place, const std::string& name, const _STimeVal* t) {
  if (t == nullptr) return;
  std::lock_guard lock(Lock());
  m_modified = true;
  const int slot = SlotOf(place, name);
  CAppRecordColumn* column = ColumnAt(slot, name);
  if (column == nullptr || !HoldsTime(column->GetType())) return;
  _unRecordColumnValue v{};
  v.time.sec = uint32_t(t->tv_sec);
  v.time.usec = uint32_t(t->tv_usec);
  column->copyData(column->GetType(), Value(v));
  column->SetPresent(true);
  // The text is made when it is first asked for: most calls are written and never looked at.
  std::string* text = &TextSlot(slot, name);
  if (std::none_of(m_unformatted.begin(), m_unformatted.end(),
                   [text](const auto& pending) { return pending.first == text; }))
    m_unformatted.emplace_back(text, column);
}

void CCall::SetColumnFromIe(int place, const std::string& name, const _SIE_Value* value,
                            const _CtiNodeInfo* node, const _SFrame* frame) {
  if (value == nullptr || frame == nullptr) return;
  std::lock_guard lock(Lock());
  const int slot = SlotOf(place, name);
  CAppRecordColumn* column = ColumnAt(slot, name);
  if (column == nullptr || column == m_frameList) return;
  const std::span<const uint8_t> data(frame->Data(), frame->dataLength);

  char text[kTextBuffer];
  text[0] = 0;
  CDecViewBuilder::FormatMtMoColumnIeValue(node, value, text, sizeof text, data.data(), 0xFFFFFFFF, nullptr,
                                           frame->dataLength);
  TextOf(slot, name) = text;
  m_modified = true;
  column->SetPresent(true);

  const uint64_t bits = BitSpan(value->begin_bit, value->end_bit);
  // The IE's bits as the first bytes of a zeroed buffer of that size, on the stack up to the
  // size of a text (with room for its NUL byte).
  std::array<uint8_t, kTextBuffer> small;
  std::vector<uint8_t> large;
  auto ieBytes = [&](size_t bytes) {
    std::span<uint8_t> out(small.data(), bytes);
    if (bytes >= small.size()) {
      large.resize(bytes);
      out = large;
    }
    std::fill(out.begin(), out.end(), uint8_t(0));
    CopyPayloadBits(out, data, value->begin_bit, bits);
    return out;
  };
  const uint64_t wholeBytes = (bits + 7) / 8;
  _unRecordColumnValue v{};
  const _eAppRecordDataType type = column->GetType();
  switch (type) {
    case APP_RECORD_DATA_CHAR:
      v.chr = char(value->value);
      break;
    case APP_RECORD_DATA_INT16:
    case APP_RECORD_DATA_UINT16:
      v.u16 = uint16_t(value->value);
      break;
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
    case APP_RECORD_DATA_IPV4:
      v.u32 = value->value;
      break;
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
      v.i64 = int32_t(value->value);
      break;
    case APP_RECORD_DATA_DOUBLE:
      v.dbl = IeValueDouble(*value);
      break;
    case APP_RECORD_DATA_STRING: {
      if (node != nullptr && node->nodeType == kLabelsNodeType) {
        v.text = text;
        column->copyData(type, Value(v));
        return;
      }
      // A text read up to a delimiter spans the delimiter, which its byte count leaves out.
      const uint64_t textBytes =
          value->kind == IE_KIND_BYTES ? std::min<uint64_t>(wholeBytes, value->value) : wholeBytes;
      const std::span<uint8_t> bytes = ieBytes(std::min<uint64_t>(textBytes, kTextBuffer - 1));
      small[bytes.size()] = 0;
      v.text = reinterpret_cast<const char*>(small.data());
      column->copyData(type, Value(v));
      return;
    }
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_BLOB: {
      // A byte column's length is a u16, a blob's a u32.
      const uint64_t limit = type == APP_RECORD_DATA_BYTES ? 0xFFFF : 0xFFFFFFFF;
      const std::span<uint8_t> bytes = ieBytes(std::min(wholeBytes, limit));
      v.words[1] = uint32_t(bytes.size());
      column->copyData(type, Value(v, bytes.data()));
      return;
    }
    case APP_RECORD_DATA_IPV6: {
      // Always 16 bytes: a shorter IE is zero-padded, a longer one keeps its first 16.
      const std::span<uint8_t> bytes = ieBytes(kIpv6Bytes);
      column->copyData(type, Value(v, bytes.data()));
      return;
    }
    default:
      return;  // time stamps and other types keep their value
  }
  column->copyData(type, Value(v));
}

void CCall::PrepareColumns(int count, const _SRecordDataDef* defs) {
  std::lock_guard lock(Lock());
  m_unformatted.clear();
  LeaveOwnLayout();
  m_storedNames.clear();
  for (int i = 0; defs != nullptr && i < count; ++i) {
    const std::string name(defs[i].name, strnlen(defs[i].name, sizeof defs[i].name));
    m_storedNames.push_back(name);
    m_columnsByName[name] = nullptr;
    m_columnTexts[name];
  }
}

namespace {

// A temporary IE value over a stored column, so that the column's text is made as the IE's was.
struct StoredIe {
  _SIE_Value value{};
  std::vector<uint8_t> bytes;  // what the value's bit positions count from
  bool made = false;
};

StoredIe IeOfColumn(const CAppRecordColumn& c) {
  StoredIe ie;
  uint32_t width = 0;
  switch (c.GetType()) {
    case APP_RECORD_DATA_CHAR:
      width = 8;
      ie.value.value = uint8_t(c.GetValue().chr);
      break;
    case APP_RECORD_DATA_INT16:
    case APP_RECORD_DATA_UINT16:
      width = 16;
      ie.value.value = c.GetValue().u16;
      break;
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
    case APP_RECORD_DATA_IPV4:
      width = 32;
      ie.value.value = c.GetValue().u32;
      break;
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
    case APP_RECORD_DATA_TIMESTAMP:
    case APP_RECORD_DATA_DOUBLE:
      width = 64;
      ie.value.value = uint32_t(c.GetValue().u64);
      break;
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_IPV6:
    case APP_RECORD_DATA_BLOB: {
      const uint32_t length = c.getLen();
      if (length == 0 || c.GetData() == nullptr) return ie;
      ie.bytes.assign(c.GetData(), c.GetData() + length);
      ie.value.kind = IE_KIND_BYTES;
      ie.value.value = length;
      ie.value.data = ie.bytes.data();
      ie.value.end_bit = length * 8 - 1;
      ie.made = true;
      return ie;
    }
    default:
      return ie;
  }
  // A number stood in the frame most significant byte first: its bytes are laid out that way,
  // so a form made from the bytes (an address, octets) reads as it did from the frame.
  ie.value.kind = IE_KIND_NUMBER;
  ie.value.end_bit = width - 1;
  ie.bytes.resize(width / 8);
  const uint64_t n = width == 64 ? c.GetValue().u64 : ie.value.value;
  for (uint32_t i = 0; i < width / 8; ++i) ie.bytes[i] = uint8_t(n >> (width - 8 - 8 * i));
  ie.value.data = ie.bytes.data();
  ie.made = true;
  return ie;
}

}  // namespace

void CCall::LoadStoredRow(const std::vector<CAppRecordColumn*>& row) {
  std::lock_guard lock(Lock());
  const CCallIO::ColumnIeDefs* ieDefs = nullptr;
  if (m_store) m_store->GetColumnIeDefs(m_instanceName, &ieDefs);
  m_status.store(CALL_STATUS_NONE, std::memory_order_release);
  m_frameCount = 0;
  m_unformatted.clear();
  LeaveOwnLayout();
  const size_t count = std::min(row.size(), m_storedNames.size());
  for (size_t i = 0; i < count; ++i) {
    const std::string& name = m_storedNames[i];
    CAppRecordColumn* c = row[i];
    if (c == nullptr) continue;
    m_columnsByName[name] = c;
    // A text is rebuilt from this row or stays empty: never one of the previous row.
    std::string& text = m_columnTexts[name];
    text.clear();

    if (name == kFrameListColumn) {
      const uint32_t length = c->GetData() ? c->getLen() : 0;
      m_frameCapacity = std::max<uint32_t>(kFrameListStart, length);
      m_frames.assign(std::max<size_t>(kFrameStorageStart, length), 0);
      if (length) std::memcpy(m_frames.data(), c->GetData(), length);
      m_frameCount = length / 8;
      BorrowFrameList();
      continue;
    }
    if (c->GetType() == APP_RECORD_DATA_STRING) {
      text = c->GetText() ? c->GetText() : "";
      continue;
    }
    if (name == kCallIdColumn) {
      text = U32Text(c->GetValue().u32);
      continue;
    }
    if (name == kCallStatusColumn) {
      const auto status = uint8_t(c->GetValue().chr);
      if (status <= CALL_STATUS_FORCE_CLOSED) {
        text = CallStatusText(status);
        m_status.store(status, std::memory_order_release);
      }
      continue;
    }
    if (name == kCallDurationColumn) {
      text = FormatColumn(*c);
      continue;
    }
    const _SCorrParaDef* def = nullptr;
    if (ieDefs) {
      auto it = ieDefs->find(name);
      if (it != ieDefs->end()) def = it->second.get();
    }
    if (def == nullptr) continue;
    const StoredIe ie = IeOfColumn(*c);
    if (ie.made && def->node != nullptr) {
      char buffer[kTextBuffer] = {};
      CDecViewBuilder::FormatMtMoColumnIeValue(def->node, &ie.value, buffer, sizeof buffer, ie.bytes.data(),
                                               0xFFFFFFFF, nullptr, uint32_t(ie.bytes.size()));
      text = buffer;
    } else if (def->protocolId == CORR_NO_ID && def->ieId == CORR_IE_PACKET_TIME) {
      text = FormatColumn(*c);
    }
  }
}
