// Reassembly at the live and replay heads: a test stack whose reassembly protocol is bound to an
// injecting module double, decoded by the decoder node and written by the trace-writing tail.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <vector>

#include "decodernode.h"
#include "exportkit/factories.h"
#include "inject_double/inject_double.h"
#include "nodepack/replayparent.h"
#include "nodepack_fixture.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace nodepack_test {
namespace {

namespace fs = std::filesystem;
namespace ds = testing_support::default_stack;

/// The default test stack (Ethernet_802_3 -> IP -> {defrag, UDP, TCP}) in a tree of its own,
/// whose "defrag" reassembly protocol is bound to the injecting double.
class InjectTree {
 public:
  InjectTree() {
    testing_support::StartXml();
    fs::create_directories(m_dir.path() / "reasm");
    const fs::path module = m_dir.path() / "reasm" / "defrag.so";
    fs::copy_file(INJECT_DOUBLE_PATH, module);
    tree = std::make_unique<testing_support::DefaultStackTree>(m_dir.path());
    void* library = dynlib::Open(module.string());
    auto statsOf = reinterpret_cast<InjectDoubleStatsFn>(dynlib::FindExport(library, "InjectDoubleStatsOf"));
    stats = statsOf ? statsOf() : nullptr;
  }
  testing_support::TempDir m_dir;
  std::unique_ptr<testing_support::DefaultStackTree> tree;
  InjectDoubleStats* stats = nullptr;
};

constexpr uint32_t kEthernet = 1u << ds::kEthernet, kIp = 1u << ds::kIp, kUdp = 1u << ds::kUdp,
                   kTcp = 1u << ds::kTcp;

/// A UDP frame, an IP fragment the stack routes to the reassembly protocol, a TCP frame; seconds
/// 100, 101 and 103.
std::vector<std::vector<uint8_t>> Frames() {
  testing_support::PacketSpec udp, fragment, tcp;
  udp.seed = 1;
  fragment.payloadBytes = 80;
  fragment.fragmentOffset = 185;
  fragment.moreFragments = true;
  fragment.seed = 2;
  tcp.ipProtocol = 6;
  tcp.dstPort = 80;
  tcp.seed = 3;
  const std::vector<uint8_t> packets[] = {testing_support::BuildPacket(udp),
                                          testing_support::BuildPacket(fragment),
                                          testing_support::BuildPacket(tcp)};
  const uint32_t seconds[] = {100, 101, 103};
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 3; ++i)
    frames.push_back(testing_support::FrameRecord(packets[i], {.seconds = seconds[i]}));
  return frames;
}

enum class Head { kLive, kReplay };

TEST(HeadReassembly, InjectedDatagramsLandRightAfterTheirFrameNumberedNextAndDecodedFromTheirProtocol) {
  for (Head which : {Head::kLive, Head::kReplay}) {
    SCOPED_TRACE(which == Head::kLive ? "live head" : "replay head");
    InjectTree tree;
    ASSERT_TRUE(tree.tree->Ok());
    ASSERT_NE(tree.stats, nullptr);
    const auto frames = Frames();

    // The replay's parent holds the frames; the live head gets them as the live loop hands them.
    TraceSession parent(RUN_MODE_IMPORT);
    for (auto frame : frames)
      ASSERT_EQ(parent.trace->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), 0);
    parent.Reopen(RUN_MODE_OPEN);

    TraceSession session(which == Head::kLive ? RUN_MODE_REALTIME : RUN_MODE_REPLAY);
    session.session.stacks = {tree.tree->Stack()};
    Node head(MakeNode(which == Head::kLive ? component_id::LIVE_HEAD : component_id::REPLAY_HEAD));
    Node decoder(new CStkDecoderNode(tree.tree->Stacks()));
    Node tail(CreateInstance_D493279E66FE4A94());
    FrameTap tap;
    int insideDecode = 0;
    tap.onMessage = [&] { insideDecode += tree.stats->inDecode.load(); };
    for (IDataProcessorNode* node : {head.get(), decoder.get(), tail.get()})
      ASSERT_EQ(node->Init(&session.session, nullptr), 0);
    Link({head.get(), decoder.get(), tail.get(), &tap});
    for (IDataProcessorNode* node :
         {head.get(), decoder.get(), tail.get(), static_cast<IDataProcessorNode*>(&tap)})
      node->Start();

    if (which == Head::kLive) {
      for (const auto& record : frames) {
        LiveFrame frame(record);
        EXPECT_EQ(head->ProcessMessage(frame.Wrapper()), 0);
        EXPECT_EQ(frame.inner->refCount(), 1);  // the loop's own reference only
        frame.inner->release();
      }
    } else {
      void* parentIf = nullptr;
      uint8_t flag = 0;
      ASSERT_EQ(head->QueryInterface(component_id::REPLAY_PARENT, &parentIf, &flag), 0);
      static_cast<IReplayParent*>(parentIf)->SetParentSession(&parent.session);
      EXPECT_EQ(head->ProcessMessage(nullptr), 0);
    }
    // The head forwards the time to the module that registered with it.
    const _STimeVal now{200, 5};
    head->OnTimeTick(&now);
    EXPECT_EQ(tree.stats->registrations.load(), 1);
    EXPECT_EQ(tree.stats->ticks.load(), 1);
    EXPECT_EQ(tree.stats->lastTick.load(), 200);
    EXPECT_EQ(insideDecode, 0) << "a message went down the chain while the decoder was decoding";

    for (IDataProcessorNode* node :
         {head.get(), decoder.get(), tail.get(), static_cast<IDataProcessorNode*>(&tap)})
      node->Stop();
    const auto seen = tap.TakeSeen();
    session.Reopen(RUN_MODE_OPEN);
    const auto stored = session.Frames();
    ASSERT_EQ(tree.stats->injected.load(), 1);
    ASSERT_EQ(stored.size(), 4u);
    ASSERT_EQ(seen.size(), 4u);
    const uint32_t frameKind = which == Head::kLive ? PIPELINE_MSG_LIVE : PIPELINE_MSG_TRACE;
    const uint32_t decoded[] = {kEthernet | kIp | kUdp, 0, kIp | kUdp, kEthernet | kIp | kTcp};
    for (size_t n = 0; n < 4; ++n) {
      SCOPED_TRACE(n);
      EXPECT_EQ(seen[n].record, stored[n]);
      EXPECT_EQ(+seen[n].Frame().frameNo, n);
      EXPECT_EQ(seen[n].kind, n == 2 ? uint32_t{PIPELINE_MSG_INJECTED} : frameKind);
      if (decoded[n] != 0) {
        EXPECT_EQ(seen[n].protocols, decoded[n]);
      }
    }
    // The datagram: the fragment's IP packet, decoded from IP, with the fragment's time.
    const _SFrame& datagram = seen[2].Frame();
    EXPECT_EQ(uint32_t{datagram.firstProtocolId}, ds::kIp);
    EXPECT_EQ(+datagram.seconds, 101u);
    EXPECT_EQ(+datagram.dataLength, +seen[1].Frame().dataLength - 14);
  }
}

TEST(HeadReassembly, AMessageInjectedIntoAStoppedHeadIsEndedByTheReleaseRule) {
  for (uint64_t id : {component_id::LIVE_HEAD, component_id::REPLAY_HEAD}) {
    Node head(MakeNode(id));
    FrameTap tap;
    Link({head.get(), &tap});
    tap.Start();
    auto record = testing_support::FrameRecord(std::vector<uint8_t>(30, 4));
    LiveFrame inner(record);
    inner.inner->addRef();  // the test's own reference
    CJEXMessage* wrapper = inner.Wrapper();
    reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr())->kind = PIPELINE_MSG_INJECTED;
    EXPECT_EQ(head->Reserved11(wrapper), 0);
    EXPECT_EQ(inner.inner->refCount(), 1) << std::hex << id;
    EXPECT_EQ(tap.Count(), 0u);
    inner.inner->release();
  }
}

}  // namespace
}  // namespace nodepack_test
