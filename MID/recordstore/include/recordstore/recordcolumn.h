#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/export.h"
#include "recordstore/recordformat.h"

/// Microseconds and seconds of a time stamp (type 8) or a duration (type 15).
struct _SRecordTime {
  uint32_t usec;
  uint32_t sec;
};

/// The 8-byte value of a column, by type: 1 `chr`; 2, 3 `i16`/`u16`; 4, 5, 12 `i32`/`u32`;
/// 6, 7 `i64`/`u64`; 8, 15 `time`; 9 `dbl`; 10 `text` (NUL-terminated); `words` gives the two
/// 32-bit halves (word 1 is the low half of a 64-bit value). For types 11 and 14 handed to
/// `copyData`, `words[1]` is the byte count.
union _unRecordColumnValue {
  char chr;
  int16_t i16;
  uint16_t u16;
  int32_t i32;
  uint32_t u32;
  int64_t i64;
  uint64_t u64;
  _SRecordTime time;
  double dbl;
  const char* text;
  uint32_t words[2];
};
static_assert(sizeof(_unRecordColumnValue) == 8);

/// A value handed to `CAppRecordColumn::copyData`: the 8-byte value, then the bytes of types
/// 11, 13 and 14 (13 always 16 bytes; 11 and 14 as many as `value.words[1]` says).
struct _unRecordColumnData {
  _unRecordColumnValue value;
  const uint8_t* data;
};

/// One typed column value of a record, as writers take them and readers hand them out. A column
/// owns its text and bytes unless it borrows them (a reader's buffer, a caller's frame); a
/// borrowed buffer is never written or freed by the column.
class TALVEX_EXPORT CAppRecordColumn {
 public:
  /// An empty column: type 0, zero value, present.
  CAppRecordColumn();
  ~CAppRecordColumn();
  /// Copies type, value and present flag; the copy owns its text and bytes.
  CAppRecordColumn(const CAppRecordColumn& other);
  CAppRecordColumn& operator=(const CAppRecordColumn& other);

  /// Sets the type and takes the value: types 1-9, 12 and 15 are copied from `value.value`;
  /// type 10 copies the text of `value.value.text` into an owned buffer (a null text keeps the
  /// column's text when it already is a text column, else leaves it without text); type 13
  /// copies 16 bytes from `value.data`; types 11 and 14 copy `value.value.words[1]` bytes from
  /// `value.data` (a null pointer gives zero bytes of that count). Clears the borrowed flag.
  void copyData(_eAppRecordDataType type, const _unRecordColumnData& value);
  /// What copyData does for a type whose value is `value` alone (not 10, 11, 13 or 14), inline:
  /// an owned buffer is kept for a later text or bytes.
  void copyFixed(_eAppRecordDataType type, const _unRecordColumnValue& value) {
    m_type = uint32_t(type);
    m_borrowed = 0;
    m_text = nullptr;
    m_data = nullptr;
    m_length = 0;
    m_value = value;
  }

  /// The bytes of the value as a record stores them, without a length prefix, in host order
  /// (little-endian). Gives 0, or -1 with a null pointer and length 0 for a type outside 1-15.
  int getRawData(const uint8_t*& data, int& length) const;
  /// Byte count of the raw value (text: its length + 1, or 0 without a text); 0 for a type
  /// outside 1-15.
  unsigned getLen() const;

  /// Writes the value as text into `out` (at most `size` - 1 characters and a NUL), by type:
  /// integers in decimal (types 2 and 4 as unsigned 32-bit), time stamps as local
  /// "%Y-%m-%d,%H:%M:%S,uuuuuu", doubles "%f", bytes (types 11 and 13) as their decimal values
  /// run together, IPv4 dotted, durations "h:m:s.uuuuuu" without leading zero parts, blobs and
  /// unknown types empty. Returns 0; does nothing for a null column or out, or size < 1.
  static int FormatColumnValues(const CAppRecordColumn* column, char* out, int size);

  /// Makes the column refer to bytes it does not own (types 11, 13 and 14), keeping `length`
  /// (16 for type 13). The bytes must outlive the column's use of them.
  void BorrowData(_eAppRecordDataType type, const uint8_t* data, uint32_t length);
  /// Makes the column refer to a NUL-terminated text it does not own (type 10); null: no text.
  void BorrowText(const char* text);

  _eAppRecordDataType GetType() const { return _eAppRecordDataType(m_type); }
  /// The value field (meaningful for types 1-9, 12 and 15).
  const _unRecordColumnValue& GetValue() const { return m_value; }
  /// The text of a type-10 column, null without a text or for other types.
  const char* GetText() const { return m_text; }
  /// The bytes of a type 11, 13 or 14 column (null when there are none).
  const uint8_t* GetData() const { return m_data; }
  bool IsPresent() const { return m_present != 0; }
  void SetPresent(bool present) { m_present = present ? 1 : 0; }
  bool IsBorrowed() const { return m_borrowed != 0; }

 private:
  /// Makes room for `size` owned bytes; the contents are not kept.
  uint8_t* OwnedBuffer(size_t size);
  void ClearPointers();

  uint32_t m_type = 0;
  _unRecordColumnValue m_value{};
  uint32_t m_length = 0;            // bytes of types 10 (with the NUL), 11, 13 and 14
  const uint8_t* m_data = nullptr;  // bytes of types 11, 13 and 14: owned or borrowed
  const char* m_text = nullptr;     // text of type 10: owned or borrowed
  uint8_t m_present = 1;
  uint8_t m_borrowed = 0;
  std::unique_ptr<uint8_t[]> m_owned;  // the column's own buffer, reused across values
  size_t m_ownedSize = 0;
};
