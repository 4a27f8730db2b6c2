/*
 * Turns the text of a number field into a long, or into no value unless it is one whole decimal
 * number: " +42 " gives 42, "12a" gives nothing.
 */
#include "viewparts/msgnumber.h"

#include <charconv>

std::optional<long> ParseIntegerField(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    // std::from_chars accepts a minus itself, so without this test "+-5" would pass as -5.
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  long value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // Covers overflow of long as well as trailing characters.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}
