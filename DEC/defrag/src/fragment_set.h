#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <tuple>
#include <vector>

/// The identity of one IP datagram: the fields its fragments share.
struct FragmentId {
  uint32_t source;
  uint32_t destination;
  uint16_t protocol;
  uint16_t identifier;

  /// Ordered by source, then destination, then identifier, then protocol.
  bool operator<(const FragmentId& other) const {
    return std::tie(source, destination, identifier, protocol) <
           std::tie(other.source, other.destination, other.identifier, other.protocol);
  }
  bool operator==(const FragmentId& other) const = default;
};

/// One fragment as read from a decoded frame; the spans point into the frame.
struct Fragment {
  FragmentId id;
  uint32_t offset;                   ///< in bytes from the start of the datagram's data
  bool more;                         ///< the more-fragments flag
  std::span<const uint8_t> header;   ///< the IP header (20 to 60 bytes)
  std::span<const uint8_t> payload;  ///< the fragment's data
};

/// Largest datagram an IPv4 total length can state, header included.
inline constexpr uint32_t kMaxDatagramBytes = 65535;
/// Bytes charged for one record beside its payload (its map node and buffer).
inline constexpr size_t kRecordOverhead = 96;
/// Bytes charged for one datagram's set beside its records (set, map entry, time-out key).
inline constexpr size_t kSetOverhead = 256;

/// The fragments of one datagram collected so far, by offset. Records never overlap: a fragment
/// that overlaps held data must agree with it byte for byte, and only the bytes not held yet are
/// kept, so every byte of the datagram is held once. The datagram is complete once the fragment at
/// offset 0 and the last fragment are held and the records cover the data without a hole,
/// whatever the order of arrival.
class FragmentSet {
 public:
  enum class Result {
    Held,      ///< kept (or already held); not complete yet
    Complete,  ///< the datagram is whole
    Conflict,  ///< the fragment contradicts what is held: the datagram cannot be rebuilt
  };

  /// Adds a fragment. Conflicts: bytes that differ from held bytes at the same place, a last
  /// fragment whose end differs from the known end or lies before held data, a fragment reaching
  /// past the known end. May throw std::bad_alloc; Charged() then still counts what the set holds.
  Result Add(const Fragment& fragment);

  /// Bytes the set holds, overheads included.
  size_t Charged() const { return m_charged; }
  /// The rebuilt datagram's length, header included (meaningful once complete).
  size_t Length() const { return m_header.size() + m_end; }
  /// Writes the rebuilt datagram (Length() bytes) into out: the first fragment's header with the
  /// more-fragments flag clear, the total length set and the checksum recomputed, then the data.
  void WriteTo(std::span<uint8_t> out) const;

 private:
  using Records = std::map<uint32_t, std::vector<uint8_t>>;
  /// The first record that may overlap data from offset begin on.
  Records::iterator FirstFrom(uint32_t begin);
  /// Keeps the fragment's bytes [from, to) as a record placed before hint.
  void Keep(Records::iterator hint, const Fragment& fragment, uint32_t from, uint32_t to);

  Records m_records;              // offset -> bytes; disjoint
  std::vector<uint8_t> m_header;  // header of the first fragment at offset 0; empty until then
  uint32_t m_end = 0;             // end of the data, from the last fragment (when m_endKnown)
  bool m_endKnown = false;
  uint32_t m_highest = 0;  // largest end of a held record
  uint32_t m_held = 0;     // data bytes held: the records' sizes
  size_t m_charged = kSetOverhead;
};
