#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

class CDecRes;

namespace testing_support {

/// The whole of a decode result as text, to compare two decodes of the same frame: the result
/// bits, every protocol present with every instance's record, and every value of every IE present
/// in an instance (bit range, flags, instance, key, kind, number, and its bytes: as an offset into
/// frame when they lie there, else written out). "none" for a NULL result.
std::string DecodeDigest(const CDecRes* res, std::span<const uint8_t> frame);

/// A 64-bit FNV-1a hash of text, to fold many digests into one figure.
uint64_t DigestHash(std::string_view text, uint64_t hash = 14695981039346656037ull);

}  // namespace testing_support
