/*
 * Writes integers at odd and even offsets of one buffer and reads them back in both byte orders,
 * so that a swapped or misplaced byte shows up.
 */
#include "platform/byteorder.h"

#include <gtest/gtest.h>

#include <array>

namespace {

TEST(ByteOrder, ReadsAndWritesBothOrdersAtUnalignedOffsets) {
  std::array<uint8_t, 11> buf{};
  byteorder::WriteLE64(buf.data() + 1, 0x0102030405060708ull);
  EXPECT_EQ(buf[1], 0x08);
  EXPECT_EQ(buf[8], 0x01);
  EXPECT_EQ(byteorder::ReadLE64(buf.data() + 1), 0x0102030405060708ull);
  EXPECT_EQ(byteorder::ReadBE64(buf.data() + 1), 0x0807060504030201ull);

  // Overwrites bytes 3 to 6 of the 64-bit value, which has been checked by then.
  byteorder::WriteBE32(buf.data() + 3, 0xA1B2C3D4u);
  EXPECT_EQ(buf[3], 0xA1);
  EXPECT_EQ(byteorder::ReadBE32(buf.data() + 3), 0xA1B2C3D4u);
  EXPECT_EQ(byteorder::ReadLE32(buf.data() + 3), 0xD4C3B2A1u);

  byteorder::WriteLE16(buf.data() + 9, 0xBEEF);
  EXPECT_EQ(byteorder::ReadLE16(buf.data() + 9), 0xBEEF);
  EXPECT_EQ(byteorder::ReadBE16(buf.data() + 9), 0xEFBE);
  byteorder::WriteBE16(buf.data(), 0x1234);
  EXPECT_EQ(buf[0], 0x12);
  // This value holds on a little-endian host, where network order swaps the two bytes.
  EXPECT_EQ(byteorder::HostToNet16(0x1234), 0x3412);
  EXPECT_EQ(byteorder::NetToHost32(byteorder::HostToNet32(0xDEADBEEF)), 0xDEADBEEFu);
}

}  // namespace
