#pragma once

#include <cstdint>
#include <string_view>

namespace dissector_detail {

/// The number at the start of text as the C library's leading-digits conversion reads it: blanks
/// skipped, an optional sign, then decimal digits up to the first other character; 0 when there
/// are no digits. Values beyond the 32-bit range saturate at INT32_MIN or INT32_MAX.
inline int32_t LeadingDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t value = 0;
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > kLimit) value = kLimit;
  }
  if (negative) return value >= kLimit ? INT32_MIN : static_cast<int32_t>(-value);
  return value >= kLimit ? INT32_MAX : static_cast<int32_t>(value);
}

}  // namespace dissector_detail
