/*
 * Checks readers and writers that move a position through a byte range, and the bit helpers used
 * on byte arrays. Multi-byte values go in and out with the lowest byte first, and successive calls
 * continue where the last successful one ended. The cursor and the span writer report a lack of
 * room through their bool result, while the vector writer grows its vector and can patch bytes it
 * has already written.
 */
#include "platform/byte_cursor.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "platform/byte_writer.h"
#include "platform/presence_bits.h"

namespace {

using byteorder::ByteCursor;
using byteorder::ByteWriter;
using byteorder::SpanWriter;

TEST(ByteCursor, ReadsLittleEndianFieldsInOrder) {
  const std::vector<uint8_t> bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,
                                   0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12, 0xAA};
  // The && chain fixes the order of the reads: offsets 0, 1-2, 3-6 and 7-14 give the integers,
  // Skip passes 15 and Bytes covers 16-17. That leaves the cursor at 18 of 19 bytes, with 0xAA
  // unread.
  ByteCursor cur(bytes);
  uint8_t u8;
  uint16_t u16;
  uint32_t u32;
  uint64_t u64;
  const uint8_t* p;
  ASSERT_TRUE(cur.U8(u8) && cur.U16(u16) && cur.U32(u32) && cur.U64(u64) && cur.Skip(1) && cur.Bytes(2, p));
  EXPECT_EQ(u8, 0x01);
  EXPECT_EQ(u16, 0x0302);
  EXPECT_EQ(u32, 0x07060504u);
  EXPECT_EQ(u64, 0x0F0E0D0C0B0A0908ull);
  // Bytes hands out a pointer into the source vector, so the vector must outlive it.
  EXPECT_EQ(p, bytes.data() + 16);
  EXPECT_EQ(cur.Position(), 18u);
  EXPECT_EQ(cur.Remaining(), 1u);
}

// A read that does not fit fails and leaves the cursor and the output untouched, whatever its size.
TEST(ByteCursor, ShortReadFailsWithoutMoving) {
  const std::vector<uint8_t> bytes{0x11, 0x22, 0x33};
  struct Case {
    const char* what;
    size_t skipFirst;  // bytes passed before the read
    // Returns true when the read succeeded or changed its output, so false is the pass result. The
    // outputs start at 7 or null to make a stray write visible.
    bool (*read)(ByteCursor&);
  };
  const Case cases[] = {
      {"u8 at the end", 3,
       [](ByteCursor& c) {
         uint8_t v = 7;
         return c.U8(v) || v != 7;
       }},
      {"u16 with one byte left", 2,
       [](ByteCursor& c) {
         uint16_t v = 7;
         return c.U16(v) || v != 7;
       }},
      {"u32 with three bytes left", 0,
       [](ByteCursor& c) {
         uint32_t v = 7;
         return c.U32(v) || v != 7;
       }},
      {"u64 with three bytes left", 0,
       [](ByteCursor& c) {
         uint64_t v = 7;
         return c.U64(v) || v != 7;
       }},
      {"bytes past the end", 1,
       [](ByteCursor& c) {
         const uint8_t* p = nullptr;
         return c.Bytes(3, p) || p != nullptr;
       }},
      {"skip past the end", 1, [](ByteCursor& c) { return c.Skip(3); }},
      {"a huge count", 1, [](ByteCursor& c) { return c.Skip(SIZE_MAX); }},
  };
  // Skip(SIZE_MAX) at position 1 is the wrapping case: 1 + SIZE_MAX is 0, which a test of position
  // plus count against the size would accept.
  for (const Case& c : cases) {
    ByteCursor cur(bytes);
    ASSERT_TRUE(cur.Skip(c.skipFirst)) << c.what;
    EXPECT_FALSE(c.read(cur)) << c.what;
    EXPECT_EQ(cur.Position(), c.skipFirst) << c.what;
  }
}

TEST(ByteWriter, AppendsAndPatches) {
  std::vector<uint8_t> out{0xEE};
  ByteWriter w(out);
  w.U8(0x01);
  // Remembers where the 16-bit placeholder starts, so that it can be filled in after the later
  // fields are appended.
  const size_t lengthAt = w.Position();
  w.U16(0);
  w.U32(0x05040302);
  w.U64(0x0D0C0B0A09080706ull);
  w.Bytes("\x0E\x0F", 2);
  w.Zeros(2);
  w.PatchU16(lengthAt, 0xBBAA);
  // Patch offsets count from the start of the vector, including the 0xEE that was there before the
  // writer. These four bytes also cover the 16-bit field patched just before.
  w.PatchU32(0, 0x44332211);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                       0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x00, 0x00}));
}

// The writer over a fixed range writes what fits and refuses, writing nothing, what does not.
TEST(SpanWriter, WritesWhatFitsAndRefusesTheRest) {
  std::array<uint8_t, 7> out{};
  SpanWriter w(out);
  EXPECT_TRUE(w.U8(0x01));
  EXPECT_TRUE(w.U32(0x05040302));
  // Five of seven bytes are used, so four, eight and three more are refused, yet the two-byte
  // write below still fits.
  EXPECT_FALSE(w.U32(0xFFFFFFFF));
  EXPECT_FALSE(w.U64(~0ull));
  EXPECT_FALSE(w.Bytes("\xFF\xFF\xFF", 3));
  EXPECT_EQ(w.Position(), 5u);
  EXPECT_TRUE(w.U16(0x0706));
  EXPECT_FALSE(w.U8(0xFF));
  // An empty write succeeds even with a null source and a full range.
  EXPECT_TRUE(w.Bytes(nullptr, 0));
  EXPECT_EQ(w.Remaining(), 0u);
  EXPECT_EQ(out, (std::array<uint8_t, 7>{0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07}));
}

TEST(PresenceBits, LayoutSizesAndBitOperations) {
  // The expected sizes follow n / 8 + 1, and n / 64 + 1 words of eight bytes for the padded form,
  // so 8 and 64 already start a new unit.
  EXPECT_EQ(presence::Bytes(0), 1u);
  EXPECT_EQ(presence::Bytes(7), 1u);
  EXPECT_EQ(presence::Bytes(8), 2u);
  EXPECT_EQ(presence::WordPaddedBytes(0), 8u);
  EXPECT_EQ(presence::WordPaddedBytes(63), 8u);
  EXPECT_EQ(presence::WordPaddedBytes(64), 16u);

  std::array<uint8_t, 3> bits{};
  presence::Set(bits.data(), 0);
  presence::Set(bits.data(), 9);
  presence::Set(bits.data(), 23);
  // Bit n lies in byte n / 8 under the mask 1 << (n % 8): bit 9 is 0x02 in byte 1, and bit 23 is
  // 0x80 in byte 2.
  EXPECT_EQ(bits, (std::array<uint8_t, 3>{0x01, 0x02, 0x80}));
  presence::Clear(bits.data(), 9);
  EXPECT_EQ(bits[1], 0x00);
  EXPECT_TRUE(presence::Test(bits.data(), 23));
  EXPECT_FALSE(presence::Test(bits.data(), 22));
}

}  // namespace
