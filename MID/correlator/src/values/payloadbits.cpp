#include "values/payloadbits.h"

#include <algorithm>
#include <cstring>

#include "dissector/bitcopy.h"

void CopyPayloadBits(std::span<uint8_t> dst, std::span<const uint8_t> payload, uint64_t beginBit,
                     uint64_t bitCount) {
  const uint64_t payloadBits = uint64_t(payload.size()) * 8;
  if (beginBit >= payloadBits || payload.empty() || dst.empty()) return;
  const uint64_t count = std::min({bitCount, payloadBits - beginBit, uint64_t(dst.size()) * 8});
  // The copy takes 32-bit positions; a frame is far below 512 MiB.
  if (beginBit + count > 0xFFFFFFFFull) return;
  // Whole bytes from a byte boundary, as most addresses and texts are: a plain copy.
  if ((beginBit | count) % 8 == 0) {
    std::memcpy(dst.data(), payload.data() + beginBit / 8, count / 8);
    return;
  }
  unsigned position = unsigned(beginBit);
  CopyBitsSrcOffsetNToN(dst.data(), payload.data(), &position, unsigned(count));
}
