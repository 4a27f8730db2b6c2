#pragma once

#include <cstddef>
#include <cstdint>

/// Presence bitmaps as the decode results and the record files lay them out: entry k is the bit
/// 1 << (k % 8) of byte k / 8.
namespace presence {

/// Bytes of the bitmap of `count` entries: count / 8 + 1 (a whole byte more than needed when
/// count is a multiple of 8, as the formats have it).
constexpr uint64_t Bytes(uint64_t count) { return count / 8 + 1; }
/// Bytes rounded up to whole 8-byte words, for bitmaps that are merged or cleared a word at a time.
constexpr uint64_t WordPaddedBytes(uint64_t count) { return (Bytes(count) + 7) / 8 * 8; }

inline bool Test(const uint8_t* bits, size_t k) { return (bits[k >> 3] >> (k & 7)) & 1; }
inline void Set(uint8_t* bits, size_t k) { bits[k >> 3] = uint8_t(bits[k >> 3] | (1u << (k & 7))); }
inline void Clear(uint8_t* bits, size_t k) { bits[k >> 3] = uint8_t(bits[k >> 3] & ~(1u << (k & 7))); }

}  // namespace presence
