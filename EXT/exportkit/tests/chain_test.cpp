// Progress of an import, the tail's handling of every message kind, and an import pipeline
// stopped from another thread.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/winmessages.h"
#include "capture_writer.h"
#include "import_fixture.h"
#include "testing/frame_record.h"
#include "testing/recording_node.h"
#include "testing/temp_dir.h"

namespace {

using exportkit_test::ImportChain;
using exportkit_test::MemoryTrace;

TEST(ImportProgress, PostsThePartsReadAtEachHundredth) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "progress.pcap";
  ASSERT_TRUE(exportkit_test::WriteEthernetCapture(file, 2000, 100));
  ImportChain chain;
  ASSERT_EQ(chain.Open(file), 0) << chain.Failure();
  ASSERT_EQ(chain.Run(), 0) << chain.Failure();
  EXPECT_EQ(chain.trace.frames.size(), 2000u);

  const auto messages = chain.window.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.front().wParam, BACKEND_RUN_STARTED);
  EXPECT_EQ(messages.front().lParam, 10000);
  EXPECT_EQ(messages.back().wParam, BACKEND_PROGRESS);
  EXPECT_EQ(messages.back().lParam, 100);
  // Between them: one message per hundredth reached, rising, up to the whole file.
  LPARAM previous = 0;
  for (size_t i = 1; i + 1 < messages.size(); ++i) {
    EXPECT_EQ(messages[i].wParam, BACKEND_PROGRESS);
    EXPECT_GT(messages[i].lParam / 100, previous / 100) << i;
    EXPECT_LE(messages[i].lParam, 10000) << i;
    previous = messages[i].lParam;
  }
  EXPECT_GE(messages.size() - 2, 95u);
  EXPECT_GE(previous, 9900);
}

// A frame message of each kind with a frame numbered 77, to the tail as the last node.
TEST(Tail, WritesFramesOfKinds0To2NumberedByRecordAndEndsEachByTheReleaseRule) {
  const struct {
    uint32_t kind;
    bool written;
  } cases[] = {{PIPELINE_MSG_LIVE, true},
               {PIPELINE_MSG_TRACE, true},
               {PIPELINE_MSG_INJECTED, true},
               {PIPELINE_MSG_UNOWNED, false}};
  for (const auto& c : cases) {
    MemoryTrace trace;
    trace.frames.push_back(testing_support::FrameRecord(std::vector<uint8_t>(10, 1)));  // record 0
    testing_support::FakeSession session;
    session.trcWriter = &trace;
    session.trcReader = &trace;
    testing_support::Owned<IDataProcessorNode> tail(CreateInstance_D493279E66FE4A94());
    tail->Init(&session, nullptr);
    tail->Start();

    const auto record = testing_support::FrameRecord(std::vector<uint8_t>(20, 7), {.frameNo = 77});
    CJEXMessage* inner = CMsgMgr::instance()->AllocMsg(int(record.size()));
    std::memcpy(inner->DataPtr(), record.data(), record.size());
    inner->addRef();  // the test's own reference
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    void* frame = c.kind == PIPELINE_MSG_TRACE ? static_cast<void*>(inner->DataPtr()) : inner;
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {c.kind, frame, nullptr, 0};

    EXPECT_EQ(tail->ProcessMessage(wrapper), 0) << c.kind;
    if (c.kind == PIPELINE_MSG_UNOWNED) wrapper->release();  // kind 4 is ended by its maker
    ASSERT_EQ(trace.frames.size(), c.written ? 2u : 1u) << c.kind;
    if (c.written) {
      EXPECT_EQ(+trace.Frame(1).frameNo, 1u) << c.kind;
      EXPECT_EQ(+trace.Frame(1).dataLength, 20u) << c.kind;
    }
    // Kind 2 hands the inner message over with the wrapper; the other kinds leave it to its owner.
    const long count = inner->addRef() - 1;
    EXPECT_EQ(count, c.kind == PIPELINE_MSG_INJECTED ? 1 : 2) << c.kind;
    inner->release();
    inner->release();
    if (count == 2) inner->release();
    tail->Stop();
    EXPECT_EQ(trace.flushes, 1) << c.kind;
  }
}

TEST(Tail, PassesOnToNodesBehindItAndRefusesWhenStoppedOrUnstored) {
  MemoryTrace trace;
  trace.failAt = 1;
  testing_support::FakeSession session;
  session.trcWriter = &trace;
  testing_support::RecordingNode::Log log;
  testing_support::Owned<IDataProcessorNode> tail(CreateInstance_D493279E66FE4A94());
  testing_support::Owned<IDataProcessorNode> behind(new testing_support::RecordingNode(log, "app"));
  tail->Init(&session, nullptr);
  tail->SetNext(behind.get());
  behind->Start();
  auto record = testing_support::FrameRecord(std::vector<uint8_t>(4, 1), {.frameNo = 9});
  const auto send = [&] {
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, record.data(), nullptr, 0};
    return tail->ProcessMessage(wrapper);
  };
  EXPECT_EQ(send(), -1);  // not started
  tail->Start();
  EXPECT_EQ(send(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(send(), -1);  // the trace refuses record 1
  EXPECT_NE(testing::internal::GetCapturedStderr().find("frame 1 was not stored"), std::string::npos);
  EXPECT_EQ(tail->ProcessMessage(nullptr), -1);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"app Start", "app Frame 0 kind=1 decoded=no"}));
  tail->Stop();
}

// A node between the head and the tail that checks every wrapper comes as a new one would, marks
// it with its frame number, and keeps a reference to every third one past its return.
class KeepingNode final : public CPipeLineNodeBase {
 public:
  std::vector<CJEXMessage*> kept;
  int unclean = 0;  // wrappers that came with another node's values in them

  ~KeepingNode() override {
    for (CJEXMessage* msg : kept) msg->release();
  }
  int ProcessMessage(CJEXMessage* msg) override {
    auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    if (data->kind != PIPELINE_MSG_TRACE || data->decodeRes || data->fourth != 0) ++unclean;
    const uint64_t frameNo = PipeLineMsgFrame(data)->frameNo;
    data->fourth = uintptr_t(frameNo + 1);
    if (frameNo % 3 == 0) {
      msg->addRef();
      kept.push_back(msg);
    }
    return PassOn(msg);
  }
};

TEST(ImportRun, AWrapperKeptByANodeIsLeftToItAndEveryOtherIsEndedOnce) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "kept.pcap";
  ASSERT_TRUE(exportkit_test::WriteEthernetCapture(file, 100, 60));
  ImportChain chain;
  KeepingNode keeper;
  chain.head->SetNext(&keeper);
  keeper.SetNext(chain.tail.get());
  keeper.Start();
  ASSERT_EQ(chain.Open(file), 0) << chain.Failure();
  ASSERT_EQ(chain.Run(), 0) << chain.Failure();
  EXPECT_EQ(chain.trace.frames.size(), 100u);
  EXPECT_EQ(keeper.unclean, 0);
  // Each kept wrapper is the keeper's alone now and still holds what the keeper wrote in it.
  ASSERT_EQ(keeper.kept.size(), 34u);
  for (size_t i = 0; i < keeper.kept.size(); ++i) {
    EXPECT_EQ(keeper.kept[i]->refCount(), 1) << i;
    EXPECT_EQ(reinterpret_cast<_SPipeLineMsg*>(keeper.kept[i]->DataPtr())->fourth, 3 * i + 1) << i;
  }
}

TEST(ImportPipeline, StopFromAnotherThreadKeepsTheFramesImported) {
  testing_support::TempDir dir;
  const auto file = dir.path() / "long.pcap";
  ASSERT_TRUE(exportkit_test::WriteEthernetCapture(file, 50000, 60));
  MemoryTrace trace;
  std::atomic<uint64_t> stored{0};
  // Past the tenth frame the trace is slow, so the stop surely comes before the end of the file.
  trace.onFrame = [&](uint64_t n) {
    stored.fetch_add(1);
    if (n >= 10) std::this_thread::sleep_for(std::chrono::microseconds(20));
  };
  testing_support::FakeSession session;
  session.runMode = RUN_MODE_IMPORT;
  session.trcWriter = &trace;
  testing_support::RecordingWindow window;
  auto* controller = new CJexPipeLineController(window.handle(), 2, &session);
  IDataProcessorNode* head = CreateInstance_7E06C03A543C41C9();
  IDataProcessorNode* tail = CreateInstance_D493279E66FE4A94();
  head->Init(&session, window.handle());
  controller->AddNode(head);
  tail->Init(&session, window.handle());
  controller->AddNode(tail);

  void* source = nullptr;
  uint8_t flag = 0;
  ASSERT_EQ(controller->FindNode(component_id::IMPORT_HEAD), head);
  ASSERT_EQ(head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag), 0);
  ASSERT_EQ(static_cast<ICaptureFileSource*>(source)->OpenCaptureFile(file.c_str()), 0);
  controller->Start();
  while (stored.load() < 10) std::this_thread::yield();
  controller->Stop();
  controller->Release();

  ASSERT_GE(trace.frames.size(), 10u);
  EXPECT_LT(trace.frames.size(), 50000u);
  for (uint64_t n = 0; n < trace.frames.size(); ++n) {
    ASSERT_EQ(+trace.Frame(n).frameNo, n);
    ASSERT_EQ(+trace.Frame(n).seconds, n);
  }
  EXPECT_EQ(trace.flushes, 1);
  const auto messages = window.messages();
  ASSERT_GE(messages.size(), 3u);
  EXPECT_EQ(messages.back(),
            (testing_support::RecordedMessage{WM_BACKEND_MESSAGE, BACKEND_RUN_ENDED, 0, false}));
}

}  // namespace
