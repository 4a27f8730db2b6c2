/*
 * Holds one typed value of a record: numbers sit in m_value, while texts, byte arrays and IPv6
 * addresses are reached through m_text or m_data. Those bytes are either copied into m_owned by
 * copyData or borrowed from the caller's memory, which m_borrowed records. The owned buffer
 * survives a change of type or a borrow, so a reused column allocates only when a value outgrows
 * it. getRawData and getLen read the value back by type, whichever way it was stored.
 */
#include "recordstore/recordcolumn.h"

#include <cstring>

namespace {

/// Byte count of the fixed-size types as a record stores them; 0 for the others.
uint32_t FixedSize(uint32_t type) {
  switch (type) {
    case APP_RECORD_DATA_CHAR:
      return 1;
    case APP_RECORD_DATA_INT16:
    case APP_RECORD_DATA_UINT16:
      return 2;
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
    case APP_RECORD_DATA_IPV4:
      return 4;
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
    case APP_RECORD_DATA_TIMESTAMP:
    case APP_RECORD_DATA_DOUBLE:
    case APP_RECORD_DATA_DURATION:
      return 8;
    // IPv6 lands here too although its size is fixed: its 16 bytes lie behind m_data, not in
    // m_value, where getRawData points for sizes other than 0.
    default:
      return 0;
  }
}

}  // namespace

CAppRecordColumn::CAppRecordColumn() = default;
CAppRecordColumn::~CAppRecordColumn() = default;

// Goes through the assignment, so the copy owns its bytes even when other only borrows them.
CAppRecordColumn::CAppRecordColumn(const CAppRecordColumn& other) { *this = other; }

CAppRecordColumn& CAppRecordColumn::operator=(const CAppRecordColumn& other) {
  if (this == &other) return *this;
  _unRecordColumnData value{};
  value.value = other.m_value;
  switch (other.m_type) {
    case APP_RECORD_DATA_STRING:
      value.value.text = other.m_text;
      ClearPointers();  // a null text must not keep this column's old text
      break;
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_BLOB:
      // copyData takes the byte count from words[1]; IPv6 below needs none, as its size is set to
      // 16 there.
      value.value.words[1] = other.m_length;
      value.data = other.m_data;
      break;
    case APP_RECORD_DATA_IPV6:
      value.data = other.m_data;
      break;
    default:
      break;
  }
  copyData(_eAppRecordDataType(other.m_type), value);
  // copyData leaves the presence mark alone, so it is copied separately.
  m_present = other.m_present;
  return *this;
}

// Growing does not carry the old contents over, and a pointer into the old buffer is dead
// afterwards: set m_text or m_data anew from the result.
uint8_t* CAppRecordColumn::OwnedBuffer(size_t size) {
  if (!m_owned || m_ownedSize < size) {
    m_owned = std::make_unique_for_overwrite<uint8_t[]>(size);
    m_ownedSize = size;
  }
  return m_owned.get();
}

void CAppRecordColumn::ClearPointers() {
  m_text = nullptr;
  m_data = nullptr;
  m_length = 0;
}

void CAppRecordColumn::copyData(_eAppRecordDataType type, const _unRecordColumnData& value) {
  // Both are read before they are overwritten, because a null text is handled by what the column
  // held before.
  const uint32_t previousType = m_type;
  const bool wasBorrowed = m_borrowed != 0;
  m_type = uint32_t(type);
  m_borrowed = 0;
  switch (type) {
    case APP_RECORD_DATA_STRING: {
      const char* text = value.value.text;
      m_data = nullptr;
      if (!text) {
        // Without a new text a text column keeps its own text; a borrowed one is not ours to keep.
        if (previousType != APP_RECORD_DATA_STRING || wasBorrowed) {
          m_text = nullptr;
          m_length = 0;
        }
        m_value.text = m_text;
        return;
      }
      const size_t size = std::strlen(text) + 1;
      if (m_owned && m_ownedSize >= size) {
        std::memmove(m_owned.get(), text, size);  // the text may be this column's own
      } else {
        auto fresh = std::make_unique_for_overwrite<uint8_t[]>(size);
        std::memcpy(fresh.get(), text, size);
        m_owned = std::move(fresh);
        m_ownedSize = size;
      }
      m_text = reinterpret_cast<const char*>(m_owned.get());
      // The length counts the NUL: "abc" gives 4.
      m_length = uint32_t(size);
      m_value.text = m_text;
      return;
    }
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_BLOB:
    case APP_RECORD_DATA_IPV6: {
      const uint32_t size = type == APP_RECORD_DATA_IPV6 ? 16u : value.value.words[1];
      const uint8_t* source = value.data;
      m_text = nullptr;
      m_value = value.value;
      if (m_owned && m_ownedSize >= size) {
        // A null source still yields a value of the full size, filled with zeros.
        if (source)
          std::memmove(m_owned.get(), source, size);
        else
          std::memset(m_owned.get(), 0, size);
      } else {
        // At least one byte is allocated, so an empty value also has a non-null m_data; its
        // m_length stays 0.
        auto fresh = std::make_unique_for_overwrite<uint8_t[]>(size ? size : 1);
        if (source)
          std::memcpy(fresh.get(), source, size);
        else
          std::memset(fresh.get(), 0, size);
        m_owned = std::move(fresh);
        m_ownedSize = size ? size : 1;
      }
      m_data = m_owned.get();
      m_length = size;
      return;
    }
    default:
      ClearPointers();
      m_value = value.value;
      return;
  }
}

// Nothing is copied: data must outlive its use through this column. For IPv6 the length passed in
// is ignored.
void CAppRecordColumn::BorrowData(_eAppRecordDataType type, const uint8_t* data, uint32_t length) {
  m_type = uint32_t(type);
  m_text = nullptr;
  m_data = data;
  m_length = type == APP_RECORD_DATA_IPV6 ? 16u : length;
  m_value.u64 = 0;
  m_value.words[1] = m_length;
  m_borrowed = 1;
}

void CAppRecordColumn::BorrowText(const char* text) {
  m_type = APP_RECORD_DATA_STRING;
  m_data = nullptr;
  m_text = text;
  m_length = text ? uint32_t(std::strlen(text) + 1) : 0;
  m_value.text = text;
  m_borrowed = 1;
}

int CAppRecordColumn::getRawData(const uint8_t*& data, int& length) const {
  if (const uint32_t fixed = FixedSize(m_type)) {
    // Numbers are handed out in place, so the pointer is tied to this column and shows its next
    // number too.
    data = reinterpret_cast<const uint8_t*>(&m_value);
    length = int(fixed);
    return 0;
  }
  switch (m_type) {
    case APP_RECORD_DATA_STRING:
      data = reinterpret_cast<const uint8_t*>(m_text);
      length = m_text ? int(m_length) : 0;
      return 0;
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_BLOB:
    case APP_RECORD_DATA_IPV6:
      data = m_data;
      length = int(m_length);
      return 0;
    default:
      data = nullptr;
      length = 0;
      return -1;
  }
}

// Gives the same length as getRawData, but an unknown type yields 0 here with no error to tell it
// from an empty value.
unsigned CAppRecordColumn::getLen() const {
  if (const uint32_t fixed = FixedSize(m_type)) return fixed;
  switch (m_type) {
    case APP_RECORD_DATA_STRING:
      return m_text ? m_length : 0;
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_BLOB:
    case APP_RECORD_DATA_IPV6:
      return m_length;
    default:
      return 0;
  }
}
