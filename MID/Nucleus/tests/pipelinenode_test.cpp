// The node base: a chain of nodes that write only what they do hands a message to its end, where
// the release rule ends it; a stopped node ends what it refuses; Stop from another thread ends a
// node's own loop.
#include "Nucleus/pipelinenode.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"

namespace {

// Counts what reaches it and passes it on while running.
class CountingNode final : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage* msg) override {
    if (!IsRunning()) return Refuse(msg);
    ++seen;
    return PassOn(msg);
  }
  int seen = 0;
};

// Loops inside ProcessMessage(NULL) until stopped, as the first node of a file pipeline does.
class LoopingNode final : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage*) override {
    while (IsRunning()) passes.fetch_add(1, std::memory_order_relaxed);
    return 0;
  }
  std::atomic<uint64_t> passes{0};
};

struct Chain {
  CountingNode* nodes[3] = {new CountingNode, new CountingNode, new CountingNode};
  Chain() {
    for (int i = 0; i < 3; ++i) {
      if (i > 0) nodes[i]->SetPrev(nodes[i - 1]);
      if (i < 2) nodes[i]->SetNext(nodes[i + 1]);
      nodes[i]->Start();
    }
  }
  ~Chain() {
    for (CountingNode* n : nodes) n->Release();
  }
};

// An injected datagram (kind 2): ending it drops a reference of both messages.
struct Injected {
  CJEXMessage* inner = CMsgMgr::instance()->AllocMsg(sizeof(_SFrame));
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  Injected() {
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, inner, nullptr, 0};
  }
  // A reference of each for the chain, so that the test still sees the counts afterwards.
  CJEXMessage* Send() {
    inner->addRef();
    wrapper->addRef();
    return wrapper;
  }
  ~Injected() {
    inner->release();
    wrapper->release();
  }
};

TEST(PipeLineNodeBase, AMessageRunsToTheEndOfTheChainAndIsEndedThereOnce) {
  Chain chain;
  EXPECT_EQ(chain.nodes[1]->GetPrev(), chain.nodes[0]);
  EXPECT_EQ(chain.nodes[1]->GetNext(), chain.nodes[2]);
  EXPECT_EQ(chain.nodes[2]->GetNext(), nullptr);
  Injected m;
  EXPECT_EQ(chain.nodes[0]->ProcessMessage(m.Send()), 0);
  for (CountingNode* n : chain.nodes) EXPECT_EQ(n->seen, 1);
  EXPECT_EQ(m.wrapper->refCount(), 1);
  EXPECT_EQ(m.inner->refCount(), 1);
}

TEST(PipeLineNodeBase, AStoppedNodeEndsWhatItRefusesAndTheNodesBehindItSeeNothing) {
  Chain chain;
  chain.nodes[1]->Stop();
  Injected m;
  EXPECT_EQ(chain.nodes[0]->ProcessMessage(m.Send()), -1) << "the refusal reaches the caller";
  EXPECT_EQ(chain.nodes[0]->seen, 1);
  EXPECT_EQ(chain.nodes[2]->seen, 0);
  EXPECT_EQ(m.wrapper->refCount(), 1);
  EXPECT_EQ(m.inner->refCount(), 1);
}

TEST(PipeLineNodeBase, SlotsANodeDoesNotFillKeepTheirDefaults) {
  Chain chain;
  IDataProcessorNode* node = chain.nodes[0];
  uint64_t id = 7;
  uint32_t instance = 9;
  EXPECT_EQ(node->GetId(&id, &instance), 0);
  EXPECT_EQ(id, 7u) << "a node without an id writes nothing";
  EXPECT_EQ(instance, 9u);
  void* out = &id;
  uint8_t flag = 5;
  EXPECT_EQ(node->QueryInterface(component_id::CALL_NODE, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(node->Init(nullptr, nullptr), 0);
  EXPECT_EQ(node->OnTimeTick(nullptr), 0);
  EXPECT_EQ(node->Reserved13(nullptr), 0);
  EXPECT_EQ(node->Reserved14(nullptr), 0);
  EXPECT_EQ(node->SetPipeLineController(nullptr), 0);
}

TEST(PipeLineNodeBase, AnInjectedDatagramANodeDoesNotTakeIsEndedNotLost) {
  Chain chain;
  Injected m;
  EXPECT_EQ(chain.nodes[0]->Reserved11(m.Send()), 0);
  EXPECT_EQ(m.wrapper->refCount(), 1);
  EXPECT_EQ(m.inner->refCount(), 1);
  EXPECT_EQ(chain.nodes[0]->Reserved11(nullptr), 0);
}

TEST(PipeLineNodeBase, StopFromAnotherThreadEndsTheNodesOwnLoop) {
  for (int round = 0; round < 200; ++round) {
    auto* node = new LoopingNode;
    node->Start();
    std::thread run([node] { node->ProcessMessage(nullptr); });
    while (node->passes.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    node->Stop();
    run.join();
    node->Release();
  }
}

}  // namespace
