/*
 * Checks a single CAppRecordColumn: the text made from each type, the raw bytes and lengths, and
 * who owns the memory behind a value. A column either keeps its own copy of a text or byte array,
 * set through copyData, or borrows memory that belongs to someone else. Many tests set one value
 * after another on the same column, because what matters is what the earlier value leaves behind.
 * The SetNumber, SetTime, SetText and SetBytes helpers do the packing, and Text turns a column
 * into a string.
 */
#include "recordstore/recordcolumn.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "record_rows.h"

namespace {

using namespace record_rows;

// The buffer is filled with 'x', so the end of the string has to come from the NUL that
// FormatColumnValues writes. The size must be at least 1.
std::string Text(const CAppRecordColumn& c, int size = 256) {
  std::vector<char> out(size_t(size), 'x');
  CAppRecordColumn::FormatColumnValues(&c, out.data(), size);
  return out.data();
}

// Every type's text; time stamps are local time, and the test main pins TZ=UTC.
TEST(RecordColumnText, EachTypeAsTheTablesShowIt) {
  // Signed numbers are shown as unsigned ones, the 16-bit ones after widening to 32 bits: 0xFFFF
  // becomes 4294967295. Durations leave out leading units that are zero and do not pad the others,
  // so 3725 s reads 1:2:5 and 65 s reads 1:5, while microseconds take six digits.
  struct Case {
    const char* what;
    void (*set)(CAppRecordColumn&);
    const char* text;
  };
  const Case cases[] = {
      {"character", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_CHAR, 'Q'); }, "Q"},
      {"int16 -1 sign-extended", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_INT16, 0xFFFF); },
       "4294967295"},
      {"uint16", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_UINT16, 65535); }, "65535"},
      {"int32 -1", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_INT32, 0xFFFFFFFF); },
       "4294967295"},
      {"uint32", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_UINT32, 123456); }, "123456"},
      {"int64 as unsigned", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_INT64, ~0ull); },
       "18446744073709551615"},
      {"uint64", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_UINT64, 1ull << 40); },
       "1099511627776"},
      {"time stamp at the epoch", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_TIMESTAMP, 0, 12); },
       "1970-01-01,00:00:00,000012"},
      {"time stamp", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_TIMESTAMP, 1700000000, 999999); },
       "2023-11-14,22:13:20,999999"},
      {"double", [](CAppRecordColumn& c) { SetDouble(c, 2.5); }, "2.500000"},
      {"text", [](CAppRecordColumn& c) { SetText(c, "abc"); }, "abc"},
      {"no text", [](CAppRecordColumn& c) { SetText(c, nullptr); }, ""},
      {"byte array",
       [](CAppRecordColumn& c) {
         // Bytes are joined as decimal numbers without separators or padding: 1, 2 and 255 give
         // 12255.
         SetBytes(c, APP_RECORD_DATA_BYTES, {1, 2, 255});
       },
       "12255"},
      {"ipv4", [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_IPV4, 0xC0A80001); }, "192.168.0.1"},
      {"16-byte value",
       [](CAppRecordColumn& c) {
         // Formatted like a byte array, not as an IPv6 address: 32, 1, 13 and 184, then eleven
         // zeros and a 1.
         SetBytes(c, APP_RECORD_DATA_IPV6, {32, 1, 13, 184, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
       },
       "32113184000000000001"},
      {"blob is empty",
       [](CAppRecordColumn& c) {
         SetBytes(c, APP_RECORD_DATA_BLOB, {1, 2, 3});
       },
       ""},
      {"duration with hours", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_DURATION, 3725, 5); },
       "1:2:5.000005"},
      {"duration with minutes", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_DURATION, 65, 0); },
       "1:5.000000"},
      {"duration with seconds", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_DURATION, 7, 1); },
       "7.000001"},
      {"duration below a second", [](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_DURATION, 0, 250); },
       "0.000250"},
      {"unknown type", [](CAppRecordColumn& c) { SetNumber(c, _eAppRecordDataType(16), 5); }, ""},
      {"never set", [](CAppRecordColumn&) {}, ""},
  };
  for (const Case& k : cases) {
    // A new column for each case, so no value carries over and the last case really sees a column
    // that was never set.
    CAppRecordColumn c;
    k.set(c);
    EXPECT_EQ(Text(c), k.text) << k.what;
  }
}

TEST(RecordColumnText, IsCutToTheBufferWithItsNul) {
  CAppRecordColumn c;
  SetText(c, "abcdef");
  // The size includes the NUL: 4 leaves room for three characters and 1 for none.
  EXPECT_EQ(Text(c, 4), "abc");
  EXPECT_EQ(Text(c, 1), "");
  SetBytes(c, APP_RECORD_DATA_BYTES, {100, 200, 255});
  // The cut may fall inside a number: five characters of "100200255" end in the middle of 200.
  EXPECT_EQ(Text(c, 6), "10020");
  SetTime(c, APP_RECORD_DATA_TIMESTAMP, 0, 12);
  EXPECT_EQ(Text(c, 12), "1970-01-01,");
  char untouched = 'x';
  // Called directly because Text needs room for a NUL. With size 0 nothing may be written, not
  // even that NUL.
  EXPECT_EQ(CAppRecordColumn::FormatColumnValues(&c, &untouched, 0), 0);
  EXPECT_EQ(untouched, 'x');
}

TEST(RecordColumn, RawBytesAndLengthsByType) {
  CAppRecordColumn c;
  const uint8_t* data = nullptr;
  int length = -1;
  // A column without a value reports -1 and resets the length, which starts at -1 here to make
  // that visible. A null text, in contrast, counts as a value of length 0.
  EXPECT_EQ(c.getRawData(data, length), -1);
  EXPECT_EQ(data, nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(c.getLen(), 0u);

  SetText(c, nullptr);
  EXPECT_EQ(c.getRawData(data, length), 0);
  EXPECT_EQ(length, 0);
  SetText(c, "abc");
  EXPECT_EQ(c.getRawData(data, length), 0);
  // The length of a text includes its NUL.
  ASSERT_EQ(length, 4);
  EXPECT_EQ(std::memcmp(data, "abc", 4), 0);

  SetNumber(c, APP_RECORD_DATA_UINT16, 0x1234);
  EXPECT_EQ(c.getRawData(data, length), 0);
  ASSERT_EQ(length, 2);
  // The low byte comes first.
  EXPECT_EQ(data[0], 0x34);
  SetTime(c, APP_RECORD_DATA_DURATION, 1, 2);
  EXPECT_EQ(c.getLen(), 8u);
  SetBytes(c, APP_RECORD_DATA_IPV6, std::vector<uint8_t>(16, 7));
  EXPECT_EQ(c.getLen(), 16u);
}

TEST(RecordColumn, OwnedBuffersGrowAndBorrowedOnesAreNeverWritten) {
  CAppRecordColumn c;
  std::vector<uint8_t> small(100, 1), large(300, 2);
  SetBytes(c, APP_RECORD_DATA_BLOB, small);
  // Three times the first size, so the 100-byte buffer cannot simply be used again.
  SetBytes(c, APP_RECORD_DATA_BLOB, large);
  EXPECT_EQ(c.getLen(), 300u);
  EXPECT_FALSE(c.IsBorrowed());
  EXPECT_EQ(std::memcmp(c.GetData(), large.data(), 300), 0);

  // A column that borrows a reader's bytes takes a new value without touching them.
  const std::vector<uint8_t> readerBytes = {9, 9, 9, 9};
  c.BorrowData(APP_RECORD_DATA_BYTES, readerBytes.data(), 4);
  EXPECT_TRUE(c.IsBorrowed());
  EXPECT_EQ(c.GetData(), readerBytes.data());
  SetBytes(c, APP_RECORD_DATA_BYTES, {1, 2});
  EXPECT_FALSE(c.IsBorrowed());
  // The two new bytes would fit into the borrowed four, yet the column must use memory of its own.
  EXPECT_NE(c.GetData(), readerBytes.data());
  EXPECT_EQ(readerBytes, (std::vector<uint8_t>{9, 9, 9, 9}));

  const char readerText[] = "borrowed";
  c.BorrowText(readerText);
  EXPECT_EQ(c.getLen(), 9u);
  SetText(c, "own");
  EXPECT_STREQ(readerText, "borrowed");
  EXPECT_STREQ(c.GetText(), "own");
}

TEST(RecordColumn, NullTextKeepsOnlyAnOwnText) {
  CAppRecordColumn c;
  SetText(c, "kept");
  // Setting a null text does not clear a text the column owns. After a number or a borrowed text,
  // as below, the result is null.
  SetText(c, nullptr);
  EXPECT_STREQ(c.GetText(), "kept");
  SetNumber(c, APP_RECORD_DATA_UINT32, 0xDEADBEEF);
  SetText(c, nullptr);  // the number must not turn into a text pointer
  EXPECT_EQ(c.GetText(), nullptr);
  EXPECT_EQ(c.getLen(), 0u);
  const char other[] = "theirs";
  c.BorrowText(other);
  SetText(c, nullptr);
  EXPECT_EQ(c.GetText(), nullptr);
}

TEST(RecordColumn, FixedCopyLeavesWhatTheFullCopyLeaves) {
  // From each kind of earlier value (owned text, owned bytes, borrowed bytes or text, a number),
  // the inline copy of a fixed-size value gives the column the full copy gives.
  const std::vector<uint8_t> readerBytes = {9, 9, 9, 9};
  const char readerText[] = "borrowed";
  const std::vector<std::function<void(CAppRecordColumn&)>> before = {
      [](CAppRecordColumn& c) { SetText(c, "own"); },
      [](CAppRecordColumn& c) {
        SetBytes(c, APP_RECORD_DATA_BLOB, {1, 2, 3});
      },
      [&](CAppRecordColumn& c) { c.BorrowData(APP_RECORD_DATA_BYTES, readerBytes.data(), 4); },
      [&](CAppRecordColumn& c) { c.BorrowText(readerText); },
      [](CAppRecordColumn& c) { SetNumber(c, APP_RECORD_DATA_UINT16, 7); },
  };
  for (const auto type : {APP_RECORD_DATA_UINT32, APP_RECORD_DATA_INT64, APP_RECORD_DATA_DOUBLE,
                          APP_RECORD_DATA_TIMESTAMP, APP_RECORD_DATA_IPV4, APP_RECORD_DATA_DURATION}) {
    for (size_t b = 0; b < before.size(); ++b) {
      _unRecordColumnValue value;
      // Every byte is different, so a copy of the wrong width or from the wrong offset shows. The
      // narrower types use only part of it.
      value.u64 = 0x0102030405060708ull;
      CAppRecordColumn full, fixed;
      before[b](full);
      before[b](fixed);
      full.copyData(type, _unRecordColumnData{value, nullptr});
      fixed.copyFixed(type, value);
      const uint8_t *fullData = nullptr, *fixedData = nullptr;
      int fullLength = -1, fixedLength = -1;
      // Each column returns its own storage, so the bytes are compared and not the addresses.
      ASSERT_EQ(full.getRawData(fullData, fullLength), fixed.getRawData(fixedData, fixedLength));
      ASSERT_EQ(fullLength, fixedLength) << type << " after " << b;
      EXPECT_EQ(std::memcmp(fullData, fixedData, size_t(fullLength)), 0) << type << " after " << b;
      EXPECT_EQ(fixed.GetType(), type);
      // These compare addresses. Two columns have separate buffers of their own, so after an owned
      // value the pointers can match only if both are null.
      EXPECT_EQ(fixed.GetText(), full.GetText());
      EXPECT_EQ(fixed.GetData(), full.GetData());
      EXPECT_EQ(fixed.IsBorrowed(), full.IsBorrowed());
      // The column takes a text again afterwards.
      SetText(fixed, "again");
      EXPECT_STREQ(fixed.GetText(), "again");
    }
  }
  // Checked after all the rounds, since the text set last in each round must not have gone into
  // borrowed memory either.
  EXPECT_EQ(readerBytes, (std::vector<uint8_t>{9, 9, 9, 9}));
  EXPECT_STREQ(readerText, "borrowed");
}

TEST(RecordColumn, CopiesOwnTheirBytes) {
  CAppRecordColumn a;
  const char text[] = "shared?";
  a.BorrowText(text);
  // Set to false so that the copy has to take the flag over instead of starting with a default.
  a.SetPresent(false);
  CAppRecordColumn b(a);
  EXPECT_STREQ(b.GetText(), "shared?");
  EXPECT_NE(b.GetText(), text);
  EXPECT_FALSE(b.IsBorrowed());
  EXPECT_FALSE(b.IsPresent());
  SetBytes(a, APP_RECORD_DATA_BLOB, {5, 6, 7});
  // Assigns over a column that holds a text, so the value is replaced by one of another kind. The
  // blob must again be a separate copy.
  b = a;
  EXPECT_EQ(b.getLen(), 3u);
  EXPECT_NE(b.GetData(), a.GetData());
  EXPECT_EQ(b.GetData()[2], 7);
}

}  // namespace
