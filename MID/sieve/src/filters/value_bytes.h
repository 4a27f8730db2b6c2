#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

struct _SFrame;
struct _SIE_Value;

namespace sieve_detail {

/// The bytes that hold a value's bits: from byte begin bit / 8 of the frame's data, its bit length
/// rounded up to whole bytes. A text read up to a delimiter spans the delimiter but counts only the
/// bytes before it: its bytes are those, as the view shows it. False when the value's bits are
/// reversed or those bytes are not all in the frame.
[[nodiscard]] bool ValueBytes(const _SFrame& frame, const _SIE_Value& value, std::span<const uint8_t>& out);

/// Room for the bytes of an unaligned value: small values stay in the object, larger ones take the
/// heap once per call.
class OctetScratch {
 public:
  /// n zeroed bytes, valid until the next call.
  uint8_t* Zeroed(size_t n);

 private:
  std::array<uint8_t, 64> m_small{};
  std::vector<uint8_t> m_large;
};

/// A value as octets: its bytes when it starts on a byte boundary and its bit length is a multiple
/// of 8; otherwise its bits copied to bit 0 of a zeroed buffer of the rounded-up byte count, so the
/// unused low bits of the last byte are 0. A delimited text is its own bytes, as for ValueBytes.
/// False as for ValueBytes.
[[nodiscard]] bool ValueOctets(const _SFrame& frame, const _SIE_Value& value, OctetScratch& scratch,
                               std::span<const uint8_t>& out);

/// Whether a comparison FLT_ALG_EQ to FLT_ALG_NE holds for an order result (<0, 0, >0) of the IE
/// value against a listed value; false for any other comparison.
bool OrderHolds(int32_t alg, int order);

}  // namespace sieve_detail
