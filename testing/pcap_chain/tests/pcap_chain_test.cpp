// The test chain itself: frames numbered from 0 and decoded, ticks before the frame that makes
// them due, injected datagrams right after the frame being handed on, every message ended once.

#include "testing/pcap_chain/pcap_chain.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "dissector/reassemble.h"

namespace testing_support {
namespace {

// An Ethernet frame carrying a small UDP datagram.
std::vector<uint8_t> Frame() {
  std::vector<uint8_t> f = {2,    0, 0,  0,  0, 2, 2,    0,    0,    0,    0, 1, 0x08, 0x00,  // Ethernet
                            0x45, 0, 0,  28, 0, 1, 0,    0,    64,   17,   0, 0, 10,   0,
                            0,    1, 10, 0,  0, 2, 0x04, 0x00, 0x00, 0x35, 0, 8, 0,    0};
  return f;
}

// Writes what passes it and what ticks reach it, in order.
class Recorder final : public CPipeLineNodeBase {
 public:
  std::vector<std::string> events;
  std::vector<CJEXMessage*> toInject;  // handed to the head while frame 0 passes
  IDataProcessorNode* head = nullptr;
  int ProcessMessage(CJEXMessage* msg) override {
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    const _SFrame* frame = PipeLineMsgFrame(pipe);
    events.push_back("kind " + std::to_string(pipe->kind) + " frame " + std::to_string(frame->frameNo) +
                     (pipe->decodeRes ? " decoded" : ""));
    if (frame->frameNo == 0 && pipe->kind == PIPELINE_MSG_TRACE) {
      for (CJEXMessage* m : toInject) head->Reserved11(m);
      toInject.clear();
    }
    return PassOn(msg);
  }
  int OnTimeTick(const _STimeVal* now) override {
    events.push_back("tick " + std::to_string(now->tv_sec) + "." + std::to_string(now->tv_usec));
    return 0;
  }
};

// A reassembly module that counts the ticks it gets.
class TickCounter final : public IDecReassemble {
 public:
  int ticks = 0;
  int GetId(uint64_t*, uint32_t*) override { return 0; }
  int QueryInterface(uint64_t, void**, uint8_t*) override { return -1; }
  void Release() override {}
  int Init(CStk*, CProtocol*) override { return 0; }
  int Decode(CDecCtxt*) override { return 0; }
  uint64_t GetReservedValue() override { return 0; }
  const char* GetReassembleName() override { return ""; }
  const char* GetReassembleShortName() override { return ""; }
  int tickCallback(const _STimeVal&) override { return ++ticks; }
};

TEST(PcapChain, TicksComeBeforeTheFrameWhoseTimeMakesThemDue) {
  struct Case {
    const char* name;
    std::vector<std::pair<uint32_t, uint32_t>> times;  // seconds, microseconds of each frame
    std::vector<std::string> events;
  };
  const std::string f0 = "kind 1 frame 0 decoded", f1 = "kind 1 frame 1 decoded",
                    f2 = "kind 1 frame 2 decoded";
  const Case cases[] = {
      {"a second to the microsecond", {{10, 0}, {10, 999999}, {11, 0}}, {f0, f1, "tick 11.0", f2}},
      {"a second across a boundary",
       {{10, 500000}, {11, 400000}, {11, 600000}},
       {f0, f1, "tick 11.600000", f2}},
      {"hours apart: one tick", {{10, 0}, {20000, 0}}, {f0, "tick 20000.0", f1}},
      {"time going back", {{100, 0}, {50, 0}, {50, 500000}}, {f0, "tick 50.0", f1, f2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PcapChain chain;
    ASSERT_TRUE(chain.Ok()) << chain.Error();
    Recorder recorder;
    chain.Append(&recorder);
    chain.Begin();
    for (const auto& [s, us] : c.times) chain.Feed(Frame(), s, us);
    chain.End();
    EXPECT_EQ(recorder.events, c.events);
  }
}

TEST(PcapChain, InjectedMessagesFollowTheCurrentFrameAndAreEndedOnce) {
  PcapChain chain;
  ASSERT_TRUE(chain.Ok()) << chain.Error();
  Recorder recorder;
  recorder.head = &chain.Head();
  chain.Append(&recorder);
  TickCounter module;
  chain.Head().Reserved13(&module);
  chain.Head().Reserved13(&module);
  EXPECT_EQ(chain.Head().Modules().size(), 1u);

  // Two injected datagrams, each holding a copy of the frame as frame 7; a reference of each
  // inner message is kept here to see that the chain releases exactly its own.
  std::vector<CJEXMessage*> inner;
  for (int i = 0; i < 2; ++i) {
    const std::vector<uint8_t> bytes = Frame();
    CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(int(sizeof(_SFrame) + bytes.size()));
    auto* frame = reinterpret_cast<_SFrame*>(msg->DataPtr());
    *frame = _SFrame{};
    frame->frameNo = 7;
    frame->dataLength = uint32_t(bytes.size());
    std::copy(bytes.begin(), bytes.end(), frame->Data());
    msg->addRef();
    inner.push_back(msg);
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(int(sizeof(_SPipeLineMsg)));
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, msg, nullptr, 0};
    recorder.toInject.push_back(wrapper);
  }
  chain.Begin();
  chain.Feed(Frame(), 10, 0);
  chain.Feed(Frame(), 12, 0);
  chain.End();
  EXPECT_EQ(recorder.events,
            (std::vector<std::string>{"kind 1 frame 0 decoded", "kind 2 frame 7 decoded",
                                      "kind 2 frame 7 decoded", "tick 12.0", "kind 1 frame 1 decoded"}));
  EXPECT_EQ(module.ticks, 1) << "the head forwards ticks to registered modules";
  for (CJEXMessage* msg : inner) {
    EXPECT_EQ(msg->refCount(), 1) << "the chain released its reference";
    msg->release();
  }

  // A stopped head ends what is injected at once.
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(16);
  msg->addRef();
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(int(sizeof(_SPipeLineMsg)));
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, msg, nullptr, 0};
  chain.Head().Reserved11(wrapper);
  EXPECT_EQ(msg->refCount(), 1);
  msg->release();
  chain.Head().Reserved14(&module);
  EXPECT_TRUE(chain.Head().Modules().empty());
}

}  // namespace
}  // namespace testing_support
