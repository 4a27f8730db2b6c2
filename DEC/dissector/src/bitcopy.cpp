/*
 * Copies runs of bits between byte buffers at arbitrary bit positions, bit 0 being 0x80 of byte 0.
 * The three C entry points differ in which side has a bit position; they share one copy routine
 * and move the positions they are given past the run, so successive calls continue where the last
 * ended. Destination bits outside the run keep their values.
 */
#include "dissector/bitcopy.h"

#include <cstdint>
#include <cstring>

namespace {

// Copies n bits MSB-first. Each step fills as much of one destination byte as the run allows and
// takes those bits from at most two source bytes, touching no source byte past the run.
void CopyBits(unsigned char* dst, uint64_t dpos, const unsigned char* src, uint64_t spos, uint64_t n) {
  if (n == 0) return;
  if ((dpos & 7) == 0 && (spos & 7) == 0) {
    uint64_t whole = n >> 3;
    std::memmove(dst + (dpos >> 3), src + (spos >> 3), whole);
    unsigned rest = unsigned(n & 7);
    if (rest) {
      // Covers the top rest bits: for rest 3, 0xFF00 >> 3 is 0x1FE0, cut to 0xE0, so the low five
      // destination bits stay.
      unsigned char mask = static_cast<unsigned char>(0xFF00u >> rest);
      unsigned char& d = dst[(dpos >> 3) + whole];
      d = static_cast<unsigned char>((d & ~mask) | (src[(spos >> 3) + whole] & mask));
    }
    return;
  }
  while (n > 0) {
    unsigned dbit = unsigned(dpos & 7);
    unsigned take = 8 - dbit;
    if (take > n) take = unsigned(n);
    uint64_t sbyte = spos >> 3;
    unsigned sbit = unsigned(spos & 7);
    unsigned window = unsigned(src[sbyte]) << 8;
    // The second byte is read only when this step crosses into it. With sbit 6 and take 5, the
    // shift by 5 below leaves two bits of the first byte above three of the second.
    if (sbit + take > 8) window |= src[sbyte + 1];
    unsigned bits = (window >> (16 - sbit - take)) & ((1u << take) - 1);
    unsigned shift = 8 - dbit - take;
    unsigned char mask = static_cast<unsigned char>(((1u << take) - 1) << shift);
    unsigned char& d = dst[dpos >> 3];
    d = static_cast<unsigned char>((d & ~mask) | (bits << shift));
    dpos += take;
    spos += take;
    n -= take;
  }
}

}  // namespace

extern "C" {

int CopyBitsSrcOffsetNToN(unsigned char* dst, const unsigned char* src, unsigned* srcBitPos,
                          unsigned bitCount) {
  CopyBits(dst, 0, src, *srcBitPos, bitCount);
  *srcBitPos += bitCount;
  return 0;
}

int CopyBitsDstOffsetNToN(unsigned char* dst, unsigned* dstBitPos, const unsigned char* src,
                          unsigned bitCount) {
  CopyBits(dst, *dstBitPos, src, 0, bitCount);
  *dstBitPos += bitCount;
  return 0;
}

int CopyBitsNToN(unsigned char* dst, unsigned* dstBitPos, const unsigned char* src, unsigned* srcBitPos,
                 unsigned bitCount) {
  if (*dstBitPos == 0 && *srcBitPos != 0) {
    // The helper advances only the source position, so the destination position is moved here.
    CopyBitsSrcOffsetNToN(dst, src, srcBitPos, bitCount);
    *dstBitPos += bitCount;
    return 0;
  }
  if (*srcBitPos == 0 && *dstBitPos != 0) {
    CopyBitsDstOffsetNToN(dst, dstBitPos, src, bitCount);
    *srcBitPos += bitCount;
    return 0;
  }
  CopyBits(dst, *dstBitPos, src, *srcBitPos, bitCount);
  *dstBitPos += bitCount;
  *srcBitPos += bitCount;
  return 0;
}
}
