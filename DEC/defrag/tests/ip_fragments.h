#pragma once

// Ethernet frames carrying IPv4 fragments of a datagram, and the datagram as a receiver rebuilds
// it, for the reassembly tests, benchmark and fuzz target.

#include <cstdint>
#include <vector>

namespace ip_fragments {

/// A datagram to be sent in fragments.
struct Datagram {
  uint32_t source = 0x0A000001;       ///< 10.0.0.1
  uint32_t destination = 0x0A000002;  ///< 10.0.0.2
  uint16_t identifier = 0x1234;
  uint8_t protocol = 17;
  uint8_t ttl = 64;
  uint8_t optionWords = 0;       ///< words of IPv4 options in every fragment's header (NOP bytes)
  std::vector<uint8_t> payload;  ///< the data the fragments carry
};

/// A payload of n bytes of a pattern that seed varies.
std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed);
/// A datagram with the default addresses carrying Pattern(payloadBytes, seed).
Datagram WithPayload(uint32_t payloadBytes, uint32_t seed, uint16_t identifier = 0x1234);

/// One fragment of a datagram: data bytes [offset, offset + length), offset a multiple of 8.
struct Piece {
  uint32_t offset;
  uint32_t length;
  bool more;
};

/// The pieces of a datagram cut into fragments of at most maxData bytes (a multiple of 8).
std::vector<Piece> Split(uint32_t payloadBytes, uint32_t maxData);

/// The Ethernet frame of a fragment; its data comes from bytes (the datagram's payload unless
/// given), which must hold offset + length bytes.
std::vector<uint8_t> FragmentFrame(const Datagram& d, const Piece& piece);
std::vector<uint8_t> FragmentFrame(const Datagram& d, const Piece& piece, const std::vector<uint8_t>& bytes);

/// The datagram as reassembly must rebuild it: the header (more-fragments flag clear, offset 0,
/// total length and checksum right), then the payload.
std::vector<uint8_t> Whole(const Datagram& d);

}  // namespace ip_fragments
