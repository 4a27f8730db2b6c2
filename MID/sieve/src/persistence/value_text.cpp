/*
 * Turns condition values into attribute text and back: octets as hexadecimal pairs, numbers as
 * decimals, string lists as one comma-separated text. SplitAtComma cuts the pieces of a list, and
 * SplitStrings uses its empty pieces as markers for escaped strings, so it must not drop them. The
 * functions keep no state, and the views SplitAtComma returns are good only as long as the text
 * behind them.
 */
#include "persistence/value_text.h"

#include <cctype>
#include <limits>

namespace sieve_detail {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool NeedsEscape(const std::string& s) { return s.empty() || s.find(',') != std::string::npos; }

std::string Escape(const std::string& s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (c == '%')
      out += "%25";
    else if (c == ',')
      out += "%2C";
    else
      out += c;
  }
  return out;
}

// Undoes only the two sequences Escape writes, so %41 stays as it is; each is consumed whole,
// which turns %252C into %2C and not into a comma.
std::string Unescape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '%' && i + 2 < s.size() && s[i + 1] == '2') {
      const char c = char(std::toupper(static_cast<unsigned char>(s[i + 2])));
      if (c == '5' || c == 'C') {
        out += c == '5' ? '%' : ',';
        i += 2;
        continue;
      }
    }
    out += s[i];
  }
  return out;
}

}  // namespace

std::string HexText(std::span<const uint8_t> bytes) {
  std::string text;
  text.reserve(bytes.size() * 3);
  for (uint8_t b : bytes) {
    if (!text.empty()) text += '-';
    text += kDigits[b >> 4];
    text += kDigits[b & 15];
  }
  return text;
}

bool BytesFromHex(std::string_view text, std::vector<uint8_t>& out) {
  std::vector<uint8_t> bytes;
  bytes.reserve(text.size() / 2);
  // high holds the first digit of a pair, or -1 between pairs: 0A1 ends with 1 pending and fails,
  // while 0-A gives the byte 0A.
  int high = -1;
  for (char c : text) {
    if (c == '-') continue;
    const int digit = HexDigit(c);
    if (digit < 0) return false;
    if (high < 0) {
      high = digit;
    } else {
      bytes.push_back(uint8_t(high << 4 | digit));
      high = -1;
    }
  }
  if (high >= 0) return false;
  out = std::move(bytes);
  return true;
}

std::vector<std::string_view> SplitAtComma(std::string_view text) {
  std::vector<std::string_view> pieces;
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    if (comma == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      return pieces;
    }
    pieces.push_back(text.substr(start, comma - start));
    start = comma + 1;
  }
}

int32_t ReadDecimal(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int64_t v = 0;
  constexpr int64_t kLimit = int64_t(std::numeric_limits<int32_t>::max()) + 1;
  // Once v reaches the limit, further digits are skipped but not added, so v stays below
  // 2147483648 * 10 and cannot overflow; the clamping below then cuts it.
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
    if (v < kLimit) v = v * 10 + (text[i] - '0');
  if (negative) v = -v;
  if (v > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (v < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return int32_t(v);
}

std::string JoinStrings(const std::list<std::string>& strings) {
  std::string text;
  bool first = true;
  for (const std::string& s : strings) {
    if (!first) text += ',';
    first = false;
    if (NeedsEscape(s)) {
      // The strings a,b and c become ,a%2Cb,c: the leading comma leaves an empty piece that marks
      // the next as escaped.
      text += ',';
      text += Escape(s);
    } else {
      text += s;
    }
  }
  return text;
}

std::list<std::string> SplitStrings(std::string_view text) {
  std::list<std::string> strings;
  const std::vector<std::string_view> pieces = SplitAtComma(text);
  for (size_t i = 0; i < pieces.size(); ++i) {
    if (!pieces[i].empty()) {
      strings.emplace_back(pieces[i]);
    } else if (i + 1 < pieces.size()) {
      // ++i takes the marked piece along with its marker, so a lone comma gives one empty string
      // and an empty text gives none.
      strings.push_back(Unescape(pieces[++i]));
    }
  }
  return strings;
}

}  // namespace sieve_detail
