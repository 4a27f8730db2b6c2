/*
 * Fills a frame header through its fields and compares the raw memory, so that a moved, resized or
 * padded field shows as a wrong byte, and checks the size arithmetic with and without data.
 */
#include "Nucleus/frame.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

namespace {

TEST(FrameHeader, FieldsLieAtTheirByteOffsetsLittleEndian) {
  // 40 header bytes plus 4 of data; the zero fill gives the reserved bytes, which are not set
  // below, their expected value.
  std::array<uint8_t, 44> record{};
  auto* frame = reinterpret_cast<_SFrame*>(record.data());
  // Gives 10: the 4 data bytes plus 6, as many as kind and dataLength take together.
  frame->length = _SFrame::LengthFor(4);
  frame->portId = 0x0203;
  frame->frameNo = 0x0102030405060708ull;
  frame->seconds = 0x11223344;
  // 999999 is 0x000F423F, stored low byte first as 3F 42 0F 00.
  frame->microseconds = 999999;
  frame->stackIndex = 5;
  frame->firstProtocolId = 0xA1B2;
  frame->kind = FRAME_KIND_PACKET;
  frame->dataLength = 4;
  std::memcpy(frame->Data(), "\xDE\xAD\xBE\xEF", 4);

  const std::array<uint8_t, 44> expected = {10,   0,    0,    0,                 // length
                                            3,    2,                             // port id
                                            8,    7,    6,    5,    4, 3, 2, 1,  // frame number
                                            0x44, 0x33, 0x22, 0x11,              // seconds
                                            0x3F, 0x42, 0x0F, 0,                 // microseconds
                                            5,    0,                             // stack index
                                            0xB2, 0xA1,                          // first protocol id
                                            0,    0,    0,    0,    0, 0, 0, 0,  // reserved
                                            0xFF, 0xFF,                          // kind
                                            4,    0,    0,    0,                 // data length
                                            0xDE, 0xAD, 0xBE, 0xEF};
  EXPECT_EQ(record, expected);
  EXPECT_EQ(frame->RecordSize(), 44u);
}

TEST(FrameHeader, EmptyFrameOccupiesOnlyItsHeader) {
  _SFrame frame{};
  // Without data the length is not zero, as it still counts the 6 bytes.
  frame.length = _SFrame::LengthFor(0);
  EXPECT_EQ(frame.RecordSize(), sizeof(_SFrame));
}

}  // namespace
