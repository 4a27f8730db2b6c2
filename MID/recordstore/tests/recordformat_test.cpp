// The bytes of a record series: a small series of every column type, compared field by field
// with the format and as a whole with a stored golden file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "record_rows.h"
#include "recordstore/recordreader.h"
#include "recordstore/recordwriter.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace record_rows;
using byteorder::ReadLE16;
using byteorder::ReadLE32;
using byteorder::ReadLE64;

// Used for the series written here and for the stored one. The file number in eight digits and
// ".rcd" follow it, so file 0 is golden-all-types00000000.rcd.
const char kGoldenPrefix[] = "golden-all-types";

std::vector<_SRecordDataDef> AllTypeDefs() {
  const char* names[] = {"c01_char",  "c02_int16",  "c03_uint16",  "c04_int32",  "c05_uint32",
                         "c06_int64", "c07_uint64", "c08_time",    "c09_double", "c10_text",
                         "c11_bytes", "c12_ipv4",   "c13_fixed16", "c14_blob",   "c15_duration"};
  std::vector<_SRecordDataDef> defs;
  // The types are numbered 1 to 15 in the order of the names. Every column gets its own flags,
  // from 0 to 0x0E0E, so a definition stored in the wrong place shows.
  for (int i = 0; i < 15; ++i) defs.push_back(Def(names[i], _eAppRecordDataType(i + 1), uint16_t(i * 0x101)));
  return defs;
}

// Three records: every type with values, every type empty or zero with one column absent,
// and a longer text.
void FillRecord(Row& row, int n) {
  const std::vector<uint8_t> fixed16 = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
  // Marks every column present first, because record 1 takes that mark away from column 3.
  for (size_t i = 0; i < 15; ++i) row[i].SetPresent(true);
  if (n == 1) {
    // Types 1 to 9 all fit into the 64-bit value, and zero bits are also a zero time stamp and the
    // double 0.0.
    for (int t = 1; t <= 9; ++t) SetNumber(row[size_t(t - 1)], _eAppRecordDataType(t), 0);
    SetText(row[9], nullptr);
    SetBytes(row[10], APP_RECORD_DATA_BYTES, {});
    SetNumber(row[11], APP_RECORD_DATA_IPV4, 0);
    SetBytes(row[12], APP_RECORD_DATA_IPV6, std::vector<uint8_t>(16, 0));
    SetBytes(row[13], APP_RECORD_DATA_BLOB, {});
    SetTime(row[14], APP_RECORD_DATA_DURATION, 0, 0);
    // The column keeps the zero set above. Being absent only clears its bit in the record; its
    // four bytes are still stored.
    row[3].SetPresent(false);
    return;
  }
  SetNumber(row[0], APP_RECORD_DATA_CHAR, 'A' + uint64_t(n));
  // The casts keep a negative number to the width of its column: -2 becomes 0xFFFE and not 64 set
  // bits.
  SetNumber(row[1], APP_RECORD_DATA_INT16, uint16_t(-2));
  SetNumber(row[2], APP_RECORD_DATA_UINT16, 0x1234);
  SetNumber(row[3], APP_RECORD_DATA_INT32, uint32_t(-3));
  SetNumber(row[4], APP_RECORD_DATA_UINT32, 0xA1B2C3D4);
  SetNumber(row[5], APP_RECORD_DATA_INT64, uint64_t(-4));
  SetNumber(row[6], APP_RECORD_DATA_UINT64, 0x0102030405060708ull);
  SetTime(row[7], APP_RECORD_DATA_TIMESTAMP, 0x5F000000, 999999);
  SetDouble(row[8], 1.5);
  // Record 2 differs from record 0 in the character, 'C' instead of 'A', and in this text, which
  // is 19 characters long instead of 3.
  SetText(row[9], n == 0 ? "abc" : "a longer text value");
  SetBytes(row[10], APP_RECORD_DATA_BYTES, {1, 2, 255});
  SetNumber(row[11], APP_RECORD_DATA_IPV4, 0xC0A80001);
  SetBytes(row[12], APP_RECORD_DATA_IPV6, fixed16);
  SetBytes(row[13], APP_RECORD_DATA_BLOB, {0xAA, 0xBB});
  SetTime(row[14], APP_RECORD_DATA_DURATION, 3725, 5);
}

// Record 0 as the format table spells it.
const std::vector<uint8_t> kRecord0 = {
    0,    0,    0,    0,    0,    0,    0,    0,     // record number 0
    0xFF, 0x7F,                                      // 15 columns present: C / 8 + 1 = 2 bytes
    0x41,                                            // character 'A'
    0xFE, 0xFF,                                      // int16 -2
    0x34, 0x12,                                      // uint16
    0xFD, 0xFF, 0xFF, 0xFF,                          // int32 -3
    0xD4, 0xC3, 0xB2, 0xA1,                          // uint32
    0xFC, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,  // int64 -4
    8,    7,    6,    5,    4,    3,    2,    1,     // uint64
    0x3F, 0x42, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x5F,  // time stamp: microseconds, then seconds
    0,    0,    0,    0,    0,    0,    0xF8, 0x3F,  // double 1.5
    4,    0,    'a',  'b',  'c',  0,                 // text: length + 1, the text, NUL
    3,    0,    1,    2,    255,                     // byte array: u16 length, bytes
    0x01, 0x00, 0xA8, 0xC0,                          // IPv4 192.168.0.1 as a u32
    0,    1,    2,    3,    4,    5,    6,    7,    8, 9,    10,
    11,   12,   13,   14,   15,   2,    0,    0,    0, 0xAA, 0xBB,  // blob: u32 length, bytes
    5,    0,    0,    0,    0x8D, 0x0E, 0,    0,                    // duration: 5 us, 3725 s
};

// Record 1: zero values, no text and empty arrays, column 3 marked absent.
const std::vector<uint8_t> kRecord1 = {
    1, 0, 0, 0, 0, 0, 0, 0, 0xF7, 0x7F,                                // number 1; bit 3 clear
    0,                                                                 // character
    0, 0, 0, 0,                                                        // int16, uint16
    0, 0, 0, 0, 0, 0, 0, 0,                                            // int32 (absent, still stored), uint32
    0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,              // int64, uint64
    0, 0, 0, 0, 0, 0, 0, 0,                                            // time stamp
    0, 0, 0, 0, 0, 0, 0, 0,                                            // double
    0, 0,                                                              // no text: length 0 and no bytes
    0, 0,                                                              // empty byte array
    0, 0, 0, 0,                                                        // IPv4
    0, 0, 0, 0, 0, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // empty blob
    0, 0, 0, 0, 0, 0, 0, 0,                                            // duration
};

// Writes the three records through the real writer and returns the bytes of file 0. It returns a
// value, so it can use only EXPECT; the ASSERT macros need a void function.
std::vector<uint8_t> WriteGoldenSeries(const fs::path& dir) {
  testing_support::FakeSession session;
  session.sessionDir = dir.string();
  const std::vector<_SRecordDataDef> defs = AllTypeDefs();
  CAppRecordFileWriter writer;
  EXPECT_EQ(writer.Init(APP_RECORD_FILE_TRACE_FRAMES, 15, defs.data(), kGoldenPrefix, 256, &session, true),
            0);
  for (int n = 0; n < 3; ++n) {
    Row row(15);  // fresh columns: a null text would keep a column's old text
    FillRecord(row, n);
    // The 99 does not become the record number: the stored records are numbered 0, 1 and 2 in the
    // order they are written.
    EXPECT_EQ(writer.WriteRecord(99, row.ptrs()), 0);
  }
  // Closing comes before reading the file back, so that all data and the final counts are in it.
  EXPECT_EQ(writer.CloseWriter(), 0);
  return ReadBytes(SeriesFile(dir, kGoldenPrefix, 0));
}

TEST(RecordFormat, SmallSeriesOfEveryTypeHasTheDocumentedBytes) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> file = WriteGoldenSeries(dir.path());
  const uint32_t r = 1024, columns = 15;
  // 2088 bytes of fixed header, 15 definitions of 68 bytes and 1024 index slots of 8 bytes put the
  // first record at 2088 + 1020 + 8192 = 11300.
  const uint64_t block0 = 2088 + columns * 68 + r * 8;
  // Asserted first because the checks below read at fixed offsets up to this point.
  ASSERT_GE(file.size(), block0);

  // Header.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(file[size_t(i)], 0) << "reserved byte " << i;
  EXPECT_EQ(ReadLE32(&file[16]), 1u);  // version
  EXPECT_EQ(ReadLE32(&file[20]), 2u);  // file type
  EXPECT_EQ(ReadLE32(&file[24]), r);   // records per block
  EXPECT_EQ(ReadLE32(&file[28]), 1u);  // blocks used
  EXPECT_EQ(ReadLE32(&file[32]), 3u);  // records in this file
  // The entry of block 0 takes 16 bytes: its offset as a u64, then its data size and its record
  // count as u32.
  EXPECT_EQ(ReadLE64(&file[36]), block0);
  const uint32_t dataBytes = ReadLE32(&file[44]);
  EXPECT_EQ(ReadLE32(&file[48]), 3u);
  // The table runs from 36 to 2083, room for 128 entries of 16 bytes. Only the first is used.
  for (size_t i = 52; i < 2084; ++i) ASSERT_EQ(file[i], 0) << "unused block table byte " << i;
  EXPECT_EQ(ReadLE32(&file[2084]), columns);

  // Column definitions.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[2088])), "c01_char");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(&file[2088 + 14 * 68])), "c15_duration");
  for (uint32_t i = 0; i < columns; ++i) {
    // A definition has 64 bytes for the name, then the flags and the type as u16 each.
    const size_t at = 2088 + i * 68;
    EXPECT_EQ(ReadLE16(&file[at + 64]), uint16_t(i * 0x101)) << "flags of column " << i;
    EXPECT_EQ(ReadLE16(&file[at + 66]), uint16_t(i + 1)) << "type of column " << i;
  }

  // Id index of block 0, just before its data.
  const size_t index = size_t(block0) - r * 8;
  const uint32_t lengths[] = {uint32_t(kRecord0.size()), uint32_t(kRecord1.size())};
  EXPECT_EQ(ReadLE32(&file[index]), 0u);
  EXPECT_EQ(ReadLE32(&file[index + 4]), lengths[0]);
  EXPECT_EQ(ReadLE32(&file[index + 8]), lengths[0]);
  EXPECT_EQ(ReadLE32(&file[index + 12]), lengths[1]);
  EXPECT_EQ(ReadLE32(&file[index + 16]), lengths[0] + lengths[1]);
  const uint32_t length2 = ReadLE32(&file[index + 20]);
  // Only the text length differs from record 0: 19 characters against 3 add 16 bytes, which makes
  // 116.
  EXPECT_EQ(length2, kRecord0.size() + 16);  // the longer text
  // Three slots take 24 bytes; the other 1021 of the block are present but zero.
  for (size_t i = index + 24; i < block0; ++i) ASSERT_EQ(file[i], 0) << "unwritten slot byte " << i;
  // 100 + 91 + 116 = 307 bytes. The file must end right there, at 11607, with no padding behind
  // the last record.
  EXPECT_EQ(dataBytes, lengths[0] + lengths[1] + length2);

  // Records.
  ASSERT_EQ(file.size(), block0 + dataBytes);
  EXPECT_EQ(
      std::vector<uint8_t>(file.begin() + long(block0), file.begin() + long(block0) + long(kRecord0.size())),
      kRecord0);
  const long at1 = long(block0 + kRecord0.size());
  EXPECT_EQ(std::vector<uint8_t>(file.begin() + at1, file.begin() + at1 + long(kRecord1.size())), kRecord1);
  // Of record 2 only the leading number is compared here; the comparison with the golden file
  // covers the rest.
  EXPECT_EQ(ReadLE64(&file[size_t(at1) + kRecord1.size()]), 2u);
}

TEST(RecordFormat, SeriesEqualsTheStoredGoldenFile) {
  testing_support::TempDir dir;
  const std::vector<uint8_t> file = WriteGoldenSeries(dir.path());
  const fs::path golden = fs::path(TALVEX_TEST_DATA) / "golden-all-types00000000.rcd";
  // With the variable set, the stored file is replaced before it is read, so the comparison then
  // matches by construction. Set it only when the format is meant to change, and look at the new
  // file by other means.
  if (std::getenv("TALVEX_WRITE_GOLDEN")) WriteBytes(golden, file);
  EXPECT_EQ(ReadBytes(golden), file) << "compare with " << golden;
}

TEST(RecordFormat, StoredGoldenFileReadsBack) {
  CAppRecordFileReader reader;
  // The prefix carries the folder itself, so the reader is opened without a session.
  const std::string prefix = std::string(TALVEX_TEST_DATA) + "/" + kGoldenPrefix;
  ASSERT_EQ(reader.Open(prefix.c_str(), nullptr, APP_RECORD_FILE_PLAIN, true), 0);
  ASSERT_EQ(reader.GetTotalRecordNo(), 3u);
  // ReadRecord points this at a row of columns, which the test neither sizes nor frees. It is set
  // anew by each call.
  std::vector<CAppRecordColumn*>* row = nullptr;
  ASSERT_EQ(reader.ReadRecord(0, row), 0);
  ASSERT_EQ(row->size(), 15u);
  // The values FillRecord gives record 0, as text. The negative numbers appear as unsigned ones,
  // so int16 -2 is 4294967294, and the time stamp 0x5F000000 is 2020-07-04 04:05:20 in UTC. The
  // blob has no text.
  const std::vector<std::string> texts = {"A",
                                          "4294967294",
                                          "4660",
                                          "4294967293",
                                          "2712847316",
                                          "18446744073709551612",
                                          "72623859790382856",
                                          "2020-07-04,04:05:20,999999",
                                          "1.500000",
                                          "abc",
                                          "12255",
                                          "192.168.0.1",
                                          "0123456789101112131415",
                                          "",
                                          "1:2:5.000005"};
  char text[256];
  for (size_t i = 0; i < 15; ++i) {
    CAppRecordColumn::FormatColumnValues((*row)[i], text, sizeof text);
    EXPECT_EQ(texts[i], text) << "column " << i;
    EXPECT_TRUE((*row)[i]->IsPresent());  // the bitmap is not interpreted
  }
  ASSERT_EQ(reader.ReadRecord(1, row), 0);
  // A stored text length of 0 comes back as a null pointer, not as an empty string.
  EXPECT_EQ((*row)[9]->GetText(), nullptr);
  EXPECT_EQ((*row)[13]->getLen(), 0u);
  ASSERT_EQ(reader.ReadRecord(2, row), 0);
  EXPECT_STREQ((*row)[9]->GetText(), "a longer text value");
  // Record numbers start at 0, so with three records 3 is the first that fails. The pointer left
  // from record 2 must be cleared.
  EXPECT_EQ(reader.ReadRecord(3, row), -1);
  EXPECT_EQ(row, nullptr);
}

TEST(RecordFormat, BitmapTakesCOver8Plus1Bytes) {
  testing_support::TempDir dir;
  testing_support::FakeSession session;
  session.sessionDir = dir.path().string();
  // The counts lie around the byte boundaries. The bitmap takes 1, 2 and 3 bytes; rounding up to
  // whole bytes would give only 1 and 2 for 8 and 16 columns.
  for (const uint32_t columns : {7u, 8u, 16u}) {
    std::vector<_SRecordDataDef> defs(columns, Def("u8", APP_RECORD_DATA_CHAR));
    // The column count in the prefix keeps the three series apart in the shared folder.
    const std::string prefix = "bitmap" + std::to_string(columns) + "_";
    CAppRecordFileWriter writer;
    ASSERT_EQ(writer.Init(APP_RECORD_FILE_TRACE_FRAMES, int(columns), defs.data(), prefix.c_str(), 1,
                          &session, true),
              0);
    Row row(columns);
    for (uint32_t i = 0; i < columns; ++i) SetNumber(row[i], APP_RECORD_DATA_CHAR, 'x');
    ASSERT_EQ(writer.WriteRecord(0, row.ptrs()), 0);
    ASSERT_EQ(writer.CloseWriter(), 0);
    const std::vector<uint8_t> file = ReadBytes(SeriesFile(dir.path(), prefix, 0));
    const size_t index = 2088 + columns * 68;
    // Reads the length in the first index slot: 8 bytes of record number, the bitmap and one byte
    // per column. That gives 16, 18 and 27 bytes for 7, 8 and 16 columns.
    EXPECT_EQ(ReadLE32(&file[index + 4]), 8 + (columns / 8 + 1) + columns) << columns << " columns";
  }
}

}  // namespace
