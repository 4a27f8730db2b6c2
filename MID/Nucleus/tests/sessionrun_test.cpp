// Sessions while they run: two scripted capture ports into a live session, and sessions deleted
// while a live capture or a replay runs (the tsan and asan presets watch the threads and the
// memory they share).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/probemanager.h"
#include "Nucleus/winmessages.h"
#include "capture_files.h"
#include "exportkit/capturefilesource.h"
#include "recordstore/trcfile.h"
#include "scripted_capture.h"
#include "session_fixture.h"
#include "testing/captures.h"
#include "testing/frame_record.h"

namespace {

using namespace session_test;
using capture_test::ScriptedPacket;

uint64_t FrameCount(SessionInterface* session) { return session->GetTrcFileReader()->GetTotalFrameNumber(); }

// Waits until the window got WM_BACKEND_MESSAGE 3: a pipeline's run has ended.
bool WaitForRunEnd(const testing_support::RecordingWindow& window) {
  return capture_test::Eventually(
      [&] {
        for (const auto& m : window.messages())
          if (m.msg == WM_BACKEND_MESSAGE && m.wParam == BACKEND_RUN_ENDED) return true;
        return false;
      },
      30000);
}

// The frame's header fields and bytes, copied out of the packed header.
struct FrameCopy {
  uint64_t number;
  uint32_t seconds, microseconds;
  uint16_t stack, kind;
  std::vector<uint8_t> bytes;
  bool operator==(const FrameCopy&) const = default;
};

std::vector<FrameCopy> Frames(SessionInterface* session) {
  std::vector<FrameCopy> frames;
  CTrcFileReaderInterface* trace = session->GetTrcFileReader();
  for (uint64_t i = 0; i < trace->GetTotalFrameNumber(); ++i) {
    _SFrame* f = nullptr;
    if (trace->GetFrame(i, &f) != 0) break;
    frames.push_back({f->frameNo, f->seconds, f->microseconds, f->stackIndex, f->kind,
                      std::vector<uint8_t>(f->Data(), f->Data() + f->dataLength)});
  }
  return frames;
}

// Waits until the session's trace holds at least n frames; false after the time-out.
bool WaitForFrames(SessionInterface* session, uint64_t n) {
  return capture_test::Eventually([&] { return FrameCount(session) >= n; }, 30000);
}

class SessionRunTest : public ::testing::Test {
 protected:
  // Adapters that capture nothing before the start, then `count` numbered packets each.
  void AddAdapters(int adapters, uint64_t count) {
    for (int a = 0; a < adapters; ++a) {
      auto& adapter = driver.Add("eth" + std::to_string(a));
      adapter.holdAt = 0;
      adapter.generator = [count, a](uint64_t i, ScriptedPacket& out) {
        if (i >= count) return false;
        out = capture_test::NumberedPacket(uint32_t(2000 + i / 1000), uint32_t(i % 1000 * 1000), uint32_t(i),
                                           60 + (i * 131 + uint64_t(a)) % 1400);
        return true;
      };
    }
  }
  // A live session capturing on every port, each port with a stack of its own.
  SessionInterface* StartLive(const SessionDir& dir) {
    SessionInterface* live = world.Create(dir, RUN_MODE_REALTIME);
    EXPECT_EQ(live->Init(world.window.handle()), 0);
    CProbeManager* probes = CProbeManager::instance();
    EXPECT_EQ(probes->SelectPorts(0, -1, -1), 0);
    for (int port = 0; port < probes->GetPortCount(0); ++port)
      probes->SetPortStkName(0, port, "Ethernet_IP.stk");
    EXPECT_EQ(live->Start(), 0);
    for (auto& adapter : driver.adapters) adapter->Release();
    return live;
  }
  // A session of run mode 4 whose trace holds `frames` frames; the parent of the replays.
  SessionInterface* MakeParent(const SessionDir& dir, uint32_t frames) {
    SessionInterface* parent = world.Create(dir, RUN_MODE_IMPORT);
    EXPECT_EQ(parent->Init(nullptr), 0);
    for (uint32_t i = 0; i < frames; ++i) {
      const std::vector<uint8_t> bytes(64 + i, uint8_t(i));
      std::vector<uint8_t> record = testing_support::FrameRecord(bytes, {.frameNo = i, .seconds = 100 + i});
      EXPECT_EQ(parent->GetTrcFileWriter()->WriteFrame(reinterpret_cast<_SFrame*>(record.data())), 0);
    }
    return parent;
  }

  capture_test::ScriptedDriver driver;
  SessionWorld world;
};

TEST_F(SessionRunTest, TwoPortsFillTheTraceInCaptureOrderWithTheirStacks) {
  constexpr uint64_t perPort = 3000;
  AddAdapters(2, perPort);
  SessionDir dir;
  SessionInterface* live = StartLive(dir);
  for (auto& adapter : driver.adapters) ASSERT_TRUE(adapter->WaitUntilDrained(60000));
  ASSERT_EQ(live->Stop(), 0);

  StkIdMap* map = nullptr;
  live->GetStkIdMap(map);
  ASSERT_EQ(*map, (StkIdMap{{0, 0}, {1, 1}})) << "every selected port registered its stack";
  const auto records = capture_test::ReadCaptureFiles(live);
  ASSERT_EQ(records.size(), 2 * perPort);
  ASSERT_EQ(FrameCount(live), records.size());
  CTrcFileReaderInterface* trace = live->GetTrcFileReader();
  for (uint64_t i = 0; i < records.size(); ++i) {
    _SFrame* frame = nullptr;
    ASSERT_EQ(trace->GetFrame(i, &frame), 0);
    // The header is packed: its fields are copied before they are compared.
    const uint64_t number = frame->frameNo;
    const uint16_t kind = frame->kind, port = frame->portId, stack = frame->stackIndex;
    const uint32_t seconds = frame->seconds, microseconds = frame->microseconds;
    ASSERT_EQ(number, i);
    ASSERT_EQ(kind, FRAME_KIND_PACKET);
    ASSERT_EQ(port, records[i].portId);
    ASSERT_EQ(stack, map->at(port)) << "frame " << i;
    ASSERT_EQ(seconds, records[i].seconds);
    ASSERT_EQ(microseconds, records[i].microseconds);
    ASSERT_EQ(std::vector<uint8_t>(frame->Data(), frame->Data() + frame->dataLength), records[i].bytes);
  }
  EXPECT_TRUE(world.Delete(live));
}

TEST_F(SessionRunTest, ASessionDeletedWhileALiveCaptureRuns) {
  struct Case {
    const char* what;
    _EJEX_RUN_MODE mode;  // of the session deleted while the live one captures
  };
  const Case cases[] = {{"an import session: the capture goes on", RUN_MODE_IMPORT},
                        {"a saved session: the capture goes on", RUN_MODE_OPEN},
                        {"the live session itself: its capture ends with it", RUN_MODE_REALTIME}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    capture_test::ScriptedDriver local;
    auto& adapter = local.Add("eth0");
    adapter.holdAt = 0;
    adapter.generator = [](uint64_t i, ScriptedPacket& out) {
      out = capture_test::NumberedPacket(3000, uint32_t(i % 1000000), uint32_t(i), 100);
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      return true;
    };
    SessionDir liveDir;
    SessionInterface* live = world.Create(liveDir, RUN_MODE_REALTIME);
    ASSERT_EQ(live->Init(world.window.handle()), 0);
    CProbeManager::instance()->SelectPorts(0, -1, -1);
    ASSERT_EQ(live->Start(), 0);
    adapter.Release();
    ASSERT_TRUE(WaitForFrames(live, 200));

    if (c.mode == RUN_MODE_REALTIME) {
      EXPECT_TRUE(world.Delete(live));
      EXPECT_EQ(CProbeManager::instance()->GetProbeCount(), 0) << "the live session's probes end with it";
      continue;
    }
    SessionDir otherDir;
    SessionInterface* other = world.Create(otherDir, c.mode);
    other->Init(nullptr);
    other->Stop();  // as the dialogs and the main program stop every session they close
    EXPECT_TRUE(world.Delete(other));
    const uint64_t before = FrameCount(live);
    EXPECT_TRUE(WaitForFrames(live, before + 200)) << "the live session still captures";
    EXPECT_EQ(live->GetState(), SESSION_STATE_RUNNING);
    EXPECT_EQ(live->Stop(), 0);
    EXPECT_TRUE(world.Delete(live));
  }
}

TEST_F(SessionRunTest, AReplaysParentIsDeletedOnlyAfterTheReplayStopped) {
  struct Case {
    const char* what;
    bool started;       // the replay runs when its parent is deleted
    bool deleteReplay;  // the replay itself is deleted instead, while it runs
  };
  const Case cases[] = {{"a running replay: stopped, then its parent goes", true, false},
                        {"a replay not started: detached, its run is empty", false, false},
                        {"a running replay deleted: its parent stays", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionDir parentDir, replayDir;
    SessionInterface* parent = MakeParent(parentDir, 20);
    SessionInterface* replay = world.Create(replayDir, RUN_MODE_REPLAY, parent);
    ASSERT_EQ(replay->Init(world.window.handle()), 0);
    if (c.started) {
      ASSERT_EQ(replay->StartReplay(), 0);
      ASSERT_TRUE(WaitForFrames(replay, 20)) << "the replay head reads the parent while it runs";
    }
    plugin_doubles::Take();
    if (c.deleteReplay) {
      EXPECT_TRUE(world.Delete(replay));
      EXPECT_EQ(FrameCount(parent), 20u);
      continue;
    }
    EXPECT_TRUE(world.Delete(parent));
    if (c.started) {
      EXPECT_EQ(replay->GetState(), SESSION_STATE_FROZEN);
      EXPECT_EQ(replay->GetPipeLineController(), nullptr);
    } else {
      const auto lines = plugin_doubles::Take();
      ASSERT_FALSE(lines.empty());
      EXPECT_EQ(lines.front(), "nodepack.replay SetParentSession none next=yes") << "before the parent goes";
      EXPECT_EQ(replay->StartReplay(), 0);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      EXPECT_EQ(replay->StopReplay(), 0);
      EXPECT_EQ(FrameCount(replay), 0u);
    }
    EXPECT_TRUE(world.Delete(replay));
  }
}

// The import that the open-session dialog runs, with the tree's exportkit: a capture file read into
// a new session, which then opens as a saved session with the capture's frames.
TEST_F(SessionRunTest, AnImportFillsANewSessionThatThenOpensWithTheCapturesFrames) {
  const fs::path capture = testing_support::CapturesDir() / "dns_udp.pcap";
  if (!fs::exists(capture)) GTEST_SKIP() << capture << " is missing";
  const auto expected = testing_support::ReadEthernetFrames(capture);
  ASSERT_FALSE(expected.empty());
  SessionDir dir;
  SessionInterface* import = world.Create(dir, RUN_MODE_IMPORT);
  ASSERT_EQ(import->Init(nullptr), 0);
  testing_support::RecordingWindow dialog;
  IJexPipeLineController* pipeline = import->CreatePipeLine(2, dialog.handle());
  ASSERT_NE(pipeline, nullptr);
  void* out = nullptr;
  uint8_t flag = 0;
  ASSERT_EQ(
      pipeline->FindNode(component_id::IMPORT_HEAD)->QueryInterface(CAPTURE_FILE_SOURCE_IF, &out, &flag), 0);
  ASSERT_EQ(static_cast<ICaptureFileSource*>(out)->OpenCaptureFile(capture.c_str()), 0);
  ASSERT_EQ(import->GetSessionFile()->Save(), 0);
  ASSERT_EQ(pipeline->Start(), 0);
  ASSERT_TRUE(WaitForRunEnd(dialog));
  pipeline->Stop();
  pipeline->Release();
  import->CloseTrcFile();
  EXPECT_EQ(import->Stop(), -1) << "an import never runs as a live session does";
  EXPECT_TRUE(world.Delete(import));

  SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world.window.handle()), 0);
  const auto frames = Frames(saved);
  ASSERT_EQ(frames.size(), expected.size());
  for (size_t i = 0; i < frames.size(); ++i) {
    const auto* want = reinterpret_cast<const _SFrame*>(expected[i].data());
    EXPECT_EQ(frames[i].number, i);
    EXPECT_EQ(frames[i].bytes, std::vector<uint8_t>(want->Data(), want->Data() + want->dataLength)) << i;
  }
  std::vector<CStk*>* stacks = nullptr;
  saved->GetStkList(stacks);
  EXPECT_EQ(stacks->size(), 1u) << "the import's default stack, restored";
}

// A replay through the tree's nodepack and exportkit: the new session's trace holds the parent's
// frames, numbered from 0, decoded with stack 0.
TEST_F(SessionRunTest, AReplayWithTheShippedNodesCopiesItsParentsFrames) {
  world.modules.UseShippedNodepack();
  SessionDir parentDir, replayDir;
  SessionInterface* parent = MakeParent(parentDir, 50);
  SessionInterface* replay = world.Create(replayDir, RUN_MODE_REPLAY, parent);
  ASSERT_EQ(replay->Init(world.window.handle()), 0);
  ASSERT_EQ(replay->StartReplay(), 0);
  ASSERT_TRUE(WaitForRunEnd(world.window));
  ASSERT_EQ(replay->StopReplay(), 0);
  EXPECT_EQ(Frames(replay), Frames(parent));
  EXPECT_TRUE(world.Delete(replay));
  EXPECT_TRUE(world.Delete(parent));
}

}  // namespace
