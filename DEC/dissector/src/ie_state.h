#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

// The machine's byte per IE of the protocol instance it fills: bit kPresent mirrors the
// instance's presence bit, bit kValid tells that the IE's current node belongs to the frame being
// decoded. One byte is tested or set with one instruction where a bit needs several; the presence
// bits are made from the bytes again when the machine leaves the instance.
namespace ie_state {

constexpr uint8_t kPresent = 1;
constexpr uint8_t kValid = 2;

// Byte k of kSpread[b] is bit k of b.
inline constexpr std::array<uint64_t, 256> kSpread = [] {
  std::array<uint64_t, 256> t{};
  for (uint32_t b = 0; b < 256; ++b)
    for (uint32_t k = 0; k < 8; ++k) t[b] |= uint64_t((b >> k) & 1) << (8 * k);
  return t;
}();

/// The bytes of `words` x 8 IEs from an instance's presence bits, with `constants` (kValid for
/// every constant, 0 elsewhere) OR-ed in.
inline void Load(uint8_t* state, uint32_t words, const uint8_t* presenceBits, const uint8_t* constants) {
  for (uint32_t w = 0; w < words; ++w) {
    uint64_t c;
    std::memcpy(&c, constants + 8 * w, 8);
    const uint64_t word = kSpread[presenceBits[w]] * (kPresent | kValid) | c;
    std::memcpy(state + 8 * w, &word, 8);
  }
}

/// The presence bits of eight IEs from their bytes: the low bit of each gathered into one byte.
__attribute__((always_inline)) inline uint8_t PresentByte(const uint8_t* state) {
  uint64_t word;
  std::memcpy(&word, state, 8);
  return uint8_t(((word & 0x0101010101010101u) * 0x0102040810204080u) >> 56);
}

#ifdef __SSE2__
/// The same of sixteen IEs' bytes in a register: bit k from byte k. The low bit of each byte is
/// moved to its top, where movemask collects it.
__attribute__((always_inline)) inline uint32_t PresentBits(__m128i bytes) {
  static_assert(kPresent == 1);
  return uint32_t(_mm_movemask_epi8(_mm_slli_epi16(bytes, 7)));
}
#endif

/// The presence bits of two words of IEs from their bytes.
__attribute__((always_inline)) inline void StorePair(const uint8_t* state, uint8_t* presenceBits) {
#ifdef __SSE2__
  const auto mask = uint16_t(PresentBits(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state))));
  std::memcpy(presenceBits, &mask, 2);
#else
  presenceBits[0] = PresentByte(state);
  presenceBits[1] = PresentByte(state + 8);
#endif
}

/// The presence bits of `words` x 8 IEs from their bytes: the low bit of each of eight bytes
/// gathered into one byte.
__attribute__((always_inline)) inline void Store(const uint8_t* state, uint32_t words,
                                                 uint8_t* presenceBits) {
  uint32_t w = 0;
#ifdef __SSE2__
  for (; w + 2 <= words; w += 2) StorePair(state + 8 * size_t(w), presenceBits + w);  // sixteen at a time
#endif
  for (; w < words; ++w) presenceBits[w] = PresentByte(state + 8 * size_t(w));
}

}  // namespace ie_state
