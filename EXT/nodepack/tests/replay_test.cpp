// The replay head: over parent traces written by hand, imported from a real capture and filled by
// a live chain, and over a parent that one thread is writing while another reads it.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "chains.h"
#include "exportkit/capturefilesource.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/protocols/packet_mix.h"

namespace nodepack_test {
namespace {

using testing_support::RecordedMessage;

/// n frames of the benchmarks' traffic mix, frame i at second 1000 + i.
std::vector<std::vector<uint8_t>> MixFrames(uint64_t n) {
  testing_support::PacketMix mix;
  std::vector<std::vector<uint8_t>> frames;
  for (uint64_t i = 0; i < n; ++i)
    frames.push_back(testing_support::FrameRecord(mix.Next(), {.frameNo = i, .seconds = uint32_t(1000 + i)}));
  return frames;
}

/// A parent session whose trace holds the frames, opened for reading.
struct Parent {
  explicit Parent(const std::vector<std::vector<uint8_t>>& frames) {
    for (auto frame : frames) EXPECT_EQ(trace.trace->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), 0);
    trace.Reopen(RUN_MODE_OPEN);
  }
  TraceSession trace{RUN_MODE_IMPORT};
};

/// The replay head alone before a FrameTap, driven on the test's thread as the controller drives it.
struct HandChain {
  HandChain() {
    head->Init(&session, window.handle());
    head->SetPipeLineController(&times);
    Link({head.get(), &tap});
  }
  int Run(SessionInterface* parent) {
    void* parentIf = nullptr;
    uint8_t flag = 0;
    head->QueryInterface(component_id::REPLAY_PARENT, &parentIf, &flag);
    static_cast<IReplayParent*>(parentIf)->SetParentSession(parent);
    head->Start();
    tap.Start();
    const int result = head->ProcessMessage(nullptr);
    head->Stop();
    tap.Stop();
    return result;
  }
  std::vector<WPARAM> Codes() const {
    std::vector<WPARAM> codes;
    for (const auto& m : window.messages()) codes.push_back(m.wParam);
    return codes;
  }
  testing_support::FakeSession session;
  testing_support::RecordingWindow window;
  Node head{MakeNode(component_id::REPLAY_HEAD)};
  FrameTap tap;
  TimeLogController times{tap};
};

TEST(ReplayProgress, PostsTheTotalEveryHundredthAndTheEndLikeTheTraceReadNode) {
  const struct {
    bool parent;
    uint64_t frames;
    std::vector<LPARAM> progress;  // lParams of code 2, in order
  } cases[] = {
      {false, 0, {100}},
      {true, 0, {100}},
      {true, 40, {100}},
      {true, 250, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.frames);
    Parent parent(MixFrames(c.frames));
    HandChain chain;
    EXPECT_EQ(chain.Run(c.parent ? &parent.trace.session : nullptr), 0);
    EXPECT_EQ(chain.tap.Count(), c.frames);
    std::vector<RecordedMessage> expected{{WM_BACKEND_MESSAGE, BACKEND_RUN_STARTED, LPARAM(c.frames), false}};
    std::vector<LPARAM> progress = c.progress;
    if (c.frames == 250) {
      for (LPARAM n = 2; n <= 250; n += 2) progress.push_back(n);
      progress.push_back(100);
    }
    for (LPARAM n : progress) expected.push_back({WM_BACKEND_MESSAGE, BACKEND_PROGRESS, n, false});
    EXPECT_EQ(chain.window.messages(), expected);
  }
}

TEST(ReplayHead, SkipsReassembledFramesCopiesTheRestWithStackZeroAndReportsEachTimeFirst) {
  std::vector<std::vector<uint8_t>> frames;
  frames.push_back(testing_support::FrameRecord(
      std::vector<uint8_t>(60, 1),
      {.portId = 3, .frameNo = 0, .seconds = 10, .microseconds = 7, .stackIndex = 2}));
  // A datagram the parent's reassembly added.
  frames.push_back(testing_support::FrameRecord(
      std::vector<uint8_t>(40, 2), {.frameNo = 1, .seconds = 10, .stackIndex = 2, .firstProtocolId = 1}));
  frames.push_back(testing_support::FrameRecord(std::vector<uint8_t>(70, 3), {.frameNo = 2, .seconds = 12}));
  Parent parent(frames);
  HandChain chain;
  EXPECT_EQ(chain.Run(&parent.trace.session), 0);

  EXPECT_EQ(chain.tap.TakeEvents(), (std::vector<std::string>{"time 10", "frame 0", "time 12", "frame 1"}));
  const auto seen = chain.tap.TakeSeen();
  ASSERT_EQ(seen.size(), 2u);
  for (size_t n = 0; n < 2; ++n) {
    SCOPED_TRACE(n);
    const auto& original = frames[n == 0 ? 0 : 2];
    const _SFrame& source = *reinterpret_cast<const _SFrame*>(original.data());
    EXPECT_EQ(seen[n].kind, PIPELINE_MSG_TRACE);
    EXPECT_EQ(+seen[n].Frame().frameNo, n);
    EXPECT_EQ(+seen[n].Frame().stackIndex, 0);
    EXPECT_EQ(+seen[n].Frame().portId, +source.portId);
    EXPECT_EQ(+seen[n].Frame().seconds, +source.seconds);
    EXPECT_EQ(+seen[n].Frame().microseconds, +source.microseconds);
    EXPECT_EQ(std::vector<uint8_t>(seen[n].record.begin() + 40, seen[n].record.end()),
              std::vector<uint8_t>(original.begin() + 40, original.end()));
  }
}

TEST(ReplayHead, AStopEndsTheRunAfterTheFrameInHand) {
  Parent parent(MixFrames(1000));
  HandChain chain;
  chain.tap.onMessage = [&] {
    if (chain.tap.Count() == 499) chain.head->Stop();
  };
  EXPECT_EQ(chain.Run(&parent.trace.session), 0);
  EXPECT_EQ(chain.tap.Count(), 500u);
  const auto messages = chain.window.messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_EQ(messages.back(), (RecordedMessage{WM_BACKEND_MESSAGE, BACKEND_PROGRESS, 100, false}));
  EXPECT_EQ(messages[messages.size() - 2].lParam, 500);
}

// A parent imported from a real capture by exportkit's import chain, replayed through the whole
// replay pipeline into a trace of its own.
TEST(ReplayPipeline, ReplaysAnImportedTraceFrameForFrameNumberedFromZero) {
  const auto capture = testing_support::CapturesDir() / "dns_tcp.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << capture << " is missing";
  TraceSession parent(RUN_MODE_IMPORT);
  {
    Node head(CreateInstance_7E06C03A543C41C9());
    Node tail(CreateInstance_D493279E66FE4A94());
    head->Init(&parent.session, nullptr);
    tail->Init(&parent.session, nullptr);
    Link({head.get(), tail.get()});
    void* source = nullptr;
    uint8_t flag = 0;
    ASSERT_EQ(head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag), 0);
    ASSERT_EQ(static_cast<ICaptureFileSource*>(source)->OpenCaptureFile(capture.c_str()), 0);
    head->Start();
    tail->Start();
    ASSERT_EQ(head->ProcessMessage(nullptr), 0);
    head->Stop();
    tail->Stop();
  }
  parent.Reopen(RUN_MODE_OPEN);
  const auto original = parent.Frames();
  ASSERT_GT(original.size(), 5u);

  TraceSession replay(RUN_MODE_REPLAY);
  replay.session.stacks = {ShippedStack()};
  const ChainRun run = RunReplay(replay, &parent.session);
  replay.Reopen(RUN_MODE_OPEN);
  const auto copies = replay.Frames();
  ASSERT_EQ(copies.size(), original.size());
  ASSERT_EQ(run.seen.size(), original.size());
  for (size_t n = 0; n < copies.size(); ++n) {
    SCOPED_TRACE(n);
    // An imported trace's frames are numbered from 0 and carry stack 0 already: the copies are
    // the same records.
    EXPECT_EQ(copies[n], original[n]);
    EXPECT_EQ(run.seen[n].record, copies[n]);
    EXPECT_NE(run.seen[n].digest, "none");
  }
  ASSERT_GE(run.messages.size(), 3u);
  EXPECT_EQ(run.messages.front(),
            (RecordedMessage{WM_BACKEND_MESSAGE, BACKEND_RUN_STARTED, LPARAM(original.size()), false}));
  EXPECT_EQ(run.messages.back(), (RecordedMessage{WM_BACKEND_MESSAGE, BACKEND_RUN_ENDED, 0, false}));
}

// A parent filled by a live chain holds the datagrams its reassembly added; the replay leaves them
// out and reassembles again, so the replay's trace equals the parent's record for record.
TEST(ReplayPipeline, ReassemblesAgainWhatTheLiveParentReassembled) {
  const auto capture = testing_support::CapturesDir() / "linux-ipv4-fragments.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << capture << " is missing";
  TraceSession parent(RUN_MODE_REALTIME);
  parent.session.stacks = {ShippedStack()};
  RunLive(parent, testing_support::ReadEthernetFrames(capture));
  parent.Reopen(RUN_MODE_OPEN);
  const auto original = parent.Frames();

  TraceSession replay(RUN_MODE_REPLAY);
  replay.session.stacks = {ShippedStack()};
  const ChainRun run = RunReplay(replay, &parent.session);
  replay.Reopen(RUN_MODE_OPEN);
  EXPECT_EQ(replay.Frames(), original);
  size_t injected = 0;
  for (const Seen& seen : run.seen) injected += seen.kind == PIPELINE_MSG_INJECTED;
  EXPECT_GE(injected, 5u);
}

// The parent is a live session: one thread goes on writing its trace and another reads it while
// the replay runs on the pipeline's thread.
TEST(ReplayPipeline, ReplaysAParentThatOneThreadWritesAndAnotherReads) {
  TraceSession parent(RUN_MODE_REALTIME);
  const auto frames = MixFrames(3000);
  for (size_t n = 0; n < 1000; ++n)
    ASSERT_EQ(parent.trace->WriteFrame(reinterpret_cast<_SFrame*>(const_cast<uint8_t*>(frames[n].data()))),
              0);
  std::atomic<bool> done{false};
  std::atomic<size_t> written{1000};
  std::thread writer([&] {
    for (size_t n = 1000; n < frames.size() && !done.load(); ++n) {
      parent.trace->WriteFrame(reinterpret_cast<_SFrame*>(const_cast<uint8_t*>(frames[n].data())));
      written.store(n + 1);
    }
  });
  std::atomic<uint64_t> mismatches{0};
  std::thread reader([&] {
    for (uint64_t n = 0; !done.load(); n = (n + 7) % 1000) {
      _SFrame* frame = nullptr;
      if (parent.trace->GetFrame(n, &frame) != 0 || RecordBytes(*frame) != frames[n]) ++mismatches;
    }
  });

  TraceSession replay(RUN_MODE_REPLAY);
  replay.session.stacks = {ShippedStack()};
  const ChainRun run = RunReplay(replay, &parent.session);
  done.store(true);
  writer.join();
  reader.join();

  EXPECT_EQ(mismatches.load(), 0u);
  replay.Reopen(RUN_MODE_OPEN);
  const auto copies = replay.Frames();
  ASSERT_GE(copies.size(), 1000u);
  ASSERT_LE(copies.size(), written.load());
  for (size_t n = 0; n < copies.size(); ++n) ASSERT_EQ(copies[n], frames[n]) << n;
}

}  // namespace
}  // namespace nodepack_test
