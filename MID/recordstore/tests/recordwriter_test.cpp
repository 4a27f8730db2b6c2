// Writing record series: block and file changes, continuing a series, read-only writers,
// rewriting in place and writes that fail.
#include "recordstore/recordwriter.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "file_size_limit.h"
#include "platform/byteorder.h"
#include "record_rows.h"
#include "recordstore/recordreader.h"
#include "recordstore/sessionrecordio.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace record_rows;
using byteorder::ReadLE32;
using byteorder::ReadLE64;

constexpr uint64_t kSmallPerFile = 1024 * 128;
const char kPrefix[] = "JEX_TRC_";

// A series of a u32 and a text whose length varies, so that offsets differ from record to record.
const std::vector<_SRecordDataDef> kDefs = {Def("value", APP_RECORD_DATA_UINT32),
                                            Def("name", APP_RECORD_DATA_STRING)};

std::string NameOf(uint64_t n, int generation) {
  return "g" + std::to_string(generation) + "-" + std::string(n % 7, 'x') + std::to_string(n);
}

void Fill(Row& row, uint64_t n, int generation) {
  SetNumber(row[0], APP_RECORD_DATA_UINT32, uint32_t(n * 3 + uint64_t(generation)));
  SetText(row[1], NameOf(n, generation).c_str());
}

class RecordSeries : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }

  int Init(CAppRecordFileWriter& w, unsigned access = 256) {
    return w.Init(APP_RECORD_FILE_TRACE_FRAMES, int(kDefs.size()), kDefs.data(), kPrefix, access, &session,
                  true);
  }
  // Appends records first .. first + count - 1 of a generation.
  void Append(CAppRecordFileWriter& w, uint64_t first, uint64_t count, int generation = 0) {
    Row row(2);
    for (uint64_t n = first; n < first + count; ++n) {
      Fill(row, n, generation);
      ASSERT_EQ(w.WriteRecord(n, row.ptrs()), 0) << "record " << n;
    }
  }
  void WriteSeries(uint64_t count) {
    CAppRecordFileWriter w;
    ASSERT_EQ(Init(w), 0);
    Append(w, 0, count);
    ASSERT_EQ(w.CloseWriter(), 0);
  }
  // Reads the whole series; record n must be of generation gen(n).
  template <typename Generation>
  void ExpectSeries(uint64_t total, Generation gen) {
    CAppRecordFileReader reader;
    ASSERT_EQ(reader.Open(kPrefix, &session, APP_RECORD_FILE_TRACE_FRAMES, true), 0);
    ASSERT_EQ(reader.GetTotalRecordNo(), total);
    std::vector<CAppRecordColumn*>* row = nullptr;
    for (uint64_t n = 0; n < total; ++n) {
      ASSERT_EQ(reader.ReadRecord(n, row), 0) << "record " << n;
      ASSERT_EQ((*row)[0]->GetValue().u32, uint32_t(n * 3 + uint64_t(gen(n)))) << "record " << n;
      ASSERT_STREQ((*row)[1]->GetText(), NameOf(n, gen(n)).c_str()) << "record " << n;
    }
    EXPECT_EQ(reader.ReadRecord(total, row), -1);
  }
  // A writer that goes on after an unclean end that left ten counted records: it finds the ten
  // and adds five of generation 2 after them, and the series reads back whole.
  void GoOnAfterTenCountedRecords() {
    {
      CAppRecordFileWriter w;
      ASSERT_EQ(Init(w), 0);
      EXPECT_EQ(w.GetTotalRecordNo(), 10u);
      Append(w, 10, 5, 2);
      ASSERT_EQ(w.CloseWriter(), 0);
    }
    ExpectSeries(15, [](uint64_t n) { return n < 10 ? 0 : 2; });
  }
  fs::path File(int index) const { return SeriesFile(dir.path(), kPrefix, index); }

  testing_support::TempDir dir;
  testing_support::FakeSession session;
};

TEST_F(RecordSeries, NewWriterCountsNothing) {
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  EXPECT_EQ(w.GetTotalRecordNo(), RECORD_NONE);
  EXPECT_EQ(w.CloseWriter(), 0);
  EXPECT_FALSE(fs::exists(File(0)));
  CAppRecordFileWriter none;
  EXPECT_EQ(none.Init(APP_RECORD_FILE_TRACE_FRAMES, 0, kDefs.data(), kPrefix, 256, &session, true), -1);
}

TEST_F(RecordSeries, BlockAndFileChangesOfASmallSeries) {
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  Append(w, 0, 1025);  // the 1025th record starts block 1
  w.Flush();
  std::vector<uint8_t> file = ReadBytes(File(0));
  const uint64_t block0 = 2088 + 2 * 68 + 1024 * 8;
  EXPECT_EQ(ReadLE32(&file[28]), 2u);
  EXPECT_EQ(ReadLE32(&file[32]), 1025u);
  EXPECT_EQ(ReadLE64(&file[36]), block0);
  const uint32_t bytes0 = ReadLE32(&file[44]);
  EXPECT_EQ(ReadLE32(&file[48]), 1024u);
  EXPECT_EQ(ReadLE64(&file[52]), block0 + bytes0 + 1024 * 8);
  EXPECT_EQ(ReadLE32(&file[64]), 1u);
  // Block 0's id index went to disk with the block change.
  EXPECT_EQ(ReadLE32(&file[size_t(block0) - 8192 + 1023 * 8]) +
                ReadLE32(&file[size_t(block0) - 8192 + 1023 * 8 + 4]),
            bytes0);

  Append(w, 1025, kSmallPerFile - 1025 + 10);  // into file 1
  EXPECT_EQ(w.GetTotalRecordNo(), kSmallPerFile + 10);
  ASSERT_EQ(w.CloseWriter(), 0);
  file = ReadBytes(File(0));
  EXPECT_EQ(ReadLE32(&file[28]), 128u);
  EXPECT_EQ(ReadLE32(&file[32]), kSmallPerFile);
  file = ReadBytes(File(1));
  EXPECT_EQ(ReadLE32(&file[28]), 1u);
  EXPECT_EQ(ReadLE32(&file[32]), 10u);
  EXPECT_FALSE(fs::exists(File(2)));
  ExpectSeries(kSmallPerFile + 10, [](uint64_t) { return 0; });
}

TEST_F(RecordSeries, SeriesEndingOnAFullFileCountsAllOfIt) {
  WriteSeries(kSmallPerFile);
  EXPECT_FALSE(fs::exists(File(1)));
  CAppRecordFileReader reader;
  ASSERT_EQ(reader.Open(kPrefix, &session, APP_RECORD_FILE_TRACE_FRAMES, false), 0);
  EXPECT_EQ(reader.GetTotalRecordNo(), kSmallPerFile);
  EXPECT_EQ(reader.GetRecordsPerBlock(), 1024u);  // from the file, not from the small flag
}

// Continuing a series that ends nowhere special, on a block boundary and on a file boundary.
TEST_F(RecordSeries, ContinuesWhereTheSeriesEnds) {
  struct Case {
    const char* what;
    uint64_t existing;
  };
  for (const Case& k : {Case{"empty series", 0}, Case{"inside a block", 1500}, Case{"block boundary", 1024},
                        Case{"file boundary", kSmallPerFile}}) {
    SCOPED_TRACE(k.what);
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    if (k.existing) WriteSeries(k.existing);
    CAppRecordFileWriter w;
    ASSERT_EQ(Init(w), 0);
    EXPECT_EQ(w.GetTotalRecordNo(), k.existing ? k.existing : RECORD_NONE);
    Append(w, k.existing, 1100, 1);  // crosses the next block boundary
    ASSERT_EQ(w.CloseWriter(), 0);
    const uint64_t existing = k.existing;
    ExpectSeries(existing + 1100, [existing](uint64_t n) { return n < existing ? 0 : 1; });
  }
}

// After an unclean end the file holds record bytes that its header does not count; new records go
// where the block table says the data ends.
TEST_F(RecordSeries, ContinuesAtTheBlockTableEndAfterAnUncleanEnd) {
  const fs::path snapshot = dir.path() / "snapshot.rcd";
  {
    CAppRecordFileWriter w;
    ASSERT_EQ(Init(w), 0);
    Append(w, 0, 10);
    w.Flush();
    Append(w, 10, 300, 7);  // spills past the 4 KiB buffer without a new header
    fs::copy_file(File(0), snapshot);
    ASSERT_EQ(w.CloseWriter(), 0);
  }
  fs::copy_file(snapshot, File(0), fs::copy_options::overwrite_existing);
  ASSERT_GT(fs::file_size(File(0)), 2088 + 2 * 68 + 8192 + 10 * 20);
  GoOnAfterTenCountedRecords();
}

// An unclean end between writing the id index and the header leaves entries behind the counted
// records; a writer that goes on clears them, so that the index holds only what its header counts.
TEST_F(RecordSeries, ContinuingAfterAnUncleanEndClearsIndexEntriesTheHeaderDoesNotCount) {
  const fs::path counted = dir.path() / "counted.rcd";
  {
    CAppRecordFileWriter w;
    ASSERT_EQ(Init(w), 0);
    Append(w, 0, 10);
    ASSERT_EQ(w.Flush(), 0);
    fs::copy_file(File(0), counted);
    Append(w, 10, 300, 7);
    ASSERT_EQ(w.CloseWriter(), 0);
  }
  // The header of the 10 records over the file whose index already holds 310.
  std::vector<uint8_t> bytes = testing_support::ReadBytes(File(0));
  const std::vector<uint8_t> header = testing_support::ReadBytes(counted);
  std::copy_n(header.begin(), 2088, bytes.begin());
  ASSERT_TRUE(testing_support::WriteBytes(File(0), bytes));
  ASSERT_NO_FATAL_FAILURE(GoOnAfterTenCountedRecords());
  const std::vector<uint8_t> after = testing_support::ReadBytes(File(0));
  const size_t index = 2088 + 2 * 68;
  ASSERT_GE(after.size(), index + 1024 * 8);
  for (size_t at = index + 15 * 8; at < index + 1024 * 8; ++at) ASSERT_EQ(after[at], 0) << "byte " << at;
}

TEST_F(RecordSeries, ReadOnlyWriterLeavesTheFilesUnchanged) {
  WriteSeries(kSmallPerFile + 20);
  const std::vector<uint8_t> before0 = ReadBytes(File(0)), before1 = ReadBytes(File(1));
  const auto time0 = fs::last_write_time(File(0)), time1 = fs::last_write_time(File(1));
  {
    CSessionAppRecordIO io;
    ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, kDefs.data(), kPrefix, RECORD_ACCESS_READ_ONLY,
                      &session, true),
              0);
    EXPECT_EQ(io.GetTotalRecordNo(), kSmallPerFile + 20);
    Row row(2);
    Fill(row, 0, 5);
    EXPECT_EQ(io.WriteRecord(0, row.ptrs()), -1);
    io.Flush();
    std::vector<CAppRecordColumn*>* read = nullptr;
    ASSERT_EQ(io.ReadRecord(kSmallPerFile + 19, read), 0);  // through the writer's header of file 1
    EXPECT_STREQ((*read)[1]->GetText(), NameOf(kSmallPerFile + 19, 0).c_str());
    ASSERT_EQ(io.ReadRecord(77, read), 0);  // through the internal reader
    EXPECT_STREQ((*read)[1]->GetText(), NameOf(77, 0).c_str());
    EXPECT_EQ(io.CloseAll(), 0);
  }
  EXPECT_EQ(ReadBytes(File(0)), before0);
  EXPECT_EQ(ReadBytes(File(1)), before1);
  EXPECT_EQ(fs::last_write_time(File(0)), time0);
  EXPECT_EQ(fs::last_write_time(File(1)), time1);
}

TEST_F(RecordSeries, UpdateRecordRewritesValuesInPlace) {
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  Append(w, 0, 1030);  // record 1027 is still in the block buffer
  const fs::path file = File(0);
  Row shorter(2);
  SetNumber(shorter[0], APP_RECORD_DATA_UINT32, 42);
  SetText(shorter[1], "s");
  ASSERT_EQ(w.UpdateRecord(1027, shorter.ptrs()), 0);
  ASSERT_EQ(w.UpdateRecord(6, shorter.ptrs()), 0);

  Row longer(2);
  SetNumber(longer[0], APP_RECORD_DATA_UINT32, 43);
  SetText(longer[1], (NameOf(5, 0) + "more").c_str());
  const std::vector<uint8_t> before = ReadBytes(file);
  EXPECT_EQ(w.UpdateRecord(5, longer.ptrs()), -1);
  EXPECT_EQ(ReadBytes(file), before);
  EXPECT_EQ(w.UpdateRecord(2000, longer.ptrs()), -1);              // beyond the records of file 0
  EXPECT_EQ(w.UpdateRecord(3 * kSmallPerFile, longer.ptrs()), 0);  // no such file: nothing to do
  Row wrongType(2);
  SetNumber(wrongType[0], APP_RECORD_DATA_UINT16, 1);
  SetText(wrongType[1], "x");
  EXPECT_EQ(w.UpdateRecord(5, wrongType.ptrs()), -1);
  Append(w, 1030, 2);  // the writer goes on appending after the rewrite
  ASSERT_EQ(w.CloseWriter(), 0);

  CAppRecordFileReader reader;
  ASSERT_EQ(reader.Open(kPrefix, &session, APP_RECORD_FILE_TRACE_FRAMES, true), 0);
  ASSERT_EQ(reader.GetTotalRecordNo(), 1032u);
  std::vector<CAppRecordColumn*>* row = nullptr;
  for (uint64_t n : {6ull, 1027ull}) {
    ASSERT_EQ(reader.ReadRecord(n, row), 0);
    EXPECT_EQ((*row)[0]->GetValue().u32, 42u);
    EXPECT_STREQ((*row)[1]->GetText(), "s");
  }
  ASSERT_EQ(reader.ReadRecord(5, row), 0);
  EXPECT_STREQ((*row)[1]->GetText(), NameOf(5, 0).c_str());
  ASSERT_EQ(reader.ReadRecord(1031, row), 0);
  EXPECT_STREQ((*row)[1]->GetText(), NameOf(1031, 0).c_str());

  // The record keeps its number and length; the bytes after the shorter values are zero.
  const std::vector<uint8_t> bytes = ReadBytes(file);
  const size_t block0 = 2088 + 2 * 68 + 8192;
  const uint32_t offset = ReadLE32(&bytes[block0 - 8192 + 6 * 8]),
                 length = ReadLE32(&bytes[block0 - 8192 + 6 * 8 + 4]);
  const uint8_t* record = &bytes[block0 + offset];
  EXPECT_EQ(ReadLE64(record), 6u);
  EXPECT_EQ(ReadLE32(record + 9), 42u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(record + 15)), "s");
  for (uint32_t i = 17; i < length; ++i) EXPECT_EQ(record[i], 0) << "byte " << i;
}

TEST_F(RecordSeries, RefusesRowsThatCannotBeStored) {
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  struct Case {
    const char* what;
    void (*make)(Row&);
  };
  const Case refused[] = {
      {"text too long for its 16-bit length", [](Row& r) { SetText(r[1], std::string(65535, 't').c_str()); }},
      {"column of another type", [](Row& r) { SetNumber(r[0], APP_RECORD_DATA_INT32, 1); }},
      {"column never given a type", [](Row& r) { r[0] = CAppRecordColumn(); }},
  };
  for (const Case& k : refused) {
    Row row(2);
    Fill(row, 0, 0);
    k.make(row);
    EXPECT_EQ(w.WriteRecord(0, row.ptrs()), -1) << k.what;
  }
  Row shortRow(1);
  SetNumber(shortRow[0], APP_RECORD_DATA_UINT32, 1);
  EXPECT_EQ(w.WriteRecord(0, shortRow.ptrs()), -1) << "row with a column missing";
  EXPECT_EQ(w.GetTotalRecordNo(), RECORD_NONE);

  Row longest(2);
  SetNumber(longest[0], APP_RECORD_DATA_UINT32, 0);
  SetText(longest[1], std::string(65534, 't').c_str());
  EXPECT_EQ(w.WriteRecord(0, longest.ptrs()), 0);
  ASSERT_EQ(w.CloseWriter(), 0);
  EXPECT_EQ(w.WriteRecord(0, longest.ptrs()), -1) << "closed writer";

  // Byte arrays are held to the same 16-bit limit.
  const std::vector<_SRecordDataDef> bytesDef = {Def("bytes", APP_RECORD_DATA_BYTES)};
  CAppRecordFileWriter b;
  ASSERT_EQ(b.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, bytesDef.data(), "B_", 1, &session, true), 0);
  Row array(1);
  SetBytes(array[0], APP_RECORD_DATA_BYTES, std::vector<uint8_t>(65536, 1));
  EXPECT_EQ(b.WriteRecord(0, array.ptrs()), -1);
  SetBytes(array[0], APP_RECORD_DATA_BYTES, std::vector<uint8_t>(65535, 1));
  EXPECT_EQ(b.WriteRecord(0, array.ptrs()), 0);
  EXPECT_EQ(b.GetTotalRecordNo(), 1u);
}

TEST_F(RecordSeries, BlobRecordsAreStoredAsRowsOfTheirOneBlobColumn) {
  const std::vector<_SRecordDataDef> blobDef = {Def("Frame", APP_RECORD_DATA_BLOB)};
  std::vector<uint8_t> bytes(300);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + 1);
  // Lengths from 0 up, over a block change and into a second file.
  const uint64_t count = kSmallPerFile + 5;
  auto length = [&](uint64_t n) { return uint32_t(n % bytes.size()); };
  {
    CAppRecordFileWriter rows, blobs;
    ASSERT_EQ(rows.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, blobDef.data(), "R_", 256, &session, true), 0);
    ASSERT_EQ(blobs.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, blobDef.data(), "B_", 256, &session, true), 0);
    Row row(1);
    for (uint64_t n = 0; n < count; ++n) {
      row[0].BorrowData(APP_RECORD_DATA_BLOB, bytes.data(), length(n));
      ASSERT_EQ(rows.WriteRecord(n, row.ptrs()), 0) << "record " << n;
      ASSERT_EQ(blobs.WriteBlobRecord(bytes.data(), length(n)), 0) << "record " << n;
    }
    EXPECT_EQ(blobs.GetTotalRecordNo(), count);
    EXPECT_EQ(blobs.WriteBlobRecord(nullptr, 1), -1) << "no bytes";
    ASSERT_EQ(rows.CloseWriter(), 0);
    ASSERT_EQ(blobs.CloseWriter(), 0);
    EXPECT_EQ(blobs.WriteBlobRecord(bytes.data(), 1), -1) << "closed writer";
  }
  for (int file : {0, 1})
    EXPECT_EQ(ReadBytes(SeriesFile(dir.path(), "B_", file)), ReadBytes(SeriesFile(dir.path(), "R_", file)))
        << "file " << file;

  CAppRecordFileWriter other;
  ASSERT_EQ(Init(other), 0);
  EXPECT_EQ(other.WriteBlobRecord(bytes.data(), 4), -1) << "series of other columns";
  CAppRecordFileWriter readOnly;
  ASSERT_EQ(readOnly.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, blobDef.data(), "B_", RECORD_ACCESS_READ_ONLY,
                          &session, true),
            0);
  EXPECT_EQ(readOnly.WriteBlobRecord(bytes.data(), 4), -1) << "read-only writer";
  EXPECT_EQ(readOnly.GetTotalRecordNo(), count);
}

TEST_F(RecordSeries, RefusesToContinueASeriesItWouldMisread) {
  WriteSeries(10);
  const std::vector<_SRecordDataDef> otherTypes = {Def("value", APP_RECORD_DATA_UINT16),
                                                   Def("name", APP_RECORD_DATA_STRING)};
  CAppRecordFileWriter w;
  EXPECT_EQ(w.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, otherTypes.data(), kPrefix, 256, &session, true), -1);
  EXPECT_EQ(w.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, kDefs.data(), kPrefix, 256, &session, true), -1);
  EXPECT_EQ(w.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, kDefs.data(), kPrefix, 256, &session, false),
            -1);  // block size
  // A first file that cannot be read is not overwritten.
  std::vector<uint8_t> damaged = ReadBytes(File(0));
  damaged.resize(100);
  WriteBytes(File(0), damaged);
  EXPECT_EQ(Init(w), -1);
  EXPECT_EQ(ReadBytes(File(0)), damaged);
}

TEST_F(RecordSeries, RecordLargerThanTheBlockBufferIsStored) {
  const std::vector<_SRecordDataDef> blobDef = {Def("blob", APP_RECORD_DATA_BLOB)};
  CSessionAppRecordIO io;
  ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, blobDef.data(), "BIG_", 1, &session, false), 0);
  std::vector<uint8_t> blob(9 * 1024 * 1024);
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 7);
  Row row(1);
  SetBytes(row[0], APP_RECORD_DATA_BLOB, {1, 2, 3});
  ASSERT_EQ(io.WriteRecord(0, row.ptrs()), 0);
  SetBytes(row[0], APP_RECORD_DATA_BLOB, blob);
  ASSERT_EQ(io.WriteRecord(0, row.ptrs()), 0);
  std::vector<CAppRecordColumn*>* read = nullptr;
  ASSERT_EQ(io.ReadRecord(1, read), 0);  // from the grown buffer, through a grown copy
  ASSERT_EQ((*read)[0]->getLen(), blob.size());
  EXPECT_EQ(std::memcmp((*read)[0]->GetData(), blob.data(), blob.size()), 0);
  ASSERT_EQ(io.CloseAll(), 0);

  CAppRecordFileReader reader;
  ASSERT_EQ(reader.Open("BIG_", &session, APP_RECORD_FILE_TRACE_FRAMES, false), 0);
  ASSERT_EQ(reader.ReadRecord(1, read), 0);  // the window grows to the record
  ASSERT_EQ((*read)[0]->getLen(), blob.size());
  EXPECT_EQ(std::memcmp((*read)[0]->GetData(), blob.data(), blob.size()), 0);
  ASSERT_EQ(reader.ReadRecord(0, read), 0);
  EXPECT_EQ((*read)[0]->getLen(), 3u);
}

TEST_F(RecordSeries, FailedWritesAreReportedAndNothingAcceptedIsLost) {
  CSessionAppRecordIO io;
  ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, kDefs.data(), kPrefix, 256, &session, true), 0);
  Row row(2);
  uint64_t stored = 0;
  {
    FileSizeLimit cap(64 * 1024);  // the disk is "full" at 64 KiB
    int failures = 0;
    for (uint64_t n = 0; n < 5000 && failures < 3; ++n) {
      Fill(row, stored, 0);
      if (io.WriteRecord(n, row.ptrs()) == 0)
        ++stored;
      else
        ++failures;
    }
    ASSERT_EQ(failures, 3);
    ASSERT_GT(stored, 1000u);
    EXPECT_EQ(io.GetTotalRecordNo(), stored);
    std::vector<CAppRecordColumn*>* read = nullptr;
    for (uint64_t n = 0; n < stored; ++n) {
      ASSERT_EQ(io.ReadRecord(n, read), 0) << "record " << n;
      ASSERT_STREQ((*read)[1]->GetText(), NameOf(n, 0).c_str());
    }
  }
  // With room again the records held back are written where they belong.
  Fill(row, stored, 0);
  ASSERT_EQ(io.WriteRecord(0, row.ptrs()), 0);
  ++stored;
  ASSERT_EQ(io.CloseAll(), 0);
  ExpectSeries(stored, [](uint64_t) { return 0; });
}

TEST_F(RecordSeries, CloseReportsDataItCouldNotWrite) {
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  Append(w, 0, 10);
  w.Flush();
  const uintmax_t size = fs::file_size(File(0));
  Append(w, 10, 10);
  FileSizeLimit cap(size);
  EXPECT_EQ(w.CloseWriter(), -1);
}

// Flush commits the file; StartFlush writes the same bytes and only starts the disk on them.
// Both report a full disk and keep what they could not write for the next try.
TEST_F(RecordSeries, FlushAndStartFlushReportAFullDiskAndWriteWhatWasHeldOnceThereIsRoom) {
  for (auto flush : {&CSessionAppRecordIO::Flush, &CSessionAppRecordIO::StartFlush}) {
    SCOPED_TRACE(flush == &CSessionAppRecordIO::Flush ? "Flush" : "StartFlush");
    fs::remove_all(dir.path());
    fs::create_directories(dir.path());
    CSessionAppRecordIO io;
    ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, kDefs.data(), kPrefix, 256, &session, true), 0);
    EXPECT_EQ((io.*flush)(), 0) << "nothing written yet: nothing to do";
    Row row(2);
    for (uint64_t n = 0; n < 20; ++n) {
      if (n == 10) {
        ASSERT_EQ((io.*flush)(), 0);
      }
      Fill(row, n, 0);
      ASSERT_EQ(io.WriteRecord(n, row.ptrs()), 0);
    }
    {
      FileSizeLimit cap(fs::file_size(File(0)));  // the ten records still buffered do not fit
      EXPECT_EQ((io.*flush)(), -1);
    }
    EXPECT_EQ((io.*flush)(), 0);
    ExpectSeries(20, [](uint64_t) { return 0; });  // on disk before the close
    ASSERT_EQ(io.CloseAll(), 0);
    ExpectSeries(20, [](uint64_t) { return 0; });
  }
}

// Writing out early, once or repeatedly, with or without records in between, and flushing after
// it leave the same bytes as a writer that only closes; also across block ends and full-size
// buffers.
TEST_F(RecordSeries, StartFlushLeavesTheBytesOfAPlainClose) {
  struct Case {
    const char* name;
    bool small;
    uint64_t records;
  };
  for (const Case& c : {Case{"small, over two blocks", true, 2500}, Case{"full size", false, 40000}}) {
    SCOPED_TRACE(c.name);
    auto write = [&](bool early) {
      fs::remove_all(dir.path());
      fs::create_directories(dir.path());
      CSessionAppRecordIO io;
      EXPECT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 2, kDefs.data(), kPrefix, 256, &session, c.small), 0);
      Row row(2);
      for (uint64_t n = 0; n < c.records; ++n) {
        Fill(row, n, 0);
        EXPECT_EQ(io.WriteRecord(n, row.ptrs()), 0);
        if (early && n % 997 == 0) {
          EXPECT_EQ(io.StartFlush(), 0);
          if (n % 3 == 0) {
            EXPECT_EQ(io.StartFlush(), 0);
          }
          if (n % 2 == 0) {
            EXPECT_EQ(io.Flush(), 0);
          }
        }
      }
      if (early) {
        EXPECT_EQ(io.StartFlush(), 0);
        EXPECT_EQ(io.Flush(), 0);
      }
      EXPECT_EQ(io.CloseAll(), 0);
      return testing_support::ReadBytes(File(0));
    };
    const std::vector<uint8_t> plain = write(false);
    const std::vector<uint8_t> early = write(true);
    ASSERT_FALSE(plain.empty());
    EXPECT_TRUE(plain == early);
  }
}

TEST_F(RecordSeries, FileThatCannotBeCreatedIsNotCounted) {
  session.sessionDir = (dir.path() / "missing").string();
  CAppRecordFileWriter w;
  ASSERT_EQ(Init(w), 0);
  Row row(2);
  Fill(row, 0, 0);
  EXPECT_EQ(w.WriteRecord(0, row.ptrs()), -1);
  EXPECT_EQ(w.GetTotalRecordNo(), RECORD_NONE);
  EXPECT_EQ(w.CloseWriter(), 0);
}

}  // namespace
