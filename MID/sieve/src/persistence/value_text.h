#pragma once

#include <cstdint>
#include <list>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// The texts that condition values travel as in the session document.
namespace sieve_detail {

/// Every byte as two upper-case hexadecimal digits, bytes separated by "-" (0A-1B-FF); the whole
/// value, however long.
std::string HexText(std::span<const uint8_t> bytes);

/// The bytes of a hexadecimal text: digits of either case in pairs, a "-" anywhere is skipped.
/// False, out untouched, when a character is neither a digit nor "-" or the digits do not pair up.
[[nodiscard]] bool BytesFromHex(std::string_view text, std::vector<uint8_t>& out);

/// The pieces of text between ","; empty pieces are kept.
std::vector<std::string_view> SplitAtComma(std::string_view text);

/// A decimal number as the C library reads one: leading blanks, an optional sign and the digits
/// that follow; 0 when there are none, cut to the int32 range when it is beyond it.
int32_t ReadDecimal(std::string_view text);

/// The strings joined by ",". A string that is empty or holds "," cannot go in as it stands: it is
/// written as an empty piece (a marker that the plain form never has) followed by the string with
/// "%" written as "%25" and "," as "%2C". Every other string is written as it stands.
std::string JoinStrings(const std::list<std::string>& strings);

/// The strings of a text written by JoinStrings: plain pieces as they stand, a marked piece
/// unescaped; an empty piece that marks nothing (at the end) is dropped.
std::list<std::string> SplitStrings(std::string_view text);

}  // namespace sieve_detail
