#pragma once

#include <cstdint>
#include <span>

#include "platform/export.h"

/// Copies bitCount bits of payload from beginBit (most significant bit of a byte first) to bit 0
/// of dst, which the caller has zeroed. Bits that lie past the payload or past dst stay zero, so
/// no value range read from a decode or a file reaches outside the two buffers.
TALVEX_EXPORT void CopyPayloadBits(std::span<uint8_t> dst, std::span<const uint8_t> payload,
                                   uint64_t beginBit, uint64_t bitCount);

/// The bit count of a value running from beginBit to endBit inclusive; 0 when endBit < beginBit.
inline uint64_t BitSpan(uint32_t beginBit, uint32_t endBit) {
  return endBit < beginBit ? 0 : uint64_t(endBit) - beginBit + 1;
}
