#include "ipv4_header.h"

namespace ipv4 {

namespace {
constexpr uint8_t kMoreFragmentsBit = 0x20;  // in byte 6
}

void ClearMoreFragments(std::span<uint8_t> header) { header[6] &= uint8_t(~kMoreFragmentsBit); }

uint16_t Checksum(std::span<const uint8_t> header) {
  uint32_t sum = 0;
  for (size_t i = 0; i + 1 < header.size(); i += 2) sum += uint32_t(header[i]) << 8 | header[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return uint16_t(sum);
}

void SealHeader(std::span<uint8_t> header, uint16_t totalLength) {
  header[2] = uint8_t(totalLength >> 8);
  header[3] = uint8_t(totalLength);
  header[10] = header[11] = 0;
  const uint16_t checksum = uint16_t(~Checksum(header));
  header[10] = uint8_t(checksum >> 8);
  header[11] = uint8_t(checksum);
}

}  // namespace ipv4
