#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace presenter_detail {

/// Writes text into a caller's buffer of a fixed size, always NUL-terminated, cutting what does
/// not fit. A buffer of size 0 (or NULL) takes nothing.
class TextOut {
 public:
  TextOut(char* out, int size) : out_(out), size_(out != nullptr && size > 0 ? size_t(size) : 0) {
    if (size_ != 0) out_[0] = '\0';
  }

  size_t Length() const { return length_; }
  size_t Size() const { return size_; }
  /// Characters that still fit before the terminating NUL.
  size_t Room() const { return size_ == 0 ? 0 : size_ - 1 - length_; }
  bool Full() const { return Room() == 0; }

  /// Appends as much of text as fits; true when all of it did.
  bool Append(std::string_view text) {
    const size_t n = text.size() < Room() ? text.size() : Room();
    if (n != 0) {
      std::memcpy(out_ + length_, text.data(), n);
      length_ += n;
      out_[length_] = '\0';
    }
    return n == text.size();
  }
  bool Append(char c) { return Append(std::string_view(&c, 1)); }
  /// Appends the text, NULL as nothing.
  bool AppendCString(const char* text) { return text == nullptr || Append(std::string_view(text)); }
  /// Drops the last character when it is c.
  void DropLast(char c) {
    if (length_ != 0 && out_[length_ - 1] == c) out_[--length_] = '\0';
  }

 private:
  char* out_;
  size_t size_;
  size_t length_ = 0;
};

/// Decimal digits of v into buf (at least 20 bytes); returns the digits as a view into buf.
inline std::string_view Decimal(uint64_t v, char* buf) {
  char* end = buf + 20;
  char* p = end;
  do {
    *--p = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  return std::string_view(p, size_t(end - p));
}

/// Signed decimal of v into buf (at least 21 bytes).
inline std::string_view SignedDecimal(int64_t v, char* buf) {
  if (v >= 0) return Decimal(uint64_t(v), buf + 1);
  std::string_view digits = Decimal(uint64_t(0) - uint64_t(v), buf + 1);
  char* start = const_cast<char*>(digits.data()) - 1;
  *start = '-';
  return std::string_view(start, digits.size() + 1);
}

/// Decimal of v with at least width digits (leading zeros) into buf (at least 20 bytes).
inline std::string_view ZeroPadded(uint64_t v, size_t width, char* buf) {
  std::string_view digits = Decimal(v, buf);
  char* start = const_cast<char*>(digits.data());
  size_t n = digits.size();
  while (n < width && start > buf) {
    *--start = '0';
    ++n;
  }
  return std::string_view(start, n);
}

constexpr char kUpperHex[] = "0123456789ABCDEF";

}  // namespace presenter_detail
