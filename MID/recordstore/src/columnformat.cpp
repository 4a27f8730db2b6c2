/*
 * Turns one column value into readable text in the caller's buffer. The column's type picks the
 * union member to read, and the text passes through a sink that tracks the space used, cuts what
 * does not fit and keeps the buffer terminated. The return value is 0 on every path, so the buffer
 * alone tells the result.
 */
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "recordstore/recordcolumn.h"

namespace {

/// Appends formatted text to a fixed buffer, cutting it where the buffer ends.
class TextSink {
 public:
  TextSink(char* out, int size) : out_(out), size_(size_t(size)) { out_[0] = '\0'; }

  template <typename... Args>
  void Printf(const char* format, Args... args) {
    if (used_ + 1 >= size_) return;
    const int n = std::snprintf(out_ + used_, size_ - used_, format, args...);
    // snprintf returns the length it wanted: with size_ 8, used_ 5 and a result of 6, used_
    // becomes 7, the terminator's place, and not 11.
    if (n > 0) used_ = std::min(size_ - 1, used_ + size_t(n));
  }
  void Append(const char* text, size_t length) {
    const size_t n = std::min(length, size_ - 1 - used_);
    std::memcpy(out_ + used_, text, n);
    used_ += n;
    out_[used_] = '\0';
  }
  bool Full() const { return used_ + 1 >= size_; }

 private:
  char* out_;
  size_t size_;
  size_t used_ = 0;
};

void FormatDuration(TextSink& sink, uint32_t seconds, uint32_t usec) {
  // 3725 seconds give h 1, m 2 and c 5, printed as 1:2:5 before the fraction; leading zero units
  // are dropped.
  const uint32_t h = seconds / 3600, m = seconds % 3600 / 60, c = seconds % 60;
  if (h != 0)
    sink.Printf("%u:%u:%u.%.6u", h, m, c, usec);
  else if (m != 0)
    sink.Printf("%u:%u.%.6u", m, c, usec);
  else if (c != 0)
    sink.Printf("%u.%.6u", c, usec);
  else
    sink.Printf("0.%.6u", usec);
}

void FormatTimestamp(TextSink& sink, uint32_t seconds, uint32_t usec) {
  const time_t t = time_t(seconds);
  struct tm local {};
  char date[256];
  size_t n = 0;
  // If the conversion fails, n stays 0, so the unset date array is not read.
  if (localtime_r(&t, &local)) n = std::strftime(date, sizeof date, "%Y-%m-%d,%H:%M:%S", &local);
  sink.Append(date, n);
  sink.Printf(",%.6u", usec);
}

}  // namespace

int CAppRecordColumn::FormatColumnValues(const CAppRecordColumn* column, char* out, int size) {
  if (!out || size < 1) return 0;
  // The sink is built before the column is tested, so a null column still leaves an empty string
  // in out.
  TextSink sink(out, size);
  if (!column) return 0;
  const _unRecordColumnValue& v = column->m_value;
  switch (column->m_type) {
    case APP_RECORD_DATA_CHAR:
      sink.Printf("%c", v.chr);
      break;
    case APP_RECORD_DATA_INT16:
      sink.Printf("%u", uint32_t(int32_t(v.i16)));
      break;
    case APP_RECORD_DATA_UINT16:
      sink.Printf("%u", unsigned(v.u16));
      break;
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
      sink.Printf("%u", v.u32);
      break;
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
      sink.Printf("%" PRIu64, v.u64);
      break;
    case APP_RECORD_DATA_TIMESTAMP:
      FormatTimestamp(sink, v.time.sec, v.time.usec);
      break;
    case APP_RECORD_DATA_DOUBLE:
      sink.Printf("%f", v.dbl);
      break;
    case APP_RECORD_DATA_STRING:
      if (column->m_text) sink.Append(column->m_text, std::strlen(column->m_text));
      break;
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_IPV6:
      // Bytes print in decimal without separators, so 1 and 23 give 123.
      for (uint32_t i = 0; column->m_data && i < column->m_length && !sink.Full(); ++i)
        sink.Printf("%u", unsigned(column->m_data[i]));
      break;
    case APP_RECORD_DATA_IPV4:
      sink.Printf("%u.%u.%u.%u", v.u32 >> 24, (v.u32 >> 16) & 0xFF, (v.u32 >> 8) & 0xFF, v.u32 & 0xFF);
      break;
    case APP_RECORD_DATA_DURATION:
      FormatDuration(sink, v.time.sec, v.time.usec);
      break;
    default:
      break;
  }
  return 0;
}
