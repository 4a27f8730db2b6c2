#include "recordstore/resultfile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <vector>

#include "Nucleus/frame.h"
#include "file_size_limit.h"
#include "platform/byteorder.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeSession;
using testing_support::TempDir;

// A trace of `count` frames whose frame n carries frame number n; it counts its reads.
class NumberedTrace final : public CTrcFileReaderInterface {
 public:
  explicit NumberedTrace(uint64_t count) : count_(count) {}
  int GetFirstFrame(_SFrame** f) override { return GetFrame(0, f); }
  // The next number is taken from the old frame before GetFrame sets *f to null. After a failed
  // read *f is null, so a further call gives -1 as well.
  int GetNextFrame(_SFrame** f) override { return *f ? GetFrame((*f)->frameNo + 1, f) : -1; }
  int GetFrame(uint64_t n, _SFrame** f) override {
    ++reads;
    *f = nullptr;
    if (n >= count_) return -1;
    // The one frame object is refilled on each successful read, so an earlier pointer then shows
    // the newer frame.
    frame_ = {};
    // The length of a frame without captured bytes; one with 10 such bytes would carry 16.
    frame_.length = 6;
    frame_.frameNo = n;
    *f = &frame_;
    return 0;
  }
  // Without the check, count_ - 1 would wrap to the largest 64-bit number in an empty trace.
  int GetLastFrame(_SFrame** f) override { return count_ ? GetFrame(count_ - 1, f) : -1; }
  uint64_t GetTotalFrameNumber() override { return count_; }
  int reads = 0;

 private:
  uint64_t count_;
  _SFrame frame_{};
};

using Writer = testing_support::Owned<CResultTrcFileWriter, &CResultTrcFileWriter::Delete>;
using Reader = testing_support::Owned<CResultTrcFileReader, &CResultTrcFileReader::Delete>;

class ResultFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    session.sessionDir = dir.path().string();
    session.trcReader = &trace;
  }
  std::string Name(const char* leaf = "filter.res") const { return (dir.path() / leaf).string(); }
  Reader NewReader() { return Reader(CResultTrcFileReader::CreateInstance(&session)); }
  // An empty list leaves a file of just the header. A failed ASSERT ends this helper but not the
  // test that called it.
  void WriteFile(const std::string& name, const std::vector<uint64_t>& numbers) {
    Writer w(CResultTrcFileWriter::CreateInstance());
    ASSERT_EQ(w->OpenFile(name.c_str(), 1), 0);
    for (uint64_t n : numbers) ASSERT_EQ(w->WriteFrame(n), 0);
    ASSERT_EQ(w->Close(), 0);
  }
  // The frame number that reading entry i gives, or -1 when the read fails.
  int64_t FrameAt(CResultTrcFileReader& r, uint64_t i) {
    // Starts from a non-null pointer, so the null check below proves that a failed read cleared
    // it.
    _SFrame* f = reinterpret_cast<_SFrame*>(1);
    if (r.GetFrame(i, &f) != 0) {
      EXPECT_EQ(f, nullptr);
      return -1;
    }
    return int64_t(f->frameNo);
  }
  std::vector<uint64_t> Entries(const std::string& name) {
    const std::vector<uint8_t> bytes = testing_support::ReadBytes(name);
    std::vector<uint64_t> out;
    // Stops before a trailing part of fewer than 8 bytes; a file of 40 bytes gives one entry, at
    // offset 32.
    for (size_t at = RESULT_FILE_HEADER_SIZE; at + 8 <= bytes.size(); at += 8)
      out.push_back(byteorder::ReadLE64(bytes.data() + at));
    return out;
  }

  TempDir dir;
  FakeSession session;
  NumberedTrace trace{1000000};
};

// The size less the header must be a multiple of 8: 40 bytes give (40 - 32) / 8 = 1 entry, while
// 36 leave half an entry and the open fails.
TEST_F(ResultFiles, OpenChecksHeaderAndSize) {
  struct Case {
    const char* what;
    size_t size;  // bytes of the file; SIZE_MAX: no file
    int result;
    uint64_t total;
  } cases[] = {
      {"header only: no entries", 32, 0, 0},  {"one entry", 40, 0, 1}, {"a broken entry", 36, -1, 0},
      {"shorter than the header", 10, -1, 0}, {"empty", 0, -1, 0},     {"missing", SIZE_MAX, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string name = Name(c.what);
    if (c.size != SIZE_MAX) {
      // The header bytes are zeros too, so the files that open do so by their size alone.
      std::vector<char> bytes(c.size, 0);
      std::ofstream(name, std::ios::binary).write(bytes.data(), bytes.size());
    }
    Reader r = NewReader();
    EXPECT_EQ(r->OpenFile(&session, name.c_str()), c.result);
    EXPECT_EQ(r->GetTotalFrameNumber(), c.total);
    EXPECT_EQ(FrameAt(*r, c.total), -1) << "no entry past the total";
  }
}

TEST_F(ResultFiles, ListedFramesAreServedFromTheTrace) {
  // Deliberately unsorted, so that entries must come back in list order; 999999 is the last frame
  // of the trace.
  WriteFile(Name(), {7, 3, 999999, 0});
  Reader r = NewReader();
  ASSERT_EQ(r->OpenFile(&session, Name().c_str()), 0);
  ASSERT_EQ(r->GetTotalFrameNumber(), 4u);
  EXPECT_EQ(FrameAt(*r, 0), 7);
  EXPECT_EQ(FrameAt(*r, 1), 3);
  EXPECT_EQ(FrameAt(*r, 2), 999999);
  EXPECT_EQ(FrameAt(*r, 3), 0);
  EXPECT_EQ(FrameAt(*r, 4), -1);
  // Entry 0 holds 7, so the 0 expected here cannot come from the start of the list.
  EXPECT_EQ(FrameAt(*r, RESULT_TRACE_FIRST_FRAME), 0) << "the all-ones index means trace frame 0";

  _SFrame* f = reinterpret_cast<_SFrame*>(1);
  // Stepping through frames fails on a result reader even with four entries listed; only access by
  // index works.
  EXPECT_EQ(r->GetFirstFrame(&f), -1);
  EXPECT_EQ(f, nullptr);
  EXPECT_EQ(r->GetLastFrame(&f), -1);
  EXPECT_EQ(r->GetNextFrame(&f), -1);
  EXPECT_EQ(r->GetStackById(0), nullptr);

  {
    SCOPED_TRACE("a frame number the trace does not have");
    // Frame numbers run from 0 to 999999, so 1000000 is one too far. The file still opens, and the
    // read of the entry fails.
    WriteFile(Name("beyond.res"), {trace.GetTotalFrameNumber()});
    Reader b = NewReader();
    ASSERT_EQ(b->OpenFile(&session, Name("beyond.res").c_str()), 0);
    EXPECT_EQ(FrameAt(*b, 0), -1);
  }
  r->Close();
  EXPECT_EQ(r->GetTotalFrameNumber(), 0u);
  EXPECT_EQ(FrameAt(*r, 0), -1);
}

TEST_F(ResultFiles, PagesAreLoadedOnlyWhenAnEntryLiesOutsideTheLoadedOne) {
  std::vector<uint64_t> numbers;
  for (uint64_t i = 0; i < 10; ++i) numbers.push_back(100 + i);
  WriteFile(Name(), numbers);
  Reader r = NewReader();
  // Pages of 4 split the ten entries into 0-3, 4-7 and 8-9.
  r->SetPageEntries(4);
  ASSERT_EQ(r->OpenFile(&session, Name().c_str()), 0);
  ASSERT_EQ(r->GetTotalFrameNumber(), 10u);

  EXPECT_EQ(FrameAt(*r, 3), 103);  // loads page 0 (entries 0-3)
  // Change entries 2 and 4 on disk: page 0 stays loaded, page 1 is read afresh.
  {
    // Opening for both reading and writing keeps the file's contents; the inner scope closes the
    // stream, so the changes are on disk before the next read.
    std::fstream io(Name(), std::ios::binary | std::ios::in | std::ios::out);
    uint8_t b[8];
    byteorder::WriteLE64(b, 502);
    io.seekp(32 + 2 * 8).write(reinterpret_cast<char*>(b), 8);
    byteorder::WriteLE64(b, 504);
    io.seekp(32 + 4 * 8).write(reinterpret_cast<char*>(b), 8);
  }
  EXPECT_EQ(FrameAt(*r, 2), 102) << "same page: no read";
  EXPECT_EQ(FrameAt(*r, 4), 504) << "across the boundary: page 1 loaded";
  EXPECT_EQ(FrameAt(*r, 2), 502) << "back: page 0 loaded again";
  EXPECT_EQ(FrameAt(*r, 9), 109) << "the last, short page";
  EXPECT_EQ(FrameAt(*r, 10), -1);
}

TEST_F(ResultFiles, AFullBufferIsWrittenWhenTheNextEntryComes) {
  const std::string name = Name();
  Writer w(CResultTrcFileWriter::CreateInstance());
  ASSERT_EQ(w->OpenFile(name.c_str(), 1), 0);
  EXPECT_EQ(fs::file_size(name), RESULT_FILE_HEADER_SIZE);
  for (uint64_t i = 0; i < RESULT_PAGE_ENTRIES; ++i) ASSERT_EQ(w->WriteFrame(i), 0);
  EXPECT_EQ(fs::file_size(name), RESULT_FILE_HEADER_SIZE);
  // The full buffer goes to disk to make room, and this entry itself waits in memory until Close.
  ASSERT_EQ(w->WriteFrame(7), 0);
  EXPECT_EQ(fs::file_size(name), RESULT_FILE_HEADER_SIZE + RESULT_PAGE_ENTRIES * 8);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(fs::file_size(name), RESULT_FILE_HEADER_SIZE + (RESULT_PAGE_ENTRIES + 1) * 8);

  // Read back with the real page size: the last entry lies on the second page.
  Reader r = NewReader();
  ASSERT_EQ(r->OpenFile(&session, name.c_str()), 0);
  ASSERT_EQ(r->GetTotalFrameNumber(), RESULT_PAGE_ENTRIES + 1);
  EXPECT_EQ(FrameAt(*r, RESULT_PAGE_ENTRIES - 1), int64_t(RESULT_PAGE_ENTRIES - 1));
  EXPECT_EQ(FrameAt(*r, RESULT_PAGE_ENTRIES), 7);
  EXPECT_EQ(FrameAt(*r, 1), 1);
}

TEST_F(ResultFiles, ReopeningANameKeepsOnlyTheNewEntries) {
  WriteFile(Name(), {1, 2, 3, 4, 5});
  // Entries left over from the longer first file would show up after the 9.
  WriteFile(Name(), {9});
  EXPECT_EQ(Entries(Name()), std::vector<uint64_t>{9});
}

TEST_F(ResultFiles, FailedWritesAreReportedAndLoseNoEntry) {
  const std::string name = Name();
  Writer w(CResultTrcFileWriter::CreateInstance());
  EXPECT_EQ(w->WriteFrame(1), -1) << "no file open";
  EXPECT_EQ(w->Flush(), -1);
  w->SetBufferEntries(4);
  ASSERT_EQ(w->OpenFile(name.c_str(), 1), 0);
  for (uint64_t i = 0; i < 4; ++i) ASSERT_EQ(w->WriteFrame(10 + i), 0);
  {
    // The disk fills up half-way through the four buffered entries.
    FileSizeLimit limit(RESULT_FILE_HEADER_SIZE + 2 * 8);
    // The refused entry is not kept, so the caller has to write it again; otherwise the list below
    // would hold 14 twice.
    EXPECT_EQ(w->WriteFrame(14), -1);
    EXPECT_EQ(w->Flush(), -1);
  }
  // Retries the whole buffer now that there is room; the part written before the failure must not
  // appear a second time.
  EXPECT_EQ(w->WriteFrame(14), 0);
  EXPECT_EQ(w->WriteFrame(15), 0);
  ASSERT_EQ(w->Close(), 0);
  EXPECT_EQ(Entries(name), (std::vector<uint64_t>{10, 11, 12, 13, 14, 15}));

  {
    SCOPED_TRACE("Close reports a flush that failed");
    ASSERT_EQ(w->OpenFile(name.c_str(), 1), 0);
    ASSERT_EQ(w->WriteFrame(1), 0);
    // Room for the header alone, so the one buffered entry cannot be written.
    FileSizeLimit limit(RESULT_FILE_HEADER_SIZE);
    EXPECT_EQ(w->Close(), -1);
  }
  EXPECT_EQ(w->OpenFile((dir.path() / "no" / "such.res").c_str(), 1), -1);
}

TEST_F(ResultFiles, SizesAndOffsetsPastFourGigabytesAreCountedIn64Bits) {
  // A sparse file of 600 million entries (4.8 GB), the last one written for real.
  const uint64_t entries = 600000000;
  const std::string name = Name();
  WriteFile(name, {});
  std::error_code ec;
  fs::resize_file(name, RESULT_FILE_HEADER_SIZE + entries * 8, ec);
  if (ec) GTEST_SKIP() << "no sparse files here";
  {
    std::fstream io(name, std::ios::binary | std::ios::in | std::ios::out);
    uint8_t b[8];
    byteorder::WriteLE64(b, 424242);
    io.seekp(std::streamoff(RESULT_FILE_HEADER_SIZE + (entries - 1) * 8))
        .write(reinterpret_cast<char*>(b), 8);
  }
  Reader r = NewReader();
  ASSERT_EQ(r->OpenFile(&session, name.c_str()), 0);
  ASSERT_EQ(r->GetTotalFrameNumber(), entries);
  EXPECT_EQ(FrameAt(*r, entries - 1), 424242);
  // The unwritten stretch of the file reads as zeros, which is a valid entry for trace frame 0.
  EXPECT_EQ(FrameAt(*r, entries - 2), 0);
}

}  // namespace
