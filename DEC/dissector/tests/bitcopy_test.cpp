#include "dissector/bitcopy.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "bitreader.h"

namespace {

// Bit k of a buffer, MSB first: bit 0 is 0x80 of byte 0.
int RefBit(const std::vector<uint8_t>& b, uint64_t k) { return (b[k / 8] >> (7 - k % 8)) & 1; }
void RefSetBit(std::vector<uint8_t>& b, uint64_t k, int v) {
  uint8_t mask = uint8_t(0x80 >> (k % 8));
  b[k / 8] = uint8_t(v ? (b[k / 8] | mask) : (b[k / 8] & ~mask));
}

std::vector<uint8_t> RandomBytes(std::mt19937& rng, size_t n) {
  std::vector<uint8_t> v(n);
  for (auto& x : v) x = uint8_t(rng());
  return v;
}

TEST(CopyBits, DocumentedExamples) {
  {
    const uint8_t src[] = {0xAB, 0xCD, 0xEF};
    uint8_t dst[] = {0x00, 0x00};
    unsigned dpos = 0, spos = 4;
    EXPECT_EQ(CopyBitsNToN(dst, &dpos, src, &spos, 12), 0);
    EXPECT_EQ(dst[0], 0xBC);
    EXPECT_EQ(dst[1], 0xD0);
    EXPECT_EQ(dpos, 12u);
    EXPECT_EQ(spos, 16u);
  }
  {
    const uint8_t src[] = {0xE0};
    uint8_t dst[] = {0x00};
    unsigned dpos = 5, spos = 0;
    CopyBitsNToN(dst, &dpos, src, &spos, 3);
    EXPECT_EQ(dst[0], 0x07);
    EXPECT_EQ(dpos, 8u);
    EXPECT_EQ(spos, 3u);
  }
  {
    // Both positions 0: whole bytes, then the high bits of the last byte; the rest is kept.
    const uint8_t src[] = {0x12, 0xFF};
    uint8_t dst[] = {0x00, 0x0F};
    unsigned dpos = 0, spos = 0;
    CopyBitsNToN(dst, &dpos, src, &spos, 11);
    EXPECT_EQ(dst[0], 0x12);
    EXPECT_EQ(dst[1], 0xEF);
  }
}

// Every form of the copy against a bit-by-bit reference, over random buffers, offsets and
// lengths (the zero-offset forms included through offsets drawn as 0 often).
TEST(CopyBits, MatchesPerBitReference) {
  std::mt19937 rng(1234);
  for (int round = 0; round < 20000; ++round) {
    auto src = RandomBytes(rng, 24);
    auto dst = RandomBytes(rng, 24);
    unsigned spos = rng() % 4 == 0 ? 0 : rng() % 64;
    unsigned dpos = rng() % 4 == 0 ? 0 : rng() % 64;
    unsigned n = rng() % 129;
    auto expect = dst;
    for (unsigned i = 0; i < n; ++i) RefSetBit(expect, dpos + i, RefBit(src, spos + i));

    int form = int(rng() % 3);
    auto got = dst;
    unsigned s = spos, d = dpos;
    if (form == 0) {
      CopyBitsNToN(got.data(), &d, src.data(), &s, n);
      EXPECT_EQ(s, spos + n);
      EXPECT_EQ(d, dpos + n);
    } else if (form == 1) {
      expect = dst;
      for (unsigned i = 0; i < n; ++i) RefSetBit(expect, i, RefBit(src, spos + i));
      CopyBitsSrcOffsetNToN(got.data(), src.data(), &s, n);
      EXPECT_EQ(s, spos + n);
    } else {
      expect = dst;
      for (unsigned i = 0; i < n; ++i) RefSetBit(expect, dpos + i, RefBit(src, i));
      CopyBitsDstOffsetNToN(got.data(), &d, src.data(), n);
      EXPECT_EQ(d, dpos + n);
    }
    ASSERT_EQ(got, expect) << "form " << form << " spos " << spos << " dpos " << dpos << " n " << n;
  }
}

// The machine's bit readers against a per-bit reference, including reads that end at the very
// last byte of the buffer (the short path that must not load past it).
TEST(BitReader, MatchesPerBitReference) {
  std::mt19937 rng(99);
  for (int round = 0; round < 50000; ++round) {
    size_t size = 1 + rng() % 12;
    auto bytes = RandomBytes(rng, size);
    unsigned n = rng() % 33;
    if (n > size * 8) n = unsigned(size * 8);
    uint64_t pos = rng() % (size * 8 - n + 1);
    uint32_t msb = 0;
    for (unsigned i = 0; i < n; ++i) msb = (msb << 1) | uint32_t(RefBit(bytes, pos + i));
    // LSB form: a little-endian integer of the bytes from pos / 8, shifted right by pos % 8.
    uint64_t lsb = 0;
    for (unsigned i = 0; i < n; ++i) {
      uint64_t k = pos + i;  // little-endian bit k: bit k % 8 (value 1 << (k % 8)) of byte k / 8
      lsb |= uint64_t((bytes[k / 8] >> (k % 8)) & 1) << i;
    }
    std::vector<uint8_t> exact(bytes);  // a buffer of exactly `size` bytes, for ASan to guard
    ASSERT_EQ(bitreader::ReadMsb(exact.data(), size, pos, n), msb) << pos << " " << n;
    ASSERT_EQ(bitreader::ReadLsb(exact.data(), size, pos, n), uint32_t(lsb)) << pos << " " << n;
  }
}

TEST(BitReader, ByteOrders) {
  const uint8_t b[] = {0x12, 0x34};
  EXPECT_EQ(bitreader::ReadMsb(b, 2, 0, 16), 0x1234u);
  EXPECT_EQ(bitreader::ReadLsb(b, 2, 0, 16), 0x3412u);
  EXPECT_EQ(bitreader::ReadMsb(b, 2, 4, 8), 0x23u);
  EXPECT_EQ(bitreader::ReadMsb(b, 2, 0, 3), 0x0u);
}

}  // namespace
