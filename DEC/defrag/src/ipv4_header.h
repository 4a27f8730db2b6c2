#pragma once

#include <cstdint>
#include <span>

/// Rewrites of an IPv4 header in place. The header is at least 20 bytes, checked by the caller.
namespace ipv4 {

/// Clears the more-fragments flag.
void ClearMoreFragments(std::span<uint8_t> header);
/// Sets the total length (network byte order) and recomputes the header checksum.
void SealHeader(std::span<uint8_t> header, uint16_t totalLength);
/// The ones'-complement sum of the header's 16-bit words (0xFFFF or 0 for a header whose checksum
/// is right).
uint16_t Checksum(std::span<const uint8_t> header);

}  // namespace ipv4
