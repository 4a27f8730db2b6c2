// Reading record series: naming, opening, and files that are damaged in every field a reader
// trusts.
#include "recordstore/recordreader.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/byteorder.h"
#include "record_rows.h"
#include "recordstore/recordwriter.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace record_rows;
using byteorder::ReadLE32;
using byteorder::WriteLE16;
using byteorder::WriteLE32;
using byteorder::WriteLE64;

// Writes record series into a temporary session folder and checks what a reader makes of them:
// which names open, how records are counted and found across blocks and files, and where damage
// shows up. WriteSeries produces the input through the real writer, and the fixture supplies the
// folder and session against which both sides resolve names. The damage test then patches the
// written bytes and reopens the series, which separates faults that stop an open from those that
// spoil single records. The column order here also fixes the byte offsets that test computes, so
// changing it means recomputing them.
const std::vector<_SRecordDataDef> kDefs = {
    Def("n", APP_RECORD_DATA_UINT32), Def("text", APP_RECORD_DATA_STRING),
    Def("bytes", APP_RECORD_DATA_BYTES), Def("blob", APP_RECORD_DATA_BLOB)};

// Writes `count` records of kDefs: record n holds n, "rec<n>", the bytes {n, n} and a blob of n + 1 bytes.
void WriteSeries(SessionInterface* session, const char* prefix, _eAppRecordFileType type, uint64_t count,
                 bool small = true) {
  CAppRecordFileWriter w;
  // With `small` set a block holds 1024 records and a file 128 blocks, so a second file starts at
  // record 131072. A failed ASSERT leaves only this helper; the calling test runs on.
  ASSERT_EQ(w.Init(type, 4, kDefs.data(), prefix, 1, session, small), 0);
  Row row(4);
  for (uint64_t n = 0; n < count; ++n) {
    SetNumber(row[0], APP_RECORD_DATA_UINT32, n);
    SetText(row[1], ("rec" + std::to_string(n)).c_str());
    SetBytes(row[2], APP_RECORD_DATA_BYTES, {uint8_t(n), uint8_t(n)});
    // Blob lengths cycle through 1 to 200, so record 1023 gets 1023 % 200 + 1 = 24 bytes. The
    // varying length makes a read at a wrong offset noticeable.
    SetBytes(row[3], APP_RECORD_DATA_BLOB, std::vector<uint8_t>(size_t(n % 200 + 1), 0xB0));
    ASSERT_EQ(w.WriteRecord(n, row.ptrs()), 0);
  }
  // Buffered records may reach the disk only at the close, so its result has to be checked as
  // well.
  ASSERT_EQ(w.CloseWriter(), 0);
}

// The session folder is the temporary folder itself, so trace frame files lie directly in it and
// tests can reach them through dir.path().
class RecordReading : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }
  testing_support::TempDir dir;
  testing_support::FakeSession session;
};

TEST_F(RecordReading, EmptySeriesHasNoRecords) {
  CAppRecordFileReader reader;
  EXPECT_EQ(reader.Open("NONE_", &session, APP_RECORD_FILE_TRACE_FRAMES, false), -1);
  // A reader whose open failed must still answer calls: it counts zero records and refuses reads.
  EXPECT_EQ(reader.GetTotalRecordNo(), 0u);
  std::vector<CAppRecordColumn*>* row = nullptr;
  EXPECT_EQ(reader.ReadRecord(0, row), -1);
}

TEST_F(RecordReading, SeriesWithoutFile0IsNotOpenedEvenWithFile1) {
  WriteSeries(&session, "S_", APP_RECORD_FILE_TRACE_FRAMES, 3);
  // Three records fill only file 0, so after the rename the series has a file 1 and no start.
  fs::rename(SeriesFile(dir.path(), "S_", 0), SeriesFile(dir.path(), "S_", 1));
  CAppRecordFileReader reader;
  EXPECT_EQ(reader.Open("S_", &session, APP_RECORD_FILE_TRACE_FRAMES, false), -1);
}

TEST_F(RecordReading, FileNameOfASeriesOpensTheSeries) {
  WriteSeries(&session, "X", APP_RECORD_FILE_TRACE_FRAMES, 4);
  CAppRecordFileReader reader;
  // The eight digits and the extension are dropped, leaving the prefix "X". The number itself does
  // not matter: four records make only file 0, yet the name with 3 opens the series at its
  // beginning.
  ASSERT_EQ(reader.Open("X00000003.rcd", &session, APP_RECORD_FILE_TRACE_FRAMES, false), 0);
  EXPECT_EQ(reader.GetTotalRecordNo(), 4u);
  // Without a session the name is a path of its own.
  CAppRecordFileReader byPath;
  const std::string path = (dir.path() / "X").string();
  ASSERT_EQ(byPath.Open(path.c_str(), nullptr, APP_RECORD_FILE_PLAIN, false), 0);
  EXPECT_EQ(byPath.GetTotalRecordNo(), 4u);
}

TEST_F(RecordReading, TablesLiveInTheirFolders) {
  WriteSeries(&session, "calls_", APP_RECORD_FILE_CALL_TABLE, 2);
  WriteSeries(&session, "kpi_", APP_RECORD_FILE_KPI_TABLE, 3);
  EXPECT_TRUE(fs::exists(dir.path() / "CT" / "calls_00000000.rcd"));
  EXPECT_TRUE(fs::exists(dir.path() / "KPI" / "kpi_00000000.rcd"));
  CAppRecordFileReader reader;
  ASSERT_EQ(reader.Open("kpi_", &session, APP_RECORD_FILE_KPI_TABLE, true), 0);
  EXPECT_EQ(reader.GetTotalRecordNo(), 3u);
  EXPECT_EQ(reader.Open("kpi_", nullptr, APP_RECORD_FILE_KPI_TABLE, true), -1);  // no session folder
}

TEST_F(RecordReading, NamesThatWouldLeaveTheSessionFolderAreNotFormed) {
  // The session folder sits one level down so that an escape would still land inside the temporary
  // folder: from session/CT, "../../" leads to dir.path(), where the test looks for the file.
  fs::create_directories(dir.path() / "session");
  session.sessionDir = (dir.path() / "session").string();
  CAppRecordFileWriter w;
  // Init accepts the prefix; the refusal comes with the first record, when a file name is needed.
  ASSERT_EQ(w.Init(APP_RECORD_FILE_CALL_TABLE, 4, kDefs.data(), "../../escaped_", 1, &session, true), 0);
  Row row(4);
  SetNumber(row[0], APP_RECORD_DATA_UINT32, 1);
  SetText(row[1], "x");
  SetBytes(row[2], APP_RECORD_DATA_BYTES, {});
  SetBytes(row[3], APP_RECORD_DATA_BLOB, {});
  EXPECT_EQ(w.WriteRecord(0, row.ptrs()), -1);
  EXPECT_FALSE(fs::exists(dir.path() / "escaped_00000000.rcd"));
  // Names longer than 255 characters are not formed either.
  const std::string longPrefix(300, 'p');
  CAppRecordFileWriter longName;
  ASSERT_EQ(
      longName.Init(APP_RECORD_FILE_TRACE_FRAMES, 4, kDefs.data(), longPrefix.c_str(), 1, &session, true), 0);
  // The prefix and the 12 characters of number and extension make 312, over the limit. As above,
  // Init succeeds and the write fails.
  EXPECT_EQ(longName.WriteRecord(0, row.ptrs()), -1);
}

TEST_F(RecordReading, TotalCountsFullFilesAndTheLastFilesRecords) {
  // File 0 takes 128 * 1024 = 131072 records and file 1 the remaining 10, with numbers 131072 to
  // 131081.
  WriteSeries(&session, "T_", APP_RECORD_FILE_TRACE_FRAMES, 131072 + 10);
  CAppRecordFileReader reader;
  ASSERT_EQ(reader.Open("T_", &session, APP_RECORD_FILE_TRACE_FRAMES, true), 0);
  EXPECT_EQ(reader.GetTotalRecordNo(), 131082u);
  std::vector<CAppRecordColumn*>* row = nullptr;
  // Alternating between blocks and files reloads id indexes and headers as needed.
  for (uint64_t n : {1023ull, 1024ull, 1023ull, 131071ull, 131072ull, 5ull, 131081ull}) {
    ASSERT_EQ(reader.ReadRecord(n, row), 0) << n;
    EXPECT_EQ((*row)[0]->GetValue().u32, uint32_t(n));
    EXPECT_EQ((*row)[3]->getLen(), n % 200 + 1);
  }
  const _SRecordIdPos* index = nullptr;
  // The pointer returned is to the start of the block's index, not to the entry of the record
  // asked for. Record 1025 is slot 1 of block 1, and index[0] describes record 1024, whose offset
  // within the block is 0.
  ASSERT_EQ(reader.GetRecordIdPosByRecordNo(1025, index), 0);
  EXPECT_EQ(index[0].offset, 0u);
  EXPECT_EQ(index[1].offset, index[0].length);
  EXPECT_EQ(reader.GetRecordIdPosByRecordNo(131082, index), -1);
  EXPECT_EQ(reader.CloseReader(), 0);
  EXPECT_EQ(reader.ReadRecord(0, row), -1);
}

// One damaged field at a time of a three-record file; every case must fail cleanly (asan).
TEST_F(RecordReading, DamagedFilesGiveMinusOne) {
  WriteSeries(&session, "D_", APP_RECORD_FILE_TRACE_FRAMES, 3);
  const fs::path file = SeriesFile(dir.path(), "D_", 0);
  const std::vector<uint8_t> good = ReadBytes(file);
  // The file starts with a 2088-byte header, then 68 bytes per column and 1024 index entries of 8
  // bytes. For four columns the index begins at 2360 and the data of block 0 at 10552.
  const size_t block0 = 2088 + 4 * 68 + 1024 * 8, index = block0 - 1024 * 8;
  // An index entry holds a 4-byte offset, counted from the start of the block's data, followed by
  // a 4-byte length.
  auto record = [&](const std::vector<uint8_t>& f, int slot) {
    return block0 + ReadLE32(&f[index + size_t(slot) * 8]);
  };
  // Offsets of record 1's fields: number 8, bitmap 1, u32 4, then the text's u16 length.
  const size_t rec1 = record(good, 1), text1 = rec1 + 13, bytes1 = text1 + 2 + 5, blob1 = bytes1 + 2 + 2;

  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
    int open;
    std::vector<int> reads;  // results of records 0, 1 and 2 when the open succeeds
  };
  // Damage to the header, the block table or the file size is found by Open. Damage to an index
  // entry or a record surfaces only when that record is read and leaves its neighbours readable,
  // while a bad column type fails all three reads.
  const std::vector<Case> cases = {
      {"intact", [](auto&) {}, 0, {0, 0, 0}},
      {"empty file", [](auto& f) { f.clear(); }, -1, {}},
      {"short header", [](auto& f) { f.resize(2000); }, -1, {}},
      {"version 2", [](auto& f) { WriteLE32(&f[16], 2); }, -1, {}},
      {"1000 records per block", [](auto& f) { WriteLE32(&f[24], 1000); }, -1, {}},
      {"129 blocks", [](auto& f) { WriteLE32(&f[28], 129); }, -1, {}},
      {"records stored above the block table", [](auto& f) { WriteLE32(&f[32], 4); }, -1, {}},
      {"records stored above a file's room", [](auto& f) { WriteLE32(&f[32], 131073); }, -1, {}},
      {"block records above R",
       [](auto& f) {
         // The file's total and the block's own count are raised together, so they still agree and
         // only the limit of 1024 records per block is broken.
         WriteLE32(&f[32], 1025);
         WriteLE32(&f[48], 1025);
       },
       -1,
       {}},
      {"column count past the file", [](auto& f) { WriteLE32(&f[2084], 0x40000000); }, -1, {}},
      {"block 0 at the wrong place", [&](auto& f) { WriteLE64(&f[36], block0 - 1); }, -1, {}},
      {"block data past the file", [](auto& f) { WriteLE32(&f[44], ReadLE32(&f[44]) + 1000); }, -1, {}},
      {"file cut inside the data", [](auto& f) { f.resize(f.size() - 5); }, -1, {}},
      {"record offset past its block", [&](auto& f) { WriteLE32(&f[index + 8], 5000); }, 0, {0, -1, 0}},
      {"record shorter than its number", [&](auto& f) { WriteLE32(&f[index + 12], 5); }, 0, {0, -1, 0}},
      {"record length past its block", [&](auto& f) { WriteLE32(&f[index + 20], 100000); }, 0, {0, 0, -1}},
      {"text length past the record", [&](auto& f) { WriteLE16(&f[text1], 0x7FFF); }, 0, {0, -1, 0}},
      {"text without its NUL", [&](auto& f) { f[text1 + 2 + 4] = 'x'; }, 0, {0, -1, 0}},
      {"byte array length past the record", [&](auto& f) { WriteLE16(&f[bytes1], 300); }, 0, {0, -1, 0}},
      {"blob length past the record", [&](auto& f) { WriteLE32(&f[blob1], 0xFFFFFFF0); }, 0, {0, -1, 0}},
      {"unknown column type", [](auto& f) { WriteLE16(&f[2088 + 68 + 66], 16); }, 0, {-1, -1, -1}},
      {"column type 0", [](auto& f) { WriteLE16(&f[2088 + 66], 0); }, 0, {-1, -1, -1}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Starting from the intact bytes keeps the damage of one case out of the next.
    std::vector<uint8_t> bytes = good;
    k.damage(bytes);
    WriteBytes(file, bytes);
    CAppRecordFileReader reader;
    ASSERT_EQ(reader.Open("D_", &session, APP_RECORD_FILE_TRACE_FRAMES, true), k.open);
    // Where the open is expected to fail, `reads` is empty and this loop does nothing. Otherwise
    // one reader serves all three records, so a failed read must not disturb the one after it.
    for (size_t n = 0; n < k.reads.size(); ++n) {
      std::vector<CAppRecordColumn*>* row = nullptr;
      EXPECT_EQ(reader.ReadRecord(n, row), k.reads[n]) << "record " << n;
      if (k.reads[n] == 0) {
        EXPECT_STREQ((*row)[1]->GetText(), ("rec" + std::to_string(n)).c_str());
      }
    }
    // A writer neither continues nor overwrites a damaged series.
    if (k.open != 0) {
      CAppRecordFileWriter w;
      EXPECT_EQ(w.Init(APP_RECORD_FILE_TRACE_FRAMES, 4, kDefs.data(), "D_", 1, &session, true), -1);
    }
  }
}

TEST_F(RecordReading, LaterFileWithAnotherBlockSizeIsNotRead) {
  // Exactly one full file, so that the name of file 1 is still free; copy_file fails if its target
  // exists.
  WriteSeries(&session, "M_", APP_RECORD_FILE_TRACE_FRAMES, 131072);
  // Passing false for `small` gives this series a different number of records per block.
  WriteSeries(&session, "N_", APP_RECORD_FILE_TRACE_FRAMES, 5, false);
  fs::copy_file(SeriesFile(dir.path(), "N_", 0), SeriesFile(dir.path(), "M_", 1));
  CAppRecordFileReader reader;
  // The mismatch in file 1 refuses the whole series, although file 0 is intact.
  EXPECT_EQ(reader.Open("M_", &session, APP_RECORD_FILE_TRACE_FRAMES, true), -1);
}

// Every record file kept in the test data (golden files, reproducers of fixed faults) opens and
// reads without a sanitizer report, whatever the results.
TEST(RecordTestData, StoredFilesReadCleanly) {
  int files = 0;
  for (const auto& entry : fs::directory_iterator(TALVEX_TEST_DATA)) {
    const std::string name = entry.path().string();
    // Only first files are picked, by their last 12 characters, since a series is opened from its
    // file 0.
    if (name.size() < 12 || name.compare(name.size() - 12, 12, "00000000.rcd") != 0) continue;
    ++files;
    CAppRecordFileReader reader;
    // A damaged file may be refused here, or fail on single records below; neither counts as a
    // test failure.
    if (reader.Open(name.c_str(), nullptr, APP_RECORD_FILE_PLAIN, false) != 0) continue;
    char text[256];
    // The cap bounds the run time when a file claims a very large number of records.
    for (uint64_t n = 0; n < reader.GetTotalRecordNo() && n < 10000; ++n) {
      std::vector<CAppRecordColumn*>* row = nullptr;
      if (reader.ReadRecord(n, row) != 0) continue;
      // Formatting goes through the values of the row, so a bad length or pointer in a column
      // would show up here, and the 256-byte buffer also exercises the output limit.
      for (CAppRecordColumn* c : *row) CAppRecordColumn::FormatColumnValues(c, text, sizeof text);
    }
  }
  // Without this check the test would pass on an empty data folder, having read nothing.
  EXPECT_GE(files, 2);
}

}  // namespace
