/*
 * Builds repeatable IPv4 datagrams for tests and cuts them into Ethernet frames. A Piece selects a
 * range of a Datagram's payload, and each fragment gets its own header with a matching length,
 * offset and checksum. The expected result of reassembly comes from the same header builder with
 * flags and offset zero, so both sides agree on addresses, identifier and options.
 */
#include "ip_fragments.h"

#include <cstddef>

namespace ip_fragments {

namespace {

void Put16(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  out[at] = uint8_t(v >> 8);
  out[at + 1] = uint8_t(v);
}
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  Put16(out, at, v >> 16);
  Put16(out, at + 2, v);
}

// An IPv4 header of d with the given total length and flags/offset word, checksum right.
std::vector<uint8_t> Header(const Datagram& d, uint32_t totalLength, uint16_t flagsOffset) {
  // Two option words give 28 bytes and a first byte of 0x47. The length field has four bits, so
  // optionWords must not exceed 10.
  const size_t hl = 20 + size_t{d.optionWords} * 4;
  std::vector<uint8_t> h(hl, 1);  // options: NOP
  h[0] = uint8_t(0x40 | (hl / 4));
  h[1] = 0;
  Put16(h, 2, totalLength);
  Put16(h, 4, d.identifier);
  Put16(h, 6, flagsOffset);
  h[8] = d.ttl;
  h[9] = d.protocol;
  // The vector was filled with ones, so the checksum field has to be cleared before the sum runs
  // over it.
  Put16(h, 10, 0);
  Put32(h, 12, d.source);
  Put32(h, 16, d.destination);
  uint32_t sum = 0;
  for (size_t i = 0; i < hl; i += 2) sum += uint32_t(h[i]) << 8 | h[i + 1];
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  Put16(h, 10, ~sum & 0xFFFF);
  return h;
}

}  // namespace

std::vector<uint8_t> Pattern(uint32_t n, uint32_t seed) {
  std::vector<uint8_t> out(n);
  uint32_t x = seed * 2654435761u + 1;
  for (uint32_t i = 0; i < n; ++i) {
    x = x * 1103515245u + 12345u;
    out[i] = uint8_t(x >> 16);
  }
  return out;
}

Datagram WithPayload(uint32_t payloadBytes, uint32_t seed, uint16_t identifier) {
  Datagram d;
  d.identifier = identifier;
  d.payload = Pattern(payloadBytes, seed);
  return d;
}

std::vector<Piece> Split(uint32_t payloadBytes, uint32_t maxData) {
  std::vector<Piece> pieces;
  // For 1980 bytes and a maxData of 1480 this gives {0, 1480, true} and {1480, 500, false}. An
  // empty payload gives no pieces, and a maxData of 0 would never end.
  for (uint32_t offset = 0; offset < payloadBytes; offset += maxData) {
    const uint32_t length = payloadBytes - offset < maxData ? payloadBytes - offset : maxData;
    pieces.push_back({offset, length, offset + length < payloadBytes});
  }
  return pieces;
}

std::vector<uint8_t> FragmentFrame(const Datagram& d, const Piece& piece) {
  return FragmentFrame(d, piece, d.payload);
}

std::vector<uint8_t> FragmentFrame(const Datagram& d, const Piece& piece, const std::vector<uint8_t>& bytes) {
  // The offset travels in units of 8 bytes: 1480 becomes 185 (0x00B9), or 0x20B9 when more
  // fragments follow.
  const uint16_t flagsOffset = uint16_t((piece.more ? 0x2000 : 0) | ((piece.offset / 8) & 0x1FFF));
  const std::vector<uint8_t> header = Header(d, uint32_t(20 + d.optionWords * 4 + piece.length), flagsOffset);
  std::vector<uint8_t> frame = {0x02, 0, 0, 0, 0, 2, 0x02, 0, 0, 0, 0, 1, 0x08, 0x00};
  frame.insert(frame.end(), header.begin(), header.end());
  frame.insert(frame.end(), bytes.begin() + piece.offset, bytes.begin() + piece.offset + piece.length);
  return frame;
}

std::vector<uint8_t> Whole(const Datagram& d) {
  std::vector<uint8_t> out = Header(d, uint32_t(20 + d.optionWords * 4 + d.payload.size()), 0);
  out.insert(out.end(), d.payload.begin(), d.payload.end());
  return out;
}

}  // namespace ip_fragments
