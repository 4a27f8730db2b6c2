/*
 * Checks the text that CDecViewBuilder makes of a single decoded value, with no stack, session or
 * frame source behind it. Node, Named and Value build the catalogue node, its named values and the
 * value by hand; Format turns a byte range into bits, runs FormatMtMoColumnIeValue without a
 * decode result and guards the end of the output buffer. The tests go from names and numbers
 * through the byte forms to short buffers, missing arguments and a missing frame length, and end
 * with ConvertHexToBinChars on its own.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "presenter/decviewbuilder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The node starts zeroed, so it has no members until a test sets subMembers and subMemberCount
// together. The array stays the test's own and must outlive the calls that format with the node.
_CtiNodeInfo Node(uint8_t type) {
  _CtiNodeInfo n{};
  n.nodeType = type;
  n.id = 5;
  n.refTypeId = CTI_NO_ID;
  n.valueType = CTI_NO_VALUE_TYPE;
  return n;
}

// A named value is itself a node, of type 15, and hangs in the subMembers of the node whose
// numbers it names. The name is stored as a pointer with its const cast away, so it must be a
// string that outlives the node and is not written to.
_CtiNodeInfo Named(uint8_t valueType, uint32_t value, uint32_t to, const char* name) {
  _CtiNodeInfo n = Node(15);
  n.id = CTI_NO_ID;
  n.valueType = valueType;
  n.value = value;
  n.valueTo = to;
  n.comments = const_cast<char*>(name);
  return n;
}

// Both ends are inclusive: the first byte of a frame is bits 0 to 7, not 0 to 8.
_SIE_Value Value(uint32_t beginBit, uint32_t endBit, uint32_t number = 0) {
  _SIE_Value v{};
  v.begin_bit = beginBit;
  v.end_bit = endBit;
  v.value = number;
  v.kind = IE_KIND_BYTES;
  return v;
}

// The text of a value over whole bytes [first, first + count) of frame.
std::string Format(const _CtiNodeInfo& node, const Bytes& frame, uint32_t first, uint32_t count,
                   uint32_t number = 0, int size = 128) {
  // Bytes 2 to 5 (first 2, count 4) become bits 16 to 47. With first and count both 0 the
  // subtraction wraps to 4294967295, so in the tests of names and numbers the bit range means
  // nothing and only the number counts.
  _SIE_Value v = Value(8 * first, 8 * (first + count) - 1, number);
  std::vector<char> out(size_t(size) + 8, '#');
  CDecViewBuilder::FormatMtMoColumnIeValue(&node, &v, out.data(), size, frame.data(), unsigned(-1), nullptr,
                                           uint32_t(frame.size()));
  // Nothing is written past the buffer's size.
  for (size_t i = size_t(size); i < out.size(); ++i) EXPECT_EQ(out[i], '#');
  return std::string(out.data());
}

Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

TEST(IeValueFormat, NamedValuesSingleRangeAndDefault) {
  _CtiNodeInfo names[] = {Named(CTI_VALUE_SINGLE, 1, 0, "on"), Named(CTI_VALUE_SINGLE, 0, 0, "off"),
                          Named(CTI_VALUE_RANGE, 10, 20, "teen"),
                          Named(CTI_VALUE_DEFAULT, 0, 0, "first default"),
                          Named(CTI_VALUE_DEFAULT, 0, 0, "other")};
  _CtiNodeInfo u = Node(4);
  u.subMemberCount = 5;
  u.subMembers = names;
  const Bytes none;
  struct Case {
    uint32_t n;
    const char* text;
  } cases[] = {{1, "on"}, {0, "off"}, {10, "teen"}, {15, "teen"}, {20, "teen"}, {21, "other"}, {7, "other"}};
  // 10 and 20 show that both ends belong to the range. 21 lies one past it and 7 matches no entry,
  // so both fall to a default, and of the two defaults the later one is used.
  for (const Case& c : cases) EXPECT_EQ(Format(u, none, 0, 0, c.n), c.text) << c.n;

  // Without a default an unnamed number is shown as a number; a range is unsigned.
  _CtiNodeInfo ranged[] = {Named(CTI_VALUE_RANGE, 10, 0xFFFFFFF0u, "high")};
  _CtiNodeInfo s = Node(5);
  s.subMemberCount = 1;
  s.subMembers = ranged;
  // Type 5 is printed signed but matched unsigned: 0xFFFFFFFF lies above the range's end, so it
  // stays a number and prints as -1. Compared as signed, the range would run from 10 to -16 and
  // 0xFFFFFFF0 could not find its name.
  EXPECT_EQ(Format(s, none, 0, 0, 0xFFFFFFFFu), "-1");
  EXPECT_EQ(Format(s, none, 0, 0, 0xFFFFFFF0u), "high");
  EXPECT_EQ(Format(s, none, 0, 0, 9), "9");

  // Octet types take a name too, else show their bytes.
  _CtiNodeInfo o = Node(7);
  o.subMemberCount = 1;
  o.subMembers = ranged;
  const Bytes two{0xAB, 0x01};
  // The name is looked up by the value's number and not by its bytes, which are AB 01 in both
  // calls. 3 lies below the range's start of 10, so the bytes are shown instead.
  EXPECT_EQ(Format(o, two, 0, 2, 0xFFFFFFF0u), "high");
  EXPECT_EQ(Format(o, two, 0, 2, 3), "AB-01");
}

TEST(IeValueFormat, NumbersAndTypesWithoutText) {
  const Bytes none;
  EXPECT_EQ(Format(Node(4), none, 0, 0, 4294967295u), "4294967295");
  EXPECT_EQ(Format(Node(4), none, 0, 0, 0), "0");
  EXPECT_EQ(Format(Node(5), none, 0, 0, 0x80000000u), "-2147483648");
  const Bytes abc = Text("abc");
  // Three readable bytes and the number 7 are passed each time, so the empty text comes from the
  // type and not from missing input.
  for (uint8_t type : {0, 1, 2, 3, 9, 15, 18, 20, 21, 255})
    EXPECT_EQ(Format(Node(type), abc, 0, 3, 7), "") << int(type);
}

TEST(IeValueFormat, ByteForms) {
  const Bytes six{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  const Bytes address{192, 168, 0, 1};
  const Bytes seventeen(17, 0xAA);
  // Sixteen bytes still print in type 12. Seventeen give "..." alone in types 7, 11 and 12,
  // although their 50 characters would fit the 128 byte buffer.
  const Bytes sixteen(16, 0x0F);
  struct Case {
    const char* what;
    uint8_t type;
    Bytes frame;
    uint32_t first, count;
    std::string text;
    // Type 6 takes its length from this number: "abc\r\n" covers five bytes, but the number 3 ends
    // the text before the delimiter.
    int64_t number = -1;  // the value's byte count; -1: count
  } cases[] = {
      {"hex octets", 12, six, 0, 6, "00-1A-2B-3C-4D-5E"},
      {"octets", 7, {0x0A, 0x1B, 0x2C}, 0, 3, "0A-1B-2C"},
      {"bit octets", 8, {0x0A, 0x1B}, 0, 2, "0A-1B"},
      {"hex over 17 bytes", 12, seventeen, 0, 17, "..."},
      {"octets over 17 bytes", 7, seventeen, 0, 17, "..."},
      {"dotted hex over 17 bytes", 11, seventeen, 0, 17, "..."},
      {"hex over 16 bytes", 12, sixteen, 0, 16, "0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F-0F"},
      {"dotted decimal", 10, address, 0, 4, "192.168.0.1"},
      {"dotted hex", 11, {0x0A, 0x1B}, 0, 2, "0A.1B"},
      {"dashed decimal", 13, {10, 27}, 0, 2, "10-27"},
      {"characters", 16, Text("abc"), 0, 3, "abc"},
      {"text", 6, Text("abc"), 0, 3, "abc"},
      {"text stops at a NUL", 6, Bytes{'a', 0, 'b'}, 0, 3, "a"},
      {"text without the delimiter it was read up to", 6, Text("abc\r\n"), 0, 5, "abc", 3},
      {"empty text before its delimiter", 6, Text("\r\n"), 0, 2, "", 0},
      {"value inside the frame", 10, {9, 9, 10, 0, 0, 1, 9}, 2, 4, "10.0.0.1"},
      {"value cut at the frame's end", 10, address, 2, 4, "0.1"},
      {"value beyond the frame", 12, address, 9, 2, ""},
      {"labels", 17, Bytes{2, 'a', 'b', 2, 'c', 'd'}, 0, 6, "ab.cd"},
      {"empty last label", 17, Bytes{2, 'a', 'b', 0}, 0, 4, "ab."},
      {"label longer than the value", 17, Bytes{2, 'a', 'b', 9, 'c', 'd'}, 0, 6, "ab.cd"},
      {"digits", 14, {0x21, 0x43, 0xF5}, 0, 3, "12345"},
      {"digits ending in a full byte", 14, {0x21, 0x43}, 0, 2, "1234"},
      {"digits of one byte", 14, {0x98}, 0, 1, "89"},
      {"digits with nibbles above 9", 14, {0xBA}, 0, 1, "1011"},
  };
  // Type 14 reads the low nibble of a byte first: 21 43 F5 gives 1, 2, 3, 4, 5, and the closing F
  // is dropped. Nibbles above 9 print as decimal numbers, so BA becomes 10 and then 11, "1011".
  for (const Case& c : cases)
    EXPECT_EQ(Format(Node(c.type), c.frame, c.first, c.count, uint32_t(c.number < 0 ? c.count : c.number)),
              c.text)
        << c.what;
}

TEST(IeValueFormat, DigitsOfUnalignedValues) {
  // A value from bit 4 of byte 0 to bit 3 of byte 2: low nibble of byte 0, byte 1, low nibble of
  // byte 2.
  const Bytes frame{0x21, 0x43, 0x65};
  _CtiNodeInfo digits = Node(14);
  _SIE_Value v = Value(4, 19);
  char out[64];
  CDecViewBuilder::FormatMtMoColumnIeValue(&digits, &v, out, sizeof out, frame.data(), unsigned(-1), nullptr,
                                           3);
  // Byte 0 gives 1, byte 1 gives 3 and then 4, byte 2 gives 5. The nibbles 2 and 6 share bytes
  // with the value but lie outside its bits.
  EXPECT_STREQ(out, "1345");
}

TEST(IeValueFormat, PiecesStopTenCharactersBeforeTheBufferEnds) {
  const Bytes ten(10, 255);
  // The text before the dots stays shorter than the size minus 10. Here the limit is 22: five
  // pieces take 19 characters, a sixth would make 23. With size 20 three hex pieces take 8 of 10,
  // and with size 13 one takes 2 of 3.
  EXPECT_EQ(Format(Node(13), ten, 0, 10, 0, 32), "255-255-255-255-255...");
  const Bytes six{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(Format(Node(12), six, 0, 6, 0, 20), "00-1A-2B...");
  EXPECT_EQ(Format(Node(12), six, 0, 6, 0, 13), "00...");
  // A buffer too small for the ellipsis takes what fits.
  EXPECT_EQ(Format(Node(12), six, 0, 6, 0, 3), "..");
  const Bytes letters = Text("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(Format(Node(16), letters, 0, 26, 0, 16), "abcde...");
  // Text is copied as far as it fits.
  EXPECT_EQ(Format(Node(6), letters, 0, 26, 26, 5), "abcd");
  // A name that does not fit is cut too.
  _CtiNodeInfo names[] = {Named(CTI_VALUE_SINGLE, 1, 0, "a long name")};
  _CtiNodeInfo u = Node(4);
  u.subMemberCount = 1;
  u.subMembers = names;
  EXPECT_EQ(Format(u, Bytes{}, 0, 0, 1, 7), "a long");
  // Numbers are cut without dots, so the result reads like a whole number. The longest one,
  // -2147483648, needs 12 bytes with its NUL.
  EXPECT_EQ(Format(Node(4), Bytes{}, 0, 0, 1234567, 4), "123");
}

TEST(IeValueFormat, NullArguments) {
  char out[16] = "untouched";
  _CtiNodeInfo node = Node(4);
  // A null value leaves the buffer as it was, while a null node empties it, so a caller that may
  // pass a null value has to set the text beforehand.
  CDecViewBuilder::FormatMtMoColumnIeValue(&node, nullptr, out, sizeof out, nullptr, unsigned(-1), nullptr);
  EXPECT_STREQ(out, "untouched");
  _SIE_Value v = Value(0, 7, 3);
  CDecViewBuilder::FormatMtMoColumnIeValue(nullptr, &v, out, sizeof out, nullptr, unsigned(-1), nullptr);
  EXPECT_STREQ(out, "");
  // No frame bytes: byte forms are empty, numbers are shown.
  _CtiNodeInfo hex = Node(12);
  CDecViewBuilder::FormatMtMoColumnIeValue(&hex, &v, out, sizeof out, nullptr, unsigned(-1), nullptr);
  EXPECT_STREQ(out, "");
  CDecViewBuilder::FormatMtMoColumnIeValue(&node, &v, out, sizeof out, nullptr, unsigned(-1), nullptr);
  EXPECT_STREQ(out, "3");
  // A value whose end lies before its begin has no bytes.
  _SIE_Value backwards = Value(16, 7);
  const Bytes frame{1, 2, 3};
  CDecViewBuilder::FormatMtMoColumnIeValue(&hex, &backwards, out, sizeof out, frame.data(), unsigned(-1),
                                           nullptr, 3);
  EXPECT_STREQ(out, "");
  // Size 0 writes nothing.
  char one[1] = {'x'};
  // Not even the terminating NUL is written, so the buffer is no string after such a call.
  CDecViewBuilder::FormatMtMoColumnIeValue(&node, &v, one, 0, nullptr, unsigned(-1), nullptr);
  EXPECT_EQ(one[0], 'x');
}

TEST(IeValueFormat, WithoutAFrameLengthOnlyTheValuesOwnBytesAreRead) {
  // The labels claim more bytes than the value has: reading stops at the value's last byte.
  Bytes frame{2, 'a', 'b', 200};
  _CtiNodeInfo labels = Node(17);
  _SIE_Value v = Value(0, 31);
  char out[64];
  // The length 2 copies "ab" and a dot follows; 200 then finds no byte left before bit 31, so the
  // text ends with the dot.
  CDecViewBuilder::FormatMtMoColumnIeValue(&labels, &v, out, sizeof out, frame.data(), unsigned(-1), nullptr);
  EXPECT_STREQ(out, "ab.");
  // A domain name whose label runs past the value's end is an error, not a read beyond it.
  _CtiNodeInfo name = Node(19);
  Bytes dns{3, 'a', 'b'};
  _SIE_Value n = Value(0, 23);
  CDecViewBuilder::FormatMtMoColumnIeValue(&name, &n, out, sizeof out, dns.data(), unsigned(-1), nullptr);
  EXPECT_STREQ(out, "DNS name error...");
}

TEST(IeValueFormat, ConvertHexToBinChars) {
  struct Case {
    char hex;
    const char* bits;
  } cases[] = {{'0', "0000"}, {'1', "0001"}, {'5', "0101"}, {'9', "1001"}, {'a', "1010"},
               {'A', "1010"}, {'c', "1100"}, {'F', "1111"}, {'f', "1111"}};
  for (const Case& c : cases) {
    char out[5] = "....";
    CDecViewBuilder::ConvertHexToBinChars(c.hex, out);
    EXPECT_STREQ(out, c.bits) << c.hex;
  }
  // The dots set beforehand come back unchanged: a character that is no hex digit writes nothing,
  // so the caller's buffer keeps its old content.
  for (char c : {'g', 'G', ' ', '\0', 'x', '-'}) {
    char out[5] = "....";
    CDecViewBuilder::ConvertHexToBinChars(c, out);
    EXPECT_STREQ(out, "....") << int(c);
  }
}

}  // namespace
