/*
 * Writes packets into numbered capture files with CKCapFileWriter and reads them back with
 * CKCapFileReader, comparing bytes, file sizes and returned positions. MakePacket builds a packet,
 * Write lays it out as a live record for the writer, and ExpectRecord compares what the reader
 * gives with the same packet. Writer and reader meet through the fixture's session, which names
 * one temporary folder. A read returns the data position behind its record, counted over all files
 * without their headers. Buffered records reach the files when the writer flushes, needs room,
 * moves to the next file or is destroyed.
 */
#include "recordstore/kcapfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "file_size_limit.h"
#include "platform/byteorder.h"
#include "testing/captures.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeSession;
using testing_support::ReadBytes;
using testing_support::TempDir;

struct Packet {
  uint8_t port = 0;
  uint32_t sec = 0;
  uint32_t usec = 0;
  std::vector<uint8_t> bytes;
};

// The same length and seed give the same packet again, so a test can rebuild the expected packet
// instead of keeping it. The seed shifts every byte, so packets of nearby seeds differ throughout.
// The port stays within 1 to 7: seed 42 gives port 1.
Packet MakePacket(uint32_t length, uint32_t seed) {
  Packet p;
  p.port = uint8_t(seed % 7 + 1);
  p.sec = 1700000000 + seed;
  p.usec = seed * 13 % 1000000;
  p.bytes.resize(length);
  for (uint32_t i = 0; i < length; ++i) p.bytes[i] = uint8_t(i * 31 + seed);
  return p;
}

// Lays out the 14-byte record header by hand in little-endian order: port at 0, a zero at 1,
// seconds at 2, microseconds at 6, packet length at 10. Going byte by byte keeps the tests
// independent of how the compiler lays out _SKCAP_FRAME_HDR.
void PutHeader(uint8_t* at, uint8_t port, uint32_t sec, uint32_t usec, uint32_t len) {
  at[0] = port;
  at[1] = 0;
  byteorder::WriteLE32(at + 2, sec);
  byteorder::WriteLE32(at + 6, usec);
  byteorder::WriteLE32(at + 10, len);
}

// The record as the capture thread hands it over: a header whose bytes other than the length may
// already be overwritten, the packet, and the untouched copy of the header behind it.
std::vector<uint8_t> LiveRecord(const Packet& p) {
  const uint32_t len = uint32_t(p.bytes.size());
  // The 0xEE filler stays in the leading header except for its length. A writer that took the port
  // or the times from there would store 0xEE bytes, and ExpectRecord would notice.
  std::vector<uint8_t> rec(14 + len + 14, 0xEE);
  byteorder::WriteLE32(rec.data() + 10, len);
  std::copy(p.bytes.begin(), p.bytes.end(), rec.begin() + 14);
  PutHeader(rec.data() + 14 + len, p.port, p.sec, p.usec, len);
  return rec;
}

// The record lives only for this call, so the writer has to have copied it by the time WriteFrame
// returns. The result is WriteFrame's own: 0 when taken, -1 when refused.
int Write(CKCapFileWriter& writer, const Packet& p) {
  std::vector<uint8_t> rec = LiveRecord(p);
  return writer.WriteFrame(reinterpret_cast<_SKCAP_FRAME_HDR*>(rec.data()));
}

// The ASSERT macros need a void function and end only this helper, so the calling test goes on
// after a failure here. The length is asserted before the memcmp so that the comparison stays
// within the record that was read.
void ExpectRecord(const _SKCAP_FRAME_HDR* hdr, const Packet& p) {
  ASSERT_NE(hdr, nullptr);
  const auto* b = reinterpret_cast<const uint8_t*>(hdr);
  EXPECT_EQ(b[0], p.port);
  EXPECT_EQ(b[1], 0);
  EXPECT_EQ(byteorder::ReadLE32(b + 2), p.sec);
  EXPECT_EQ(byteorder::ReadLE32(b + 6), p.usec);
  ASSERT_EQ(byteorder::ReadLE32(b + 10), p.bytes.size());
  EXPECT_EQ(0, std::memcmp(b + 14, p.bytes.data(), p.bytes.size()));
}

// Asks the file system, so bytes still in the writer's buffer do not count. A missing file throws.
uint64_t FileSize(const fs::path& p) { return fs::file_size(p); }

// The one frame of the "big TCP" capture: 80,066 bytes.
std::vector<uint8_t> BigTcpFrame() {
  // Without a captures folder or a frame the result is empty, and the caller then runs without
  // this packet.
  const fs::path dir = testing_support::CapturesDir();
  if (dir.empty()) return {};
  testing_support::CaptureReader capture(dir / "bigtcp-ipv4.pcap");
  const _SFrame* frame = capture.Next();
  if (frame == nullptr) return {};
  // The bytes are copied out because the capture reader is destroyed on return.
  return {frame->Data(), frame->Data() + frame->dataLength};
}

class KCapFiles : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }
  // Uses the same folder as session.sessionDir, so the names match the files that writer and
  // reader open.
  fs::path File(uint32_t i) const { return KCapFileName(dir.path().c_str(), i); }

  using Reader = testing_support::Owned<CKCapFileReader, &CKCapFileReader::Delete>;
  // Init is expected to succeed even when the files are damaged or absent; such trouble shows in
  // the first read instead.
  Reader NewReader() {
    Reader r(CKCapFileReader::CreateInstance(&session));
    EXPECT_EQ(r->Init(), 0);
    return r;
  }

  TempDir dir;
  FakeSession session;
};

TEST_F(KCapFiles, RecordsOfEverySizeUpToTheLargestFrameComeBackInOrder) {
  std::vector<Packet> packets;
  const uint32_t sizes[] = {
      60,     // a minimal Ethernet frame: 74 bytes on disk
      1,      // a single byte
      1514,   // a full Ethernet frame
      65522,  // exactly fills a 64 KiB read buffer with its header
      65523,  // one byte more than that
      65536,  // the snapshot length of live capture
      3,
  };
  for (uint32_t i = 0; i < std::size(sizes); ++i) packets.push_back(MakePacket(sizes[i], i));
  if (std::vector<uint8_t> big = BigTcpFrame(); !big.empty()) {
    Packet p = MakePacket(0, 99);
    p.bytes = big;
    // Puts the large frame between the 1-byte and the 1514-byte packet, so the reader has to cope
    // with a big record and then return to small ones.
    packets.insert(packets.begin() + 2, p);
  }

  // Counts the 14-byte header and the packet for each record, but not the header copy behind it.
  // The file size check below therefore also shows that this copy is not stored.
  uint64_t data = 0;
  {
    CKCapFileWriter writer(&session);
    ASSERT_EQ(writer.Init(&session), 0);
    for (const Packet& p : packets) {
      ASSERT_EQ(Write(writer, p), 0) << p.bytes.size();
      data += 14 + p.bytes.size();
    }
    ASSERT_EQ(writer.Flush(), 0);
    EXPECT_EQ(writer.GetBufferedDataSize(), 0);
  }
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + data);
  const std::vector<uint8_t> file = ReadBytes(File(0));
  EXPECT_EQ(byteorder::ReadLE32(file.data()), KCAP_MAGIC_1);
  EXPECT_EQ(byteorder::ReadLE32(file.data() + 4), KCAP_MAGIC_2);
  EXPECT_TRUE(
      std::all_of(file.begin() + 8, file.begin() + KCAP_FILE_HEADER_SIZE, [](uint8_t b) { return b == 0; }));

  auto reader = NewReader();
  uint64_t pos = 0;
  for (const Packet& p : packets) {
    _SKCAP_FRAME_HDR* hdr = nullptr;
    // The expected result is the running end of the records: 74 after the 60-byte packet, then 89
    // after the single byte.
    pos += 14 + p.bytes.size();
    ASSERT_EQ(reader->ReadFrame(&hdr), int64_t(pos)) << p.bytes.size();
    ExpectRecord(hdr, p);
  }
  // Starts from a non-null value so that the null seen afterwards must have been set by the
  // failing read.
  _SKCAP_FRAME_HDR* hdr = reinterpret_cast<_SKCAP_FRAME_HDR*>(1);
  EXPECT_EQ(reader->ReadFrame(&hdr), -1);
  EXPECT_EQ(hdr, nullptr);
}

TEST_F(KCapFiles, BufferedBytesReachTheFileOnlyWhenWrittenOut) {
  CKCapFileWriter writer(&session);
  ASSERT_EQ(writer.Init(&session), 0);
  ASSERT_EQ(Write(writer, MakePacket(60, 1)), 0);
  // 60 bytes of packet and 14 of header. The file holds just its own header until Flush.
  EXPECT_EQ(writer.GetBufferedDataSize(), 74);
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE);
  ASSERT_EQ(writer.Flush(), 0);
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + 74);
}

TEST_F(KCapFiles, OversizedRecordIsRefusedAndLeavesTheBufferAlone) {
  CKCapFileWriter writer(&session);
  EXPECT_EQ(Write(writer, MakePacket(60, 1)), -1) << "no buffer before Init";
  ASSERT_EQ(writer.Init(&session), 0);
  ASSERT_EQ(Write(writer, MakePacket(60, 1)), 0);
  // One byte over the limit once the 14-byte header is added. The refusal must leave the 74 bytes
  // already buffered as they are, which the reads at the end confirm.
  EXPECT_EQ(Write(writer, MakePacket(KCAP_MAX_RECORD_SIZE - 14 + 1, 2)), -1);
  EXPECT_EQ(writer.GetBufferedDataSize(), 74);
  // The largest record the writer accepts is read back.
  const Packet largest = MakePacket(KCAP_MAX_RECORD_SIZE - 14, 3);
  ASSERT_EQ(Write(writer, largest), 0);
  ASSERT_EQ(writer.Flush(), 0);

  auto reader = NewReader();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  ASSERT_EQ(reader->ReadFrame(&hdr), 74);
  ExpectRecord(hdr, MakePacket(60, 1));
  ASSERT_EQ(reader->ReadFrame(&hdr), int64_t(74 + KCAP_MAX_RECORD_SIZE));
  ExpectRecord(hdr, largest);
}

TEST_F(KCapFiles, RollsOverBeforeTheLimitAndReadsAcrossFiles) {
  std::vector<Packet> packets;
  for (uint32_t i = 0; i < 10; ++i) packets.push_back(MakePacket(286, i));  // 300 bytes each
  {
    CKCapFileWriter writer(&session);
    ASSERT_EQ(writer.Init(&session), 0);
    // The limit counts record data without the file header. Three records make 900 bytes; a fourth
    // would make 1200, so it opens the next file.
    writer.SetMaxFileDataSize(1000);
    for (size_t i = 0; i < packets.size(); ++i) {
      ASSERT_EQ(Write(writer, packets[i]), 0);
      // The fourth record, i == 3, is the first that no longer fits. It must be the only one left
      // in the buffer, since the three before it belong to file 0.
      if (i == 3) {
        // Moving on to file 1 wrote everything meant for file 0 into it first.
        EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + 900);
        EXPECT_EQ(writer.GetBufferedDataSize(), 300);
      }
    }
  }
  // 3 records fit into 1000 bytes: files of 3, 3, 3 and 1 records.
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(FileSize(File(i)), KCAP_FILE_HEADER_SIZE + 900) << i;
  // No Flush was called, so the last record got here through the writer's destruction at the end
  // of the block above.
  EXPECT_EQ(FileSize(File(3)), KCAP_FILE_HEADER_SIZE + 300);
  EXPECT_FALSE(fs::exists(File(4)));

  auto reader = NewReader();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  for (size_t i = 0; i < packets.size(); ++i) {
    ASSERT_EQ(reader->ReadFrame(&hdr), int64_t(300 * (i + 1))) << i;
    ExpectRecord(hdr, packets[i]);
  }
  EXPECT_EQ(reader->ReadFrame(&hdr), -1);

  // Positions run on through the series: file 0 covers 0 to 899, file 1 900 to 1799, file 2 1800
  // to 2699 and file 3 2700 to 2999. A position on a boundary belongs to the later file. Each
  // result is the position asked for plus 300, or -1 at or past the end.
  struct Case {
    const char* what;
    uint64_t pos;
    int64_t result;
    int packet;
  } cases[] = {
      {"first record of file 0", 0, 300, 0},
      {"the data size of file 0 is the first record of file 1", 900, 1200, 3},
      {"last record of file 1", 1500, 1800, 5},
      {"first record of the last file", 2700, 3000, 9},
      {"at the end of all data", 3000, -1, -1},
      {"far beyond it", 1ull << 40, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Cleared for each case, since the pointer from the case before would hide a read that sets
    // nothing.
    hdr = nullptr;
    ASSERT_EQ(reader->ReadFrameFromPos(c.pos, &hdr), c.result);
    if (c.packet < 0) {
      EXPECT_EQ(hdr, nullptr);
      continue;
    }
    ExpectRecord(hdr, packets[c.packet]);
  }
  // Reading on after a position crosses into the following file.
  ASSERT_EQ(reader->ReadFrameFromPos(1500, &hdr), 1800);
  // ReadFrame continues from the place the positioned read left: 1800 is the end of file 1, so
  // this is the first record of file 2.
  ASSERT_EQ(reader->ReadFrame(&hdr), 2100);
  ExpectRecord(hdr, packets[6]);
}

TEST_F(KCapFiles, NewSeriesLeavesNothingOfAnOlderOneBehindItsData) {
  {
    CKCapFileWriter old(&session);
    ASSERT_EQ(old.Init(&session), 0);
    old.SetMaxFileDataSize(1000);
    // Nine records of 300 bytes fill files 0 to 2, three in each.
    for (uint32_t i = 0; i < 9; ++i) ASSERT_EQ(Write(old, MakePacket(286, i)), 0);
  }
  ASSERT_TRUE(fs::exists(File(2)));
  const Packet fresh = MakePacket(60, 42);
  {
    CKCapFileWriter writer(&session);
    ASSERT_EQ(writer.Init(&session), 0);
    ASSERT_EQ(Write(writer, fresh), 0);
  }
  // The single new record must replace the 900 bytes of old data in file 0, and files 1 and 2 must
  // be gone. Otherwise a reader would run on from the new record into old ones.
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + 74);
  EXPECT_FALSE(fs::exists(File(1)));
  EXPECT_FALSE(fs::exists(File(2)));
  auto reader = NewReader();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  ASSERT_EQ(reader->ReadFrame(&hdr), 74);
  ExpectRecord(hdr, fresh);
  EXPECT_EQ(reader->ReadFrame(&hdr), -1);
}

TEST_F(KCapFiles, DamagedOrOddFilesGiveTheirResults) {
  const Packet p = MakePacket(60, 1);
  // Every call starts a new series in the same folder, which replaces the files the scope before
  // left behind. The writer is destroyed on return, so the records are on disk before a scope
  // damages them.
  auto writeSeries = [&](int records) {
    CKCapFileWriter writer(&session);
    ASSERT_EQ(writer.Init(&session), 0);
    for (int i = 0; i < records; ++i) ASSERT_EQ(Write(writer, p), 0);
  };
  _SKCAP_FRAME_HDR* hdr = nullptr;

  {
    SCOPED_TRACE("a following file with only its header gives 0, then the run ends");
    writeSeries(1);
    std::vector<uint8_t> header(KCAP_FILE_HEADER_SIZE);
    std::ofstream(File(1), std::ios::binary).write(reinterpret_cast<char*>(header.data()), header.size());
    auto reader = NewReader();
    EXPECT_EQ(reader->ReadFrame(&hdr), 74);
    // The result 0 stands for a file opened without a record in it, as opposed to -1 for the end
    // of the run. The pointer is null in both cases.
    EXPECT_EQ(reader->ReadFrame(&hdr), 0);
    EXPECT_EQ(hdr, nullptr);
    EXPECT_EQ(reader->ReadFrame(&hdr), -1);
  }
  {
    SCOPED_TRACE("a record cut off by the file's end");
    writeSeries(2);
    // Leaves 20 bytes of the second record: its whole header, which still promises 60 bytes, and
    // only 6 bytes of the packet.
    fs::resize_file(File(0), KCAP_FILE_HEADER_SIZE + 74 + 20);
    auto reader = NewReader();
    EXPECT_EQ(reader->ReadFrame(&hdr), 74);
    EXPECT_EQ(reader->ReadFrame(&hdr), -1);
    EXPECT_EQ(hdr, nullptr);
  }
  {
    SCOPED_TRACE("a length no writer could have written is refused, not allocated");
    writeSeries(1);
    const int fd = ::open(File(0).c_str(), O_WRONLY);
    uint8_t huge[4];
    byteorder::WriteLE32(huge, 0xFFFFFFF0u);
    // Overwrites just the length field, at offset 10 of the first record's header. Reading in
    // order and reading by position must both refuse it.
    ASSERT_EQ(::pwrite(fd, huge, 4, KCAP_FILE_HEADER_SIZE + 10), 4);
    ::close(fd);
    auto reader = NewReader();
    EXPECT_EQ(reader->ReadFrame(&hdr), -1);
    EXPECT_EQ(reader->ReadFrameFromPos(0, &hdr), -1);
  }
  {
    SCOPED_TRACE("a file shorter than its header");
    // Cuts down file 0 as the scope above left it, so these two scopes depend on their order.
    fs::resize_file(File(0), 100);
    auto reader = NewReader();
    EXPECT_EQ(reader->ReadFrame(&hdr), -1);
    EXPECT_EQ(reader->ReadFrameFromPos(0, &hdr), -1);
  }
  {
    SCOPED_TRACE("no files at all");
    fs::remove(File(0));
    fs::remove(File(1));
    auto reader = NewReader();
    EXPECT_EQ(reader->ReadFrame(&hdr), -1);
    EXPECT_EQ(reader->ReadFrameFromPos(0, &hdr), -1);
  }
}

TEST_F(KCapFiles, AWriteThatFailsHalfWayIsResumedNotRepeated) {
  std::vector<Packet> packets;
  // Each record takes 1 MiB + 14 bytes. Three fit into the write buffer together and the fourth
  // does not, so the write that fails is the one making room for it.
  for (uint32_t i = 0; i < 4; ++i) packets.push_back(MakePacket(1 << 20, i));
  CKCapFileWriter writer(&session);
  ASSERT_EQ(writer.Init(&session), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(Write(writer, packets[i]), 0);
  {
    // The disk fills up inside the second record while the full buffer is written out.
    FileSizeLimit limit(KCAP_FILE_HEADER_SIZE + (1 << 20) + 1000);
    EXPECT_EQ(Write(writer, packets[3]), -1) << "the fourth record needs the buffer written out";
    EXPECT_EQ(writer.Flush(), -1);
    // What reached the file has left the buffer: 3,145,770 bytes buffered minus 1,049,576 written
    // leaves 2,096,194. The refused fourth record is not among them.
    EXPECT_EQ(writer.GetBufferedDataSize(), 3 * ((1 << 20) + 14) - ((1 << 20) + 1000));
  }
  // With the limit lifted, the same packet is handed over again. The writer has to go on at the
  // byte where it stopped; starting the buffer over would store the first part twice and break the
  // size checked below.
  ASSERT_EQ(Write(writer, packets[3]), 0);
  ASSERT_EQ(writer.Flush(), 0);
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + 4 * ((1u << 20) + 14));

  auto reader = NewReader();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  for (const Packet& p : packets) {
    ASSERT_GT(reader->ReadFrame(&hdr), 0);
    ExpectRecord(hdr, p);
  }
  EXPECT_EQ(reader->ReadFrame(&hdr), -1);
}

TEST_F(KCapFiles, WriterWithoutAUsableFolderFails) {
  FakeSession nowhere;
  nowhere.sessionDir = (dir.path() / "missing").string();
  CKCapFileWriter writer;
  // Init succeeds without the folder, and the failure comes with the first record.
  ASSERT_EQ(writer.Init(&nowhere), 0);
  EXPECT_EQ(Write(writer, MakePacket(60, 1)), -1);
  // A single path component of 300 characters is longer than the 255 bytes that common Linux file
  // systems allow.
  nowhere.sessionDir = std::string(300, 'x');
  EXPECT_EQ(Write(writer, MakePacket(60, 1)), -1);
  CKCapFileWriter* made = CKCapFileWriter::CreateInstance();
  EXPECT_EQ(made->Flush(), -1) << "no buffer before Init";
  made->Delete();
}

TEST_F(KCapFiles, PositionsPastFourGigabytesAreCountedIn64Bits) {
  // Three sparse files of 2 GiB of zero bytes, each a run of empty 14-byte records, then a file
  // holding one real record: its data position lies beyond 4 GiB.
  const uint64_t zeros = (uint64_t(KCAP_MAX_FILE_DATA) / 14) * 14;
  // The size is rounded down to a multiple of 14, so each file ends on a record boundary. Fourteen
  // zero bytes read as a header of length 0, that is, a record without a packet. The file headers
  // are zero as well, so the reader has to accept them without the magic numbers.
  for (uint32_t i = 0; i < 3; ++i) {
    std::ofstream(File(i), std::ios::binary).put(0);
    std::error_code ec;
    fs::resize_file(File(i), KCAP_FILE_HEADER_SIZE + zeros, ec);
    if (ec) GTEST_SKIP() << "no sparse files here";
  }
  const Packet p = MakePacket(60, 5);
  {
    std::vector<uint8_t> rec(KCAP_FILE_HEADER_SIZE + 74);
    PutHeader(rec.data() + KCAP_FILE_HEADER_SIZE, p.port, p.sec, p.usec, 60);
    std::copy(p.bytes.begin(), p.bytes.end(), rec.begin() + KCAP_FILE_HEADER_SIZE + 14);
    std::ofstream(File(3), std::ios::binary).write(reinterpret_cast<char*>(rec.data()), rec.size());
  }
  auto reader = NewReader();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  // Three files' worth of data lie before this record, more than 32 bits can count. The position
  // has to lead to file 3, offset 0.
  ASSERT_EQ(reader->ReadFrameFromPos(3 * zeros, &hdr), int64_t(3 * zeros + 74));
  ExpectRecord(hdr, p);
  // The second empty record of file 2. With no packet it is 14 bytes long, so the result is 14
  // further on.
  ASSERT_EQ(reader->ReadFrameFromPos(2 * zeros + 14, &hdr), int64_t(2 * zeros + 28));
  EXPECT_EQ(byteorder::ReadLE32(reinterpret_cast<uint8_t*>(hdr) + 10), 0u);
}

TEST_F(KCapFiles, BufferedSizeMayBeAskedWhileTheWriterWrites) {
  CKCapFileWriter writer(&session);
  ASSERT_EQ(writer.Init(&session), 0);
  // Atomic because the test thread sets it while the watcher reads it.
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    while (!done.load()) {
      // Each value seen must be one the buffer can hold, even when the question falls in the
      // middle of a write.
      const int size = writer.GetBufferedDataSize();
      EXPECT_GE(size, 0);
      EXPECT_LE(size, int(KCAP_WRITE_BUFFER_SIZE));
    }
  });
  const std::vector<uint8_t> rec = LiveRecord(MakePacket(1500, 3));
  for (int i = 0; i < 20000; ++i) {
    // WriteFrame takes a pointer to a mutable header, so every call gets its own copy and no
    // change can carry over to the next frame.
    std::vector<uint8_t> copy = rec;
    ASSERT_EQ(writer.WriteFrame(reinterpret_cast<_SKCAP_FRAME_HDR*>(copy.data())), 0);
  }
  done = true;
  watcher.join();
  ASSERT_EQ(writer.Flush(), 0);
  // Each record is 14 + 1500 bytes, which makes 30,280,000 bytes of data, all in file 0.
  EXPECT_EQ(FileSize(File(0)), KCAP_FILE_HEADER_SIZE + 20000ull * 1514);
}

}  // namespace
