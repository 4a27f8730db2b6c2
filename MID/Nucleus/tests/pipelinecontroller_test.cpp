// The pipeline controller with recording nodes: the file-mode run of the trace-read node and its
// progress messages, frame-time ticks, finding nodes, the queue-mode loop with ticks marked by
// hand, and starting and stopping from another thread.
#include "Nucleus/pipelinecontroller.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/winmessages.h"
#include "memory_trace.h"
#include "testing/fake_session.h"
#include "testing/recording_node.h"
#include "testing/recording_window.h"

namespace {

using testing_support::RecordedMessage;
using testing_support::RecordingNode;
using testing_support::RecordingWindow;
using Lines = std::vector<std::string>;

// One controller with everything it reports to or reads from. Tests fill the trace and add their
// nodes before Start, because the run then uses them from another thread.
struct Pipeline {
  RecordingWindow progress;
  RecordingWindow sessionWindow;
  MemoryTrace trace;
  testing_support::FakeSession session;
  RecordingNode::Log log;
  CJexPipeLineController* ctl;

  // With a reader, the read node goes in first and so heads the chain, ahead of the nodes a test
  // adds. Without one, a test feeds the controller itself, through OnFrameTime or the queue.
  explicit Pipeline(bool withReader = true) {
    session.window = sessionWindow.handle();
    session.trcReader = &trace;
    ctl = new CJexPipeLineController(progress.handle(), 5, &session);
    if (withReader) {
      CPipeLineReadTrcFileNode* head = CPipeLineReadTrcFileNode::CreateInstance();
      head->Init(&session, progress.handle());
      head->SetPipeLineController(ctl);
      ctl->AddNode(head);
    }
  }
  // The body of the destructor runs before the members are destroyed, so the windows, trace,
  // session and log still exist while the controller is released.
  ~Pipeline() { ctl->Release(); }
  RecordingNode* Add(const char* name, uint64_t id = 0) {
    auto* node = new RecordingNode(log, name, id);
    ctl->AddNode(node);
    return node;
  }
  // Waits (at most 10 s) until the progress window got code 3.
  bool WaitForEnd() const {
    // The run ends on another thread, so the messages are polled, 10000 times with 1 ms between.
    // On false the caller should end the test with an ASSERT.
    for (int i = 0; i < 10000; ++i) {
      for (const RecordedMessage& m : progress.messages())
        if (m.msg == WM_BACKEND_MESSAGE && m.wParam == BACKEND_RUN_ENDED) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
};

RecordedMessage Backend(WPARAM code, LPARAM value) { return {WM_BACKEND_MESSAGE, code, value, false}; }
// What the session window holds after the controller's Stop, even when the pipeline never started.
const RecordedMessage kStopped{WM_PIPELINE_PROGRESS, 0, 100, false};

// With no read node in the chain, neither the start of a run nor any progress is posted.
TEST(PipeLineController, AnEmptyChainPostsOnlyTheEndOfItsRun) {
  Pipeline p(false);
  EXPECT_EQ(p.ctl->Start(), 0);
  ASSERT_TRUE(p.WaitForEnd());
  EXPECT_EQ(p.ctl->Stop(), 0);
  EXPECT_EQ(p.progress.messages(), std::vector<RecordedMessage>{Backend(BACKEND_RUN_ENDED, 0)});
  EXPECT_EQ(p.sessionWindow.messages(), std::vector<RecordedMessage>{kStopped});
}

// Traces of 250, 40 and 0 frames through the read node to a recording node: every frame in order,
// progress every hundredth of the total, 100 at the end, then the end of the run.
TEST(PipeLineController, TheReadNodeHandsOnEveryFrameAndReportsItsProgress) {
  struct Case {
    uint64_t frames;
    std::vector<LPARAM> progress;  // the counts of code 2 before the final 100
  };
  // A hundredth of 250 is 2 in whole numbers, so reports come at 2, 4 and so on to 250, 125 in
  // all. For 40 and 0 frames the hundredth is 0, and only the closing 100 is expected.
  std::vector<LPARAM> even;
  for (LPARAM n = 2; n <= 250; n += 2) even.push_back(n);
  const Case cases[] = {{250, even}, {40, {}}, {0, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    Pipeline p;
    p.Add("rec");
    // All frames carry the same time, so no tick line gets in among the frame lines.
    p.trace.AddFrames(c.frames, [](uint64_t) { return 5000000; });
    p.ctl->Start();
    ASSERT_TRUE(p.WaitForEnd());
    p.ctl->Stop();

    std::vector<RecordedMessage> expected{Backend(BACKEND_RUN_STARTED, LPARAM(c.frames))};
    for (LPARAM n : c.progress) expected.push_back(Backend(BACKEND_PROGRESS, n));
    expected.push_back(Backend(BACKEND_PROGRESS, 100));
    expected.push_back(Backend(BACKEND_RUN_ENDED, 0));
    EXPECT_EQ(p.progress.messages(), expected);
    Lines lines{"rec Start"};
    for (uint64_t i = 0; i < c.frames; ++i)
      lines.push_back("rec Frame " + std::to_string(i) + " kind=1 decoded=no");
    lines.push_back("rec Stop");
    EXPECT_EQ(p.log.Take(), lines);
  }
}

TEST(PipeLineController, ARunStoppedHalfwayReadsNoFurtherFrameAndStillEnds) {
  Pipeline p;
  p.Add("rec");
  p.trace.AddFrames(200, [](uint64_t) { return 0; });
  IDataProcessorNode* head = p.ctl->FindNode(0);  // the read node gives no id
  ASSERT_NE(head, nullptr);
  // The stop arrives while frame 99 is in hand.
  p.trace.onRead = [head](uint64_t n) {
    // This runs on the reading thread before frame 99 is handed out. That frame is still
    // delivered, so 100 reads are counted, and the log has 100 frame lines plus Start and Stop,
    // 102 in all.
    if (n == 99) head->Stop();
  };
  p.ctl->Start();
  ASSERT_TRUE(p.WaitForEnd());
  p.ctl->Stop();
  EXPECT_EQ(p.trace.reads.load(), 100u);
  const std::vector<RecordedMessage> progress = p.progress.messages();
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress.front(), Backend(BACKEND_RUN_STARTED, 200));
  EXPECT_EQ(progress[progress.size() - 2], Backend(BACKEND_PROGRESS, 100));
  EXPECT_EQ(progress.back(), Backend(BACKEND_RUN_ENDED, 0));
  const Lines lines = p.log.Take();
  EXPECT_EQ(lines.size(), 102u);
  EXPECT_EQ(lines.back(), "rec Stop");
  // The head's own Stop adds nothing here: the session window hears of the stop once.
  EXPECT_EQ(p.sessionWindow.messages(), std::vector<RecordedMessage>{kStopped});
}

// A tick reaches every node before the frame that made it due, the first frame's time included.
TEST(PipeLineController, TheTickThatAFrameMakesDueComesBeforeThatFrame) {
  Pipeline p;
  p.Add("a");
  p.Add("b");
  // The first frame sets the reference at 10 s. 10.5 s is too early, 11 s is exactly one second on
  // and ticks, and 11.2 s is only 0.2 s past that tick.
  const uint64_t times[] = {10000000, 10500000, 11000000, 11200000};
  p.trace.AddFrames(4, [&](uint64_t i) { return times[i]; });
  p.ctl->Start();
  // The log is read without calling Stop, so the test relies on the nodes having been stopped
  // before the end of the run is posted.
  ASSERT_TRUE(p.WaitForEnd());
  EXPECT_EQ(p.log.Take(),
            (Lines{"a Start", "b Start", "a Frame 0 kind=1 decoded=no", "b Frame 0 kind=1 decoded=no",
                   "a Frame 1 kind=1 decoded=no", "b Frame 1 kind=1 decoded=no", "a Tick 11.000000",
                   "b Tick 11.000000", "a Frame 2 kind=1 decoded=no", "b Frame 2 kind=1 decoded=no",
                   "a Frame 3 kind=1 decoded=no", "b Frame 3 kind=1 decoded=no", "a Stop", "b Stop"}));
}

TEST(PipeLineController, FrameTimesTickOnceASecondHasPassedOrTimeWentBack) {
  struct Case {
    const char* what;
    std::vector<uint64_t> times;  // microseconds
    Lines ticks;
  };
  constexpr uint64_t kHour = 3600ull * 1000000;
  // Missed seconds are not made up: five hours after 10 s comes a single tick, at 18010 s. In the
  // last case 15 s lies before the tick at 21 s, so it ticks at once and becomes the new
  // reference; 15.5 s is then too early and 16 s is due.
  const Case cases[] = {
      {"one frame only sets the reference", {10000000}, {}},
      {"a second to the microsecond", {10000000, 10999999, 11000000}, {"n Tick 11.000000"}},
      {"hours apart give one tick", {10000000, 10000000 + 5 * kHour}, {"n Tick 18010.000000"}},
      {"a frame before the last tick ticks and resets the reference",
       {20000000, 21000000, 15000000, 15500000, 16000000},
       {"n Tick 21.000000", "n Tick 15.000000", "n Tick 16.000000"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Pipeline p(false);
    p.Add("n");
    p.trace.AddFrames(c.times.size(), [&](uint64_t i) { return c.times[i]; });
    // The controller is never started. OnFrameTime is called on the test's own thread, so the log
    // holds ticks alone and needs no waiting.
    for (uint64_t i = 0; i < c.times.size(); ++i) {
      _SFrame* frame = nullptr;
      ASSERT_EQ(p.trace.GetFrame(i, &frame), 0);
      EXPECT_EQ(p.ctl->OnFrameTime(frame), 0);
    }
    EXPECT_EQ(p.log.Take(), c.ticks);
  }
}

TEST(PipeLineController, FindNodeSkipsNodesWithoutAnId) {
  Pipeline p;
  p.Add("plain");
  RecordingNode* first = p.Add("x", 0x1122334455667788ull);
  p.Add("x again", 0x1122334455667788ull);
  CPipeLineResFileWriteNode* writer = CPipeLineResFileWriteNode::CreateInstance();
  p.ctl->AddNode(writer);
  // Two nodes share this id, and the one added first is found.
  EXPECT_EQ(p.ctl->FindNode(0x1122334455667788ull), first);
  EXPECT_EQ(p.ctl->FindNode(component_id::RESFILE_WRITE_NODE), writer);
  EXPECT_EQ(p.ctl->FindNode(0x42), nullptr);
  void* out = nullptr;
  // Starts at a value other than 0, so the check below shows that QueryInterface wrote it.
  uint8_t flag = 7;
  ASSERT_EQ(writer->QueryInterface(component_id::RESFILE_WRITE_IF, &out, &flag), 0);
  EXPECT_EQ(out, static_cast<IPipeLineResFileWriteNode*>(writer));
  EXPECT_EQ(flag, 0);
  // The node's id is not an interface id, so the query fails. It also clears out, which still held
  // the pointer from the query before.
  EXPECT_EQ(writer->QueryInterface(component_id::RESFILE_WRITE_NODE, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
}

// A frame message of the live road, with one more reference kept by the test.
CJEXMessage* LiveFrame(uint64_t number) {
  // The message is returned with two references: the controller releases the one it gets through
  // putq, and the test keeps the other to read the count afterwards and free the message.
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(sizeof(_SFrame));
  auto* frame = reinterpret_cast<_SFrame*>(msg->DataPtr());
  *frame = _SFrame{};
  frame->frameNo = number;
  msg->addRef();
  return msg;
}

// Nodes write to the log from the controller's thread, so the size is read under the log's lock.
// The lock is let go before each sleep, or the nodes could not add a line meanwhile.
bool WaitForLines(RecordingNode::Log& log, size_t n) {
  for (int i = 0; i < 10000; ++i) {
    {
      std::lock_guard guard(log.lock);
      if (log.lines.size() >= n) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return false;
}

TEST(PipeLineController, QueueModeTicksOnlyAfterAFrameAndAtMostOncePerMark) {
  Pipeline p(false);
  p.Add("rec");
  p.ctl->SetQueueMode(true);
  p.ctl->Start();
  ASSERT_TRUE(WaitForLines(p.log, 1));
  // Two marks with no frame between them merge into one pending tick, which waits until a frame
  // has been handled.
  p.ctl->triggerTicker();
  p.ctl->triggerTicker();
  EXPECT_EQ(p.ctl->pendingTicks(), 1);
  std::this_thread::sleep_for(std::chrono::milliseconds(40));
  EXPECT_EQ(p.log.Take(), Lines{"rec Start"}) << "no tick without a frame";

  CJEXMessage* frames[] = {LiveFrame(7), LiveFrame(8)};
  p.ctl->putq(frames[0]);
  // Take emptied the log above, so counting starts afresh: frame 7 and its tick make two lines,
  // frame 8 the third, and the nodes' Stop the fourth. Waiting for the tick before queueing frame
  // 8 fixes their order.
  ASSERT_TRUE(WaitForLines(p.log, 2));
  p.ctl->putq(frames[1]);
  ASSERT_TRUE(WaitForLines(p.log, 3));
  p.ctl->Stop();
  Lines lines = p.log.Take();
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], "rec Frame 7 kind=0 decoded=no");
  EXPECT_EQ(lines[1].rfind("rec Tick ", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2], "rec Frame 8 kind=0 decoded=no");
  EXPECT_EQ(lines[3], "rec Stop");
  EXPECT_EQ(p.ctl->pendingTicks(), 0);
  for (CJEXMessage* f : frames) {
    EXPECT_EQ(f->refCount(), 1) << "the controller released its reference once";
    f->release();
  }
  EXPECT_EQ(p.progress.messages(), std::vector<RecordedMessage>{Backend(BACKEND_RUN_ENDED, 0)});
}

// The frames are queued before Start, and Stop follows at once, so the loop probably still has
// many of them waiting. Stop must not return until all 4096 have reached the node, in order, and
// been released once each.
TEST(PipeLineController, FramesQueuedWhenTheLiveLoopStopsReachTheNodesBeforeTheyStop) {
  constexpr uint64_t kQueued = 4096;
  Pipeline p(false);
  p.Add("rec");
  p.ctl->SetQueueMode(true);
  std::vector<CJEXMessage*> frames;
  for (uint64_t i = 0; i < kQueued; ++i) {
    frames.push_back(LiveFrame(i));
    p.ctl->putq(frames.back());
  }
  p.ctl->Start();
  p.ctl->Stop();
  Lines expected{"rec Start"};
  for (uint64_t i = 0; i < kQueued; ++i)
    expected.push_back("rec Frame " + std::to_string(i) + " kind=0 decoded=no");
  expected.push_back("rec Stop");
  EXPECT_EQ(p.log.Take(), expected);
  for (CJEXMessage* f : frames) {
    EXPECT_EQ(f->refCount(), 1);
    f->release();
  }
}

// No run took place, so the nodes see neither Start nor Stop and no end is posted to the progress
// window, yet the session window is still told of the stop.
TEST(PipeLineController, StopOfAPipelineThatNeverStartedReturnsAtOnce) {
  Pipeline p;
  p.Add("rec");
  EXPECT_EQ(p.ctl->Stop(), 0);
  EXPECT_EQ(p.sessionWindow.messages(), std::vector<RecordedMessage>{kStopped});
  EXPECT_TRUE(p.progress.messages().empty());
  EXPECT_TRUE(p.log.Take().empty());
}

// Start and Stop a thousand times at random delays over a trace far longer than any run lasts:
// each run ends, posts its end before Stop returns, and no run reads the whole trace (a Stop
// that came before the nodes were started is not undone by starting them).
TEST(PipeLineController, StartThenStopAtRandomDelaysEndsEveryRun) {
  constexpr uint64_t kFrames = 200000;
  MemoryTrace trace;
  trace.AddFrames(kFrames, [](uint64_t i) { return i * 1000; });
  // The fixed seed gives the same series of delays each time the test is run.
  std::mt19937 random(11);
  for (int run = 0; run < 1000; ++run) {
    Pipeline p;
    // One trace serves all thousand runs, so its 200000 frames are built only once. It replaces
    // the pipeline's own empty trace before Start.
    p.session.trcReader = &trace;
    p.Add("rec");
    // The run before has stopped and its pipeline is gone, so nothing else is counting when this
    // is reset.
    trace.reads = 0;
    p.ctl->Start();
    // The delay is 0 to 299 microseconds, so Stop can come before the nodes have started as well
    // as in the middle of reading.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 300));
    p.ctl->Stop();
    const uint64_t reads = trace.reads.load();
    ASSERT_LT(reads, kFrames) << "run " << run << " ran on after Stop";
    const std::vector<RecordedMessage> progress = p.progress.messages();
    ASSERT_FALSE(progress.empty());
    ASSERT_EQ(progress.back(), Backend(BACKEND_RUN_ENDED, 0)) << "run " << run;
    ASSERT_EQ(p.sessionWindow.messages(), std::vector<RecordedMessage>{kStopped});
    // A short pause gives a head that was still running time to read another frame, which the
    // second look at the counter would show.
    std::this_thread::sleep_for(std::chrono::microseconds(50));
    ASSERT_EQ(trace.reads.load(), reads) << "the head read on after Stop returned";
  }
}

}  // namespace
