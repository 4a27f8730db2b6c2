/*
 * Edits IPv4 header bytes in place; sealing writes the length before summing, so the checksum
 * covers it.
 */
#include "ipv4_header.h"

#include "platform/byteorder.h"

namespace ipv4 {

namespace {
constexpr uint8_t kMoreFragmentsBit = 0x20;  // in byte 6
constexpr size_t kTotalLengthAt = 2;
constexpr size_t kChecksumAt = 10;
}  // namespace

void ClearMoreFragments(std::span<uint8_t> header) { header[6] &= uint8_t(~kMoreFragmentsBit); }

uint16_t Checksum(std::span<const uint8_t> header) {
  // Carries gather in the upper half and are folded back: 0x1FFFE becomes 0xFFFF.
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < header.size(); i += 2) sum += byteorder::ReadBE16(&header[i]);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

void SealHeader(std::span<uint8_t> header, uint16_t totalLength) {
  byteorder::WriteBE16(&header[kTotalLengthAt], totalLength);
  // Zeroed so that the old checksum does not enter the new sum.
  byteorder::WriteBE16(&header[kChecksumAt], 0);
  byteorder::WriteBE16(&header[kChecksumAt], uint16_t(~Checksum(header)));
}

}  // namespace ipv4
