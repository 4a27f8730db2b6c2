#include "recordstore/sessiontrcfile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "file_size_limit.h"
#include "platform/byteorder.h"
#include "record_rows.h"
#include "recordstore/sessionrecordio.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::FakeSession;
using testing_support::TempDir;

// A stored frame: the 40-byte header with every field set, then `dataLength` patterned bytes.
std::vector<uint8_t> MakeFrame(uint64_t number, uint32_t dataLength, uint16_t kind = FRAME_KIND_PACKET) {
  std::vector<uint8_t> data(dataLength);
  for (uint32_t i = 0; i < dataLength; ++i) data[i] = uint8_t(i * 13 + number);
  return testing_support::FrameRecord(data, {.portId = uint16_t(number % 5),
                                             .frameNo = number,
                                             .seconds = uint32_t(1700000000 + number),
                                             .microseconds = uint32_t(number * 7 % 1000000),
                                             .stackIndex = uint16_t(number % 3),
                                             .kind = kind});
}

std::vector<uint8_t> Bytes(const _SFrame* f) {
  const auto* b = reinterpret_cast<const uint8_t*>(f);
  return {b, b + f->RecordSize()};
}

using Trace = testing_support::Owned<CSessionTrcFileIO, &CSessionTrcFileIO::Delete>;

class SessionTrace : public ::testing::Test {
 protected:
  void SetUp() override { session.sessionDir = dir.path().string(); }

  Trace Open(_EJEX_RUN_MODE mode, int expected = 0) {
    session.runMode = mode;
    Trace t(CSessionTrcFileIO::CreateInstance(&session));
    EXPECT_EQ(t->Init(), expected);
    return t;
  }
  static int WriteFrame(CSessionTrcFileIO& t, std::vector<uint8_t> frame) {
    return t.WriteFrame(reinterpret_cast<_SFrame*>(frame.data()));
  }
  static int WriteStack(CSessionTrcFileIO& t, int id, int channel, int type, std::string text,
                        bool update = false) {
    _SStackInfo s{id, channel, type, text.data()};
    return update ? t.UpdateStack(&s) : t.WriteStack(&s);
  }
  static void ExpectStack(CSessionTrcFileIO& t, int id, int channel, int type, const std::string& text) {
    SCOPED_TRACE("stack " + std::to_string(id));
    _SStackInfo* s = t.GetStackById(id);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->internalStackId, id);
    EXPECT_EQ(s->channelId, channel);
    EXPECT_EQ(s->contentType, type);
    EXPECT_EQ(std::string(s->content), text);
  }
  // Frames as a pipeline writes them: a short one, a full Ethernet frame, a text frame, the
  // "big TCP" frame of an import, and more of ordinary sizes.
  static std::vector<std::vector<uint8_t>> SampleFrames() {
    std::vector<std::vector<uint8_t>> frames;
    const uint32_t sizes[] = {60, 1514, FRAME_TEXT_AREA, 80066, 0, 342, 1};
    for (uint64_t n = 0; n < 200; ++n) {
      const uint32_t size = sizes[n % std::size(sizes)];
      frames.push_back(MakeFrame(n, size, size == FRAME_TEXT_AREA ? FRAME_KIND_TEXT : FRAME_KIND_PACKET));
    }
    return frames;
  }

  TempDir dir;
  FakeSession session;
};

TEST_F(SessionTrace, WrittenLiveReadBackSavedWithFramesNumbersAndStacks) {
  Open(RUN_MODE_OPEN, -1).reset();  // a folder without a trace has nothing to open
  const auto frames = SampleFrames();
  const std::string inlineStack =
      "<protocol_stack name=\"x\">" + std::string(5000, 'p') + "</protocol_stack>";
  {
    Trace t = Open(RUN_MODE_REALTIME);
    for (const auto& f : frames) ASSERT_EQ(WriteFrame(*t, f), 0);
    ASSERT_EQ(WriteStack(*t, 0, 1, 0, "Ethernet_IP.stk"), 0);
    ASSERT_EQ(WriteStack(*t, 1, 2, 1, inlineStack), 0);
    ASSERT_EQ(WriteStack(*t, 2, 0xFFFF, 7, ""), 0);
    // While the session runs, the newest frames are served from the writer's memory.
    EXPECT_EQ(t->GetTotalFrameNumber(), frames.size());
    _SFrame* f = nullptr;
    ASSERT_EQ(t->GetFrame(frames.size() - 1, &f), 0);
    EXPECT_EQ(Bytes(f), frames.back());
    EXPECT_EQ(t->GetStackNo(), 3);
    ASSERT_EQ(t->Flush(), 0);
    ASSERT_EQ(t->Close(), 0);
  }
  EXPECT_TRUE(fs::exists(dir.path() / "JEX_TRC_00000000.rcd"));
  EXPECT_TRUE(fs::exists(dir.path() / "JEX_STK_00000000.rcd"));

  Trace t = Open(RUN_MODE_OPEN);
  ASSERT_EQ(t->GetTotalFrameNumber(), frames.size());
  for (size_t n : {size_t(0), size_t(3), size_t(199), size_t(100), size_t(1)}) {
    _SFrame* f = nullptr;
    ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
    EXPECT_EQ(uint64_t{f->frameNo}, n);
    EXPECT_EQ(Bytes(f), frames[n]) << n;
  }
  // A frame of 60 captured bytes is stored as a record of 100 bytes.
  _SFrame* f = nullptr;
  ASSERT_EQ(t->GetFirstFrame(&f), 0);
  EXPECT_EQ(f->RecordSize(), 100u);
  size_t count = 1;
  while (t->GetNextFrame(&f) == 0) {
    ASSERT_EQ(Bytes(f), frames[count]) << count;
    ++count;
  }
  EXPECT_EQ(count, frames.size());
  EXPECT_EQ(f, nullptr) << "after the last frame";
  EXPECT_EQ(t->GetFrame(frames.size(), &f), -1);
  EXPECT_EQ(t->GetLastFrame(&f), -1);
  EXPECT_EQ(t->GetNextFrame(&f), -1) << "no frame to go on from";

  EXPECT_EQ(t->GetStackNo(), 3);
  ExpectStack(*t, 0, 1, 0, "Ethernet_IP.stk");
  ExpectStack(*t, 1, 2, 1, inlineStack);
  ExpectStack(*t, 2, 0xFFFF, 7, "");
  EXPECT_EQ(t->GetStackById(5), nullptr);
  EXPECT_EQ(t->GetStackById(-1), nullptr);

  // A saved session rewrites a stack in place; it reads back updated, now and after reopening.
  ASSERT_EQ(WriteStack(*t, 1, 3, 0, "Other.stk", true), 0);
  ExpectStack(*t, 1, 3, 0, "Other.stk");
  ExpectStack(*t, 0, 1, 0, "Ethernet_IP.stk");
  EXPECT_EQ(WriteStack(*t, 5, 3, 0, "Other.stk", true), -1) << "no stack 5 to rewrite";
  EXPECT_EQ(WriteFrame(*t, MakeFrame(200, 10)), -1) << "a saved trace stores no frames";
  t.reset();
  Trace again = Open(RUN_MODE_RUN_APPS);
  ExpectStack(*again, 1, 3, 0, "Other.stk");
  EXPECT_EQ(again->GetTotalFrameNumber(), frames.size());
}

// An import of a capture without frames writes its stacks and no frame file: the saved trace opens
// with no frames. A trace whose frame or stack files are damaged or missing still fails to open.
TEST_F(SessionTrace, ATraceFinishedWithoutFramesReopensEmptyAndADamagedOneDoesNot) {
  const fs::path frameFile = dir.path() / "JEX_TRC_00000000.rcd";
  const fs::path stackFile = dir.path() / "JEX_STK_00000000.rcd";
  struct Case {
    const char* what;
    bool withFrame;
    std::function<void()> damage;
    int result;
  };
  const Case cases[] = {
      {"finished without frames", false, [] {}, 0},
      {"frame file cut inside its header", true, [&] { fs::resize_file(frameFile, 100); }, -1},
      {"frame file 0 gone, file 1 left", true,
       [&] { fs::rename(frameFile, dir.path() / "JEX_TRC_00000001.rcd"); }, -1},
      {"no frames and no stacks", false, [&] { fs::remove(stackFile); }, -1},
      {"no frames and a stack file cut inside its header", false, [&] { fs::resize_file(stackFile, 100); },
       -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (const auto& entry : fs::directory_iterator(dir.path())) fs::remove_all(entry.path());
    {
      Trace t = Open(RUN_MODE_IMPORT);
      ASSERT_EQ(WriteStack(*t, 0, 1, 0, "Ethernet_IP.stk"), 0);
      if (c.withFrame) {
        ASSERT_EQ(WriteFrame(*t, MakeFrame(0, 60)), 0);
      }
      ASSERT_EQ(t->Close(), 0);
    }
    c.damage();
    for (_EJEX_RUN_MODE mode : {RUN_MODE_OPEN, RUN_MODE_RUN_APPS}) {
      Trace t = Open(mode, c.result);
      if (c.result != 0) {
        EXPECT_EQ(t->GetStackNo(), 0) << "a trace that failed to open serves no stacks";
        continue;
      }
      EXPECT_EQ(t->GetTotalFrameNumber(), 0u);
      _SFrame* f = reinterpret_cast<_SFrame*>(1);
      EXPECT_EQ(t->GetFirstFrame(&f), -1);
      EXPECT_EQ(f, nullptr);
      EXPECT_EQ(t->GetFrame(0, &f), -1);
      EXPECT_EQ(t->GetStackNo(), 1);
      ExpectStack(*t, 0, 1, 0, "Ethernet_IP.stk");
      EXPECT_FALSE(fs::exists(frameFile)) << "opening makes no frame file";
    }
  }
}

TEST_F(SessionTrace, StackUpdatedWhileTheSessionWritesReadsBackUpdated) {
  Trace t = Open(RUN_MODE_IMPORT);
  ASSERT_EQ(WriteStack(*t, 0, 1, 0, "Ethernet_IP.stk"), 0);
  ExpectStack(*t, 0, 1, 0, "Ethernet_IP.stk");
  ASSERT_EQ(WriteStack(*t, 0, 4, 2, "<inline/>", true), 0);
  ExpectStack(*t, 0, 4, 2, "<inline/>");
  t->FinishStackWriting();
  ExpectStack(*t, 0, 4, 2, "<inline/>");
}

TEST_F(SessionTrace, LongStackContentKeepsItsFirst261120Characters) {
  std::string text(300000, 'a');
  for (size_t i = 0; i < text.size(); ++i) text[i] = char('a' + i % 26);
  {
    Trace t = Open(RUN_MODE_REPLAY);
    ASSERT_EQ(WriteFrame(*t, MakeFrame(0, 10)), 0);
    ASSERT_EQ(WriteStack(*t, 0, 1, 1, text), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  ExpectStack(*t, 0, 1, 1, text.substr(0, TRC_STACK_CONTENT_MAX_TEXT));
}

TEST_F(SessionTrace, FramesThatDoNotDescribeThemselvesAreRefused) {
  Trace t = Open(RUN_MODE_REALTIME);
  EXPECT_EQ(t->WriteFrame(nullptr), -1);
  struct Case {
    const char* what;
    uint32_t length;
    uint32_t dataLength;
    int result;
  } cases[] = {
      {"a whole frame", 16, 10, 0},
      {"a data length shorter than the record", 16, 4, 0},
      {"a length short of the header", 5, 0, -1},
      {"a data length past the record", 16, 11, -1},
      {"a length that overflows", 0xFFFFFFF0u, 10, -1},
  };
  std::vector<uint8_t> frame = MakeFrame(0, 10);
  for (const Case& c : cases) {
    byteorder::WriteLE32(frame.data(), c.length);
    byteorder::WriteLE32(frame.data() + 36, c.dataLength);
    EXPECT_EQ(t->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), c.result) << c.what;
  }
  EXPECT_EQ(t->GetTotalFrameNumber(), 2u);
}

TEST_F(SessionTrace, DamagedStoredFramesAreNotHandedOut) {
  // Frame records written straight into the series, as a damaged or foreign file would hold them.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool served;
  };
  std::vector<Case> cases;
  cases.push_back({"a whole frame", MakeFrame(0, 20), true});
  cases.push_back({"shorter than the header", std::vector<uint8_t>(39, 0), false});
  {
    auto f = MakeFrame(2, 20);
    byteorder::WriteLE32(f.data(), 27);  // says one byte more than the record holds
    cases.push_back({"a length past the record", f, false});
  }
  {
    auto f = MakeFrame(3, 20);
    byteorder::WriteLE32(f.data(), 25);
    cases.push_back({"a length short of the record", f, false});
  }
  {
    auto f = MakeFrame(4, 20);
    byteorder::WriteLE32(f.data() + 36, 21);
    cases.push_back({"a data length past the record", f, false});
  }
  cases.push_back({"an empty record", {}, false});
  cases.push_back({"a whole frame after them", MakeFrame(6, 0), true});
  {
    CSessionAppRecordIO io;
    _SRecordDataDef def{};
    std::strcpy(def.name, "Frame");
    def.type = APP_RECORD_DATA_BLOB;
    ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, &def, TRC_FRAME_PREFIX, 256, &session, false), 0);
    record_rows::Row row(1);
    for (const Case& c : cases) {
      _unRecordColumnData v{};
      v.value.words[1] = uint32_t(c.bytes.size());
      v.data = c.bytes.data();
      row[0].copyData(APP_RECORD_DATA_BLOB, v);
      ASSERT_EQ(io.WriteRecord(0, row.ptrs()), 0) << c.what;
    }
    ASSERT_EQ(io.CloseAll(), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  ASSERT_EQ(t->GetTotalFrameNumber(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    _SFrame* f = reinterpret_cast<_SFrame*>(1);
    ASSERT_EQ(t->GetFrame(i, &f), cases[i].served ? 0 : -1);
    if (cases[i].served)
      EXPECT_EQ(Bytes(f), cases[i].bytes);
    else
      EXPECT_EQ(f, nullptr);
  }
}

TEST_F(SessionTrace, ATraceOfAnotherColumnTypeServesNoFrames) {
  {
    CSessionAppRecordIO io;
    _SRecordDataDef def{};
    std::strcpy(def.name, "Frame");
    def.type = APP_RECORD_DATA_BYTES;
    ASSERT_EQ(io.Init(APP_RECORD_FILE_TRACE_FRAMES, 1, &def, TRC_FRAME_PREFIX, 256, &session, false), 0);
    record_rows::Row row(1);
    record_rows::SetBytes(row[0], APP_RECORD_DATA_BYTES, MakeFrame(0, 10));
    ASSERT_EQ(io.WriteRecord(0, row.ptrs()), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  _SFrame* f = nullptr;
  EXPECT_EQ(t->GetFrame(0, &f), -1);
  EXPECT_EQ(f, nullptr);
}

TEST_F(SessionTrace, AFailedWriteIsReportedAndNoReportedFrameIsLost) {
  // Frames of about 1 MiB fill the writer's 8 MiB buffer quickly; the disk is full at 3 MiB.
  std::vector<std::vector<uint8_t>> stored;
  {
    Trace t = Open(RUN_MODE_REALTIME);
    int failures = 0;
    {
      FileSizeLimit limit(3 << 20);
      for (uint64_t n = 0; n < 24; ++n) {
        auto f = MakeFrame(stored.size(), 1 << 20);
        if (WriteFrame(*t, f) == 0)
          stored.push_back(f);
        else
          ++failures;
      }
    }
    EXPECT_GT(failures, 0) << "the full disk must show";
    EXPECT_EQ(t->GetTotalFrameNumber(), stored.size());
    EXPECT_EQ(t->Close(), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  ASSERT_EQ(t->GetTotalFrameNumber(), stored.size());
  for (size_t n = 0; n < stored.size(); ++n) {
    _SFrame* f = nullptr;
    ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
    EXPECT_EQ(Bytes(f), stored[n]) << n;
  }
}

// With the disk full, a buffer handed to the background write stays unwritten: its frames, and the
// id index of the block it ends, are served from memory until the disk has room again and a flush
// writes them.
TEST_F(SessionTrace, FramesOfBuffersThatCouldNotBeWrittenAreReadFromMemory) {
  std::vector<std::vector<uint8_t>> frames;
  {
    Trace t = Open(RUN_MODE_REALTIME);
    frames.push_back(MakeFrame(0, 24));
    ASSERT_EQ(WriteFrame(*t, frames.back()), 0);
    {
      FileSizeLimit limit(fs::file_size(dir.path() / "JEX_TRC_00000000.rcd"));
      while (frames.size() < 1'000'000) {
        auto f = MakeFrame(frames.size(), uint32_t(frames.size() % 10));
        if (WriteFrame(*t, f) != 0) break;
        frames.push_back(std::move(f));
      }
      ASSERT_GT(frames.size(), 32768u) << "block 0 is finished and held";
      ASSERT_LT(frames.size(), 1'000'000u) << "the full disk must show";
      for (size_t n = 0; n < frames.size(); n += 997) {
        _SFrame* f = nullptr;
        ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
        ASSERT_EQ(Bytes(f), frames[n]) << n;
      }
      EXPECT_EQ(t->Flush(), -1);
    }
    EXPECT_EQ(t->Flush(), 0);
    EXPECT_EQ(t->Close(), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  ASSERT_EQ(t->GetTotalFrameNumber(), frames.size());
  for (size_t n = 0; n < frames.size(); n += 101) {
    _SFrame* f = nullptr;
    ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
    ASSERT_EQ(Bytes(f), frames[n]) << n;
  }
}

TEST_F(SessionTrace, FlushReportsAFullDiskAndWritesTheHeldFramesOnceThereIsRoom) {
  std::vector<std::vector<uint8_t>> frames;
  for (uint64_t n = 0; n < 40; ++n) frames.push_back(MakeFrame(n, 1000));
  {
    Trace t = Open(RUN_MODE_REALTIME);
    for (size_t n = 0; n < frames.size(); ++n) {
      if (n == 20) {
        ASSERT_EQ(t->Flush(), 0);
      }
      ASSERT_EQ(WriteFrame(*t, frames[n]), 0);
    }
    {
      FileSizeLimit limit(fs::file_size(dir.path() / "JEX_TRC_00000000.rcd"));
      EXPECT_EQ(t->Flush(), -1) << "the frames held back must not be reported as stored";
    }
    EXPECT_EQ(t->Flush(), 0);
    EXPECT_EQ(t->Close(), 0);
  }
  Trace t = Open(RUN_MODE_OPEN);
  ASSERT_EQ(t->GetTotalFrameNumber(), frames.size());
  for (size_t n = 0; n < frames.size(); ++n) {
    _SFrame* f = nullptr;
    ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
    EXPECT_EQ(Bytes(f), frames[n]) << n;
  }
}

// Short runs stay in the writer's buffer; the long ones pass buffers to the background write and
// cross block boundaries, so readers meet records in flight, just written and in the file. Small
// frames without flushes end a block about every buffer, so that several finished blocks wait for
// the background write at once: readers then meet blocks whose id index is still on its way.
TEST_F(SessionTrace, ThreadsReadingWhileOneWritesEachKeepTheirFrame) {
  struct Run {
    const char* what;
    uint64_t frames;
    uint32_t sizes;  // frame n holds n % sizes bytes
    uint64_t flushEvery;
  };
  const Run runs[] = {{"short", 3000, 1600, 500},
                      {"long, across buffers and blocks", 70000, 700, 30000},
                      {"small frames, a block about every buffer", 400000, 24, UINT64_MAX}};
  for (const Run& run : runs) {
    SCOPED_TRACE(run.what);
    fs::remove_all(dir.path() / "JEX_TRC_00000000.rcd");
    fs::remove_all(dir.path() / "JEX_STK_00000000.rcd");
    Trace t = Open(RUN_MODE_REALTIME);
    std::atomic<bool> done{false};
    std::atomic<uint64_t> written{0};
    auto reader = [&](uint32_t seed) {
      std::mt19937 random(seed);
      uint64_t reads = 0;
      while (!done.load() || reads < 200) {
        const uint64_t total = written.load();
        if (total == 0) continue;
        // Every other read is among the newest frames, where the buffers are.
        const uint64_t n =
            reads % 2 ? random() % total : total - 1 - random() % std::min<uint64_t>(total, 40000);
        _SFrame* f = nullptr;
        ASSERT_EQ(t->GetFrame(n, &f), 0) << n;
        const std::vector<uint8_t> expected = MakeFrame(n, uint32_t(n % run.sizes));
        std::this_thread::yield();  // the other reader reads meanwhile; this frame must stay put
        ASSERT_EQ(Bytes(f), expected) << n;
        ++reads;
      }
    };
    std::thread a(reader, 1), b(reader, 2);
    for (uint64_t n = 0; n < run.frames; ++n) {
      ASSERT_EQ(WriteFrame(*t, MakeFrame(n, uint32_t(n % run.sizes))), 0);
      written = n + 1;
      if (n % run.flushEvery == 0) t->Flush();
    }
    done = true;
    a.join();
    b.join();
  }
}

// The bytes of every file of a trace written as a long import writes it: frames of many sizes across
// the first block boundary, flushes inside a block and at its end, and stacks. The figures pin the
// on-disk layout, so that a change to how the writer buffers and writes cannot change a byte.
TEST_F(SessionTrace, TheFilesOfALongTraceKeepTheirBytes) {
  {
    Trace t = Open(RUN_MODE_IMPORT);
    ASSERT_EQ(WriteStack(*t, 0, 1, 2, "eth:ip:tcp"), 0);
    for (uint64_t n = 0; n < 34000; ++n) {
      const uint32_t size = uint32_t(n * 7919 % 2000) + (n % 5000 == 17 ? 200000 : 0);
      ASSERT_EQ(WriteFrame(*t, MakeFrame(n, size)), 0) << n;
      if (n == 1000 || n == 32767) {
        ASSERT_EQ(t->Flush(), 0);
      }
    }
    ASSERT_EQ(WriteStack(*t, 1, 3, 4, "eth:ip:udp"), 0);
    ASSERT_EQ(t->Close(), 0);
  }
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(dir.path())) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string figures;
  for (const fs::path& file : files) {
    uint64_t hash = 14695981039346656037ull;  // 64-bit FNV-1a
    for (uint8_t byte : testing_support::ReadBytes(file)) hash = (hash ^ byte) * 1099511628211ull;
    figures += file.filename().string() + " " + std::to_string(fs::file_size(file)) + " " +
               std::to_string(hash) + "\n";
  }
  EXPECT_EQ(figures,
            "JEX_STK_00000000.rcd 788830 6505966114750604103\n"
            "JEX_TRC_00000000.rcd 37711444 17144196161905158759\n");
}

}  // namespace
