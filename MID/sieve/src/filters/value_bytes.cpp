#include "filters/value_bytes.h"

#include <cstring>

#include "Nucleus/frame.h"
#include "dissector/bitcopy.h"
#include "dissector/decres.h"
#include "sieve/filter.h"

namespace sieve_detail {

namespace {

// The bit length of a value; -1 when its end lies before its begin (a value of no bits ends one
// bit before it begins).
int64_t BitLength(const _SIE_Value& v) { return int64_t(v.end_bit) - int64_t(v.begin_bit) + 1; }

// The bytes of a value without the delimiter a text was read up to: a byte-string value counts
// the text alone, while its bits run on over the delimiter.
std::span<const uint8_t> OwnBytes(const _SIE_Value& v, std::span<const uint8_t> bytes) {
  return v.kind == IE_KIND_BYTES && v.value < bytes.size() ? bytes.first(v.value) : bytes;
}

}  // namespace

bool ValueBytes(const _SFrame& frame, const _SIE_Value& value, std::span<const uint8_t>& out) {
  const int64_t bits = BitLength(value);
  if (bits < 0) return false;
  const uint64_t first = value.begin_bit / 8;
  const uint64_t count = (uint64_t(bits) + 7) / 8;
  if (first + count > frame.dataLength) return false;
  out = OwnBytes(value, std::span<const uint8_t>(frame.Data() + first, count));
  return true;
}

uint8_t* OctetScratch::Zeroed(size_t n) {
  if (n <= m_small.size()) {
    std::memset(m_small.data(), 0, n);
    return m_small.data();
  }
  m_large.assign(n, 0);
  return m_large.data();
}

bool ValueOctets(const _SFrame& frame, const _SIE_Value& value, OctetScratch& scratch,
                 std::span<const uint8_t>& out) {
  const int64_t bits = BitLength(value);
  if (bits < 0) return false;
  if (value.begin_bit % 8 == 0 && bits % 8 == 0) return ValueBytes(frame, value, out);
  // Every byte the bits touch must be in the frame before they are copied.
  if (value.end_bit / 8 >= frame.dataLength) return false;
  const size_t count = size_t((bits + 7) / 8);
  uint8_t* buffer = scratch.Zeroed(count);
  unsigned dst = 0;
  unsigned src = value.begin_bit;
  CopyBitsNToN(buffer, &dst, frame.Data(), &src, unsigned(bits));
  out = OwnBytes(value, std::span<const uint8_t>(buffer, count));
  return true;
}

bool OrderHolds(int32_t alg, int order) {
  switch (alg) {
    case FLT_ALG_EQ:
      return order == 0;
    case FLT_ALG_GT:
      return order > 0;
    case FLT_ALG_GE:
      return order >= 0;
    case FLT_ALG_LT:
      return order < 0;
    case FLT_ALG_LE:
      return order <= 0;
    case FLT_ALG_NE:
      return order != 0;
    default:
      return false;
  }
}

}  // namespace sieve_detail
