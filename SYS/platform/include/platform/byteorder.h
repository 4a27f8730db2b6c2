/*
 * Builds and splits 16-, 32- and 64-bit integers one byte at a time with shifts, so the order of
 * the bytes in memory is fixed by the code and not by the host. The 64-bit reads join two 32-bit
 * ones. No function knows the length of its buffer: the caller must supply as many bytes as the
 * value is wide. The network-order conversions work on values instead and do depend on the host,
 * which the static_assert at the end guards.
 */
#pragma once

#include <cstddef>
#include <cstdint>

/// Explicit little- and big-endian reads and writes at any byte offset; nothing here needs alignment.
namespace byteorder {

inline uint16_t ReadLE16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t ReadLE32(const uint8_t* p) {
  // Each byte is widened before its shift, because a promoted int shifted by 24 could reach the
  // sign bit.
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline uint64_t ReadLE64(const uint8_t* p) { return uint64_t(ReadLE32(p)) | uint64_t(ReadLE32(p + 4)) << 32; }

inline uint16_t ReadBE16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
inline uint32_t ReadBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
inline uint64_t ReadBE64(const uint8_t* p) { return uint64_t(ReadBE32(p)) << 32 | ReadBE32(p + 4); }

inline void WriteLE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
inline void WriteLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void WriteLE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}

inline void WriteBE16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}
inline void WriteBE32(uint8_t* p, uint32_t v) {
  // The first byte takes the highest bits: 0x11223344 is stored as 11 22 33 44.
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (24 - 8 * i));
}
inline void WriteBE64(uint8_t* p, uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (56 - 8 * i));
}

/// Network-order conversions of 16- and 32-bit values (host order is little-endian here).
inline uint16_t HostToNet16(uint16_t v) { return uint16_t(v << 8 | v >> 8); }
inline uint32_t HostToNet32(uint32_t v) { return __builtin_bswap32(v); }
inline uint16_t NetToHost16(uint16_t v) { return HostToNet16(v); }
inline uint32_t NetToHost32(uint32_t v) { return HostToNet32(v); }

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the system is built for little-endian hosts");

}  // namespace byteorder
