#pragma once

#include <cstdint>
#include <cstring>

// Bit-field extraction for the decoding machine. Both readers take at most 32 bits starting at an
// arbitrary bit position and touch only bytes that hold those bits (at most five), unless eight
// bytes from the first one lie inside the buffer, in which case one unaligned load serves.
namespace bitreader {

/// Reads `n` (1..32) bits at bit `pos`, most significant first, with one unaligned load.
/// Precondition: the eight bytes from byte pos / 8 on lie inside the buffer.
inline uint32_t ReadMsbWithSlack(const uint8_t* bytes, uint64_t pos, unsigned n) {
  uint64_t word;
  std::memcpy(&word, bytes + (pos >> 3), 8);
  return uint32_t((__builtin_bswap64(word) << (pos & 7)) >> (64 - n));
}

/// Reads `n` (1..32) bits at bit `pos`, least significant first, with one unaligned load.
/// Precondition: the eight bytes from byte pos / 8 on lie inside the buffer.
inline uint32_t ReadLsbWithSlack(const uint8_t* bytes, uint64_t pos, unsigned n) {
  uint64_t word;
  std::memcpy(&word, bytes + (pos >> 3), 8);
  return uint32_t((word >> (pos & 7)) & (~uint64_t(0) >> (64 - n)));
}

/// Reads `n` (0..32) bits at bit `pos`, most significant first: bit 0 is 0x80 of byte 0.
/// Precondition: pos + n <= 8 * size.
inline uint32_t ReadMsb(const uint8_t* bytes, uint64_t size, uint64_t pos, unsigned n) {
  if (n == 0) return 0;
  uint64_t first = pos >> 3;
  unsigned s = unsigned(pos & 7);
  uint64_t word;
  if (first + 8 <= size) {
    std::memcpy(&word, bytes + first, 8);
    word = __builtin_bswap64(word);
  } else {
    unsigned count = (s + n + 7) >> 3;
    word = 0;
    for (unsigned i = 0; i < count; ++i) word |= uint64_t(bytes[first + i]) << (56 - 8 * i);
  }
  return uint32_t((word << s) >> (64 - n));
}

/// Reads `n` (0..32) bits at bit `pos` least significant first: the bytes from pos / 8 on form a
/// little-endian integer that is shifted right by pos % 8 and cut to n bits.
/// Precondition: pos + n <= 8 * size.
inline uint32_t ReadLsb(const uint8_t* bytes, uint64_t size, uint64_t pos, unsigned n) {
  if (n == 0) return 0;
  uint64_t first = pos >> 3;
  unsigned s = unsigned(pos & 7);
  uint64_t word;
  if (first + 8 <= size) {
    std::memcpy(&word, bytes + first, 8);
  } else {
    unsigned count = (s + n + 7) >> 3;
    word = 0;
    for (unsigned i = 0; i < count; ++i) word |= uint64_t(bytes[first + i]) << (8 * i);
  }
  word >>= s;
  return n == 32 ? uint32_t(word) : uint32_t(word & ((uint64_t(1) << n) - 1));
}

}  // namespace bitreader
