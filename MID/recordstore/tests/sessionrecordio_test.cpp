// One writer and readers over one series: records still in the writer's memory, records of the
// file being written, records of finished files, and a writer and a reader running at once.
#include "recordstore/sessionrecordio.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "record_rows.h"
#include "recordstore/recordwriter.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace record_rows;

const std::vector<_SRecordDataDef> kDefs = {
    Def("n", APP_RECORD_DATA_UINT64), Def("text", APP_RECORD_DATA_STRING), Def("blob", APP_RECORD_DATA_BLOB)};
constexpr uint64_t kSmallPerFile = 1024 * 128;

// Record n's values follow from n, so a reader can check any record it gets.
std::string TextOf(uint64_t n) { return "record " + std::to_string(n) + std::string(n % 13, '.'); }
std::vector<uint8_t> BlobOf(uint64_t n) {
  std::vector<uint8_t> blob(size_t(n % 97));
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(n + i);
  return blob;
}
void Fill(Row& row, uint64_t n) {
  SetNumber(row[0], APP_RECORD_DATA_UINT64, n * 1000003);
  SetText(row[1], TextOf(n).c_str());
  SetBytes(row[2], APP_RECORD_DATA_BLOB, BlobOf(n));
}
// Empty when the record holds record n's values, else what differs.
std::string Mismatch(const std::vector<CAppRecordColumn*>& row, uint64_t n) {
  if (row.size() != 3) return "column count";
  if (row[0]->GetValue().u64 != n * 1000003) return "number";
  if (!row[1]->GetText() || TextOf(n) != row[1]->GetText()) return "text";
  const std::vector<uint8_t> blob = BlobOf(n);
  if (row[2]->getLen() != blob.size() ||
      (blob.size() && std::memcmp(row[2]->GetData(), blob.data(), blob.size())))
    return "blob";
  return {};
}

class SessionRecordIO : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }
  int Init(CSessionAppRecordIO& io, _eAppRecordFileType type = APP_RECORD_FILE_TRACE_FRAMES,
           bool small = true) {
    return io.Init(type, 3, kDefs.data(), "IO_", 1, &session, small);
  }
  void Append(CSessionAppRecordIO& io, uint64_t first, uint64_t count) {
    Row row(3);
    for (uint64_t n = first; n < first + count; ++n) {
      Fill(row, n);
      ASSERT_EQ(io.WriteRecord(n, row.ptrs()), 0) << n;
    }
  }
  void ExpectRecord(CSessionAppRecordIO& io, uint64_t n) {
    std::vector<CAppRecordColumn*>* row = nullptr;
    ASSERT_EQ(io.ReadRecord(n, row), 0) << "record " << n;
    EXPECT_EQ(Mismatch(*row, n), "") << "record " << n;
  }
  testing_support::TempDir dir;
  testing_support::FakeSession session;
};

TEST_F(SessionRecordIO, NothingWrittenNothingRead) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io), 0);
  EXPECT_EQ(io.GetTotalRecordNo(), 0u);
  std::vector<CAppRecordColumn*>* row = nullptr;
  EXPECT_EQ(io.ReadRecord(0, row), -1);
  EXPECT_EQ(io.ReadRecord(RECORD_NONE, row), -1);
  CSessionAppRecordIO idle;
  EXPECT_EQ(idle.WriteRecord(0, {}), -1);
  EXPECT_EQ(idle.GetTotalRecordNo(), 0u);
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  EXPECT_EQ(idle.GetRecordDataDef(count, defs), -1);
}

TEST_F(SessionRecordIO, BufferedRecordsReadBackAndAllOnesMeansTheLast) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io, APP_RECORD_FILE_TRACE_FRAMES, false), 0);
  Append(io, 0, 10);
  // Only the header, the definitions and block 0's empty id index are on disk yet.
  EXPECT_EQ(fs::file_size(SeriesFile(dir.path(), "IO_", 0)), 2088u + 3 * 68 + 32768 * 8);
  EXPECT_EQ(io.GetTotalRecordNo(), 10u);
  for (uint64_t n = 0; n < 10; ++n) ExpectRecord(io, n);
  std::vector<CAppRecordColumn*>* row = nullptr;
  ASSERT_EQ(io.ReadRecord(RECORD_NONE, row), 0);
  EXPECT_EQ(Mismatch(*row, 9), "");
  EXPECT_EQ(io.ReadRecord(10, row), -1);
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  ASSERT_EQ(io.GetRecordDataDef(count, defs), 0);
  EXPECT_EQ(count, 3);
  EXPECT_STREQ(defs[1].name, "text");
}

// A small series whose buffer holds a few records: the newest come from memory, earlier ones of
// the current block and of earlier blocks from the file, those of file 0 through the reader.
TEST_F(SessionRecordIO, EveryRecordOfALongSeriesReadsBackWhileItIsWritten) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io), 0);
  Append(io, 0, kSmallPerFile + 1500);
  for (uint64_t n : std::initializer_list<uint64_t>{
           5, 1023, 1024, kSmallPerFile - 1, kSmallPerFile, kSmallPerFile + 3, kSmallPerFile + 1023,
           kSmallPerFile + 1024, kSmallPerFile + 1499, kSmallPerFile + 1498, 6})
    ExpectRecord(io, n);
  for (uint64_t n = 0; n < kSmallPerFile + 1500; n += 37) ExpectRecord(io, n);
  ASSERT_EQ(io.CloseAll(), 0);
  std::vector<CAppRecordColumn*>* row = nullptr;
  EXPECT_EQ(io.ReadRecord(5, row), -1);
  EXPECT_EQ(io.GetTotalRecordNo(), 0u);

  // A reading user of the finished series.
  CSessionAppRecordIO reading;
  ASSERT_EQ(reading.Open("IO_", &session, APP_RECORD_FILE_TRACE_FRAMES, true), 0);
  EXPECT_EQ(reading.GetTotalRecordNo(), kSmallPerFile + 1500);
  ExpectRecord(reading, kSmallPerFile + 1499);
  ExpectRecord(reading, 17);
}

TEST_F(SessionRecordIO, CallTableRolledIntoFile1ServesFile0FromItsFolder) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io, APP_RECORD_FILE_CALL_TABLE), 0);
  Append(io, 0, kSmallPerFile + 50);
  EXPECT_TRUE(fs::exists(dir.path() / "CT" / "IO_00000001.rcd"));
  ExpectRecord(io, 5);
  ExpectRecord(io, kSmallPerFile + 20);
}

TEST_F(SessionRecordIO, RecordLargerThanTheCopyBufferIsCopiedWhole) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io), 0);  // small: 1 KiB copy buffer, 4 KiB block buffer
  Append(io, 0, 3);
  Row row(3);
  Fill(row, 3);
  std::vector<uint8_t> blob(5000, 0x5A);
  SetBytes(row[2], APP_RECORD_DATA_BLOB, blob);
  ASSERT_EQ(io.WriteRecord(3, row.ptrs()), 0);
  std::vector<CAppRecordColumn*>* read = nullptr;
  ASSERT_EQ(io.ReadRecord(3, read), 0);
  ASSERT_EQ((*read)[2]->getLen(), 5000u);
  EXPECT_EQ(std::memcmp((*read)[2]->GetData(), blob.data(), 5000), 0);
  ExpectRecord(io, 2);
}

TEST_F(SessionRecordIO, RewrittenRecordsAreNotServedFromOldBytes) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io), 0);
  Append(io, 0, 3000);
  ExpectRecord(io, 100);  // block 0's bytes are now in this object's window
  Row row(3);
  Fill(row, 100);
  SetText(row[1], "new");
  ASSERT_EQ(io.UpdateRecord(100, row.ptrs()), 0);
  std::vector<CAppRecordColumn*>* read = nullptr;
  ASSERT_EQ(io.ReadRecord(100, read), 0);
  EXPECT_STREQ((*read)[1]->GetText(), "new");
  ExpectRecord(io, 101);
}

// One thread writes a small series across block and file changes while another reads the newest
// record, records just behind it and records anywhere before it; every record read must hold
// exactly what was written.
TEST_F(SessionRecordIO, WriterAndReaderRunningAtOnce) {
  CSessionAppRecordIO io;
  ASSERT_EQ(Init(io), 0);
  const uint64_t total = kSmallPerFile + 3000;
  std::atomic<bool> done{false};
  std::thread writer([&] {
    Row row(3);
    for (uint64_t n = 0; n < total; ++n) {
      Fill(row, n);
      if (io.WriteRecord(n, row.ptrs()) != 0) ADD_FAILURE() << "write " << n;
      if (n % 20000 == 0) io.Flush();
    }
    done = true;
  });
  std::mt19937_64 random(7);
  uint64_t reads = 0, newest = 0;
  std::string failure;
  while (failure.empty() && (!done || reads < 1000)) {
    const uint64_t count = io.GetTotalRecordNo();
    if (count == 0) continue;
    const uint64_t picks[] = {RECORD_NONE, count - 1, count > 3 ? count - 3 : 0, random() % count};
    for (uint64_t n : picks) {
      std::vector<CAppRecordColumn*>* row = nullptr;
      if (io.ReadRecord(n, row) != 0) {
        failure = "read " + std::to_string(n) + " of " + std::to_string(count);
        break;
      }
      // The newest record may be newer than the count taken before the read.
      const uint64_t expect = n == RECORD_NONE ? (*row)[0]->GetValue().u64 / 1000003 : n;
      if (n == RECORD_NONE && expect < count - 1) failure = "newest record went back";
      if (const std::string what = Mismatch(*row, expect); !what.empty())
        failure = what + " of " + std::to_string(expect);
      newest = std::max(newest, expect);
      ++reads;
    }
  }
  writer.join();
  EXPECT_EQ(failure, "");
  EXPECT_GT(reads, 1000u);
  EXPECT_EQ(io.GetTotalRecordNo(), total);
  ExpectRecord(io, total - 1);
  EXPECT_EQ(io.CloseAll(), 0);
}

}  // namespace
