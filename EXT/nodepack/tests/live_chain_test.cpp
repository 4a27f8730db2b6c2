// The installed module's nodes, and the live chain (live head, decoder node, the trace-writing
// tail, a recording node) run by a pipeline controller in queue mode over a real capture whose IP
// fragments the shipped stack's reassembly module puts together.

#include <gtest/gtest.h>

#include <vector>

#include "chains.h"
#include "dissector/multistkdec.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/xml_startup.h"

namespace nodepack_test {
namespace {

TEST(NodepackModule, MakesEachNodeByItsIdAndTheReplayHeadGivesItsParentInterface) {
  const struct {
    uint64_t id;
    bool parentInterface;
  } cases[] = {{component_id::LIVE_HEAD, false},
               {component_id::REPLAY_HEAD, true},
               {component_id::LIVE_SECOND, false}};
  for (const auto& c : cases) {
    Node node(MakeNode(c.id));
    ASSERT_NE(node, nullptr) << std::hex << c.id;
    uint64_t id = 0;
    uint32_t instance = 7;
    EXPECT_EQ(node->GetId(&id, &instance), 0);
    EXPECT_EQ(id, c.id);
    EXPECT_EQ(instance, 0u);
    void* out = &id;
    uint8_t flag = 1;
    EXPECT_EQ(node->QueryInterface(component_id::REPLAY_PARENT, &out, &flag), c.parentInterface ? 0 : -1);
    EXPECT_EQ(out != nullptr, c.parentInterface);
    EXPECT_EQ(flag, 0);
    if (c.parentInterface) {
      EXPECT_EQ(static_cast<IReplayParent*>(out)->SetParentSession(nullptr), 0);
    }
    out = &id;
    EXPECT_EQ(node->QueryInterface(component_id::CHAIN_TAIL, &out, &flag), -1);
    EXPECT_EQ(out, nullptr);
  }
}

// The decoder node passes on what does not decode (every frame must reach the trace) and refuses
// only while stopped.
TEST(DecoderNode, PassesEveryFrameOnDecodedOrNotAndRefusesWhenStopped) {
  testing_support::StartXml();
  testing_support::FakeSession session;  // no stacks: nothing decodes
  Node decoder(MakeNode(component_id::LIVE_SECOND));
  FrameTap tap;
  ASSERT_EQ(decoder->Init(&session, nullptr), 0);
  Link({decoder.get(), &tap});
  auto record = testing_support::FrameRecord(std::vector<uint8_t>(60, 0));
  const auto send = [&] {
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, record.data(), nullptr, 0};
    return decoder->ProcessMessage(wrapper);
  };
  EXPECT_EQ(send(), -1);
  EXPECT_EQ(tap.Count(), 0u);
  decoder->Start();
  tap.Start();
  EXPECT_EQ(send(), 0);
  const auto seen = tap.TakeSeen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].digest, "none");
  EXPECT_EQ(decoder->ProcessMessage(nullptr), -1);
}

TEST(LiveChain, DecodesWritesInOrderAndInjectsReassembledDatagramsAfterTheirLastFragment) {
  const auto capture = testing_support::CapturesDir() / "linux-ipv4-fragments.pcap";
  if (!std::filesystem::exists(capture)) GTEST_SKIP() << capture << " is missing";
  CStk* stack = ShippedStack();
  ASSERT_NE(stack, nullptr);
  TraceSession live(RUN_MODE_REALTIME);
  ASSERT_TRUE(live.ok);
  live.session.stacks = {stack};
  const auto frames = testing_support::ReadEthernetFrames(capture);
  ASSERT_GT(frames.size(), 10u);
  const ChainRun run = RunLive(live, frames);
  const auto& seen = run.seen;

  // What reached the recording node is what the trace holds, in order, numbered by record, each
  // decoded as a decoder outside any pipeline decodes the stored frame.
  live.Reopen(RUN_MODE_OPEN);
  const auto stored = live.Frames();
  ASSERT_EQ(seen.size(), stored.size());
  CMultiStkDec* direct = CMultiStkDec::CreateInstance(&live.session);
  size_t captured = 0, injected = 0;
  for (size_t n = 0; n < seen.size(); ++n) {
    SCOPED_TRACE(n);
    ASSERT_EQ(seen[n].record, stored[n]);
    auto* frame = reinterpret_cast<_SFrame*>(const_cast<uint8_t*>(stored[n].data()));
    EXPECT_EQ(+frame->frameNo, n);
    CDecRes* result = nullptr;
    direct->Decode(frame, result, nullptr);
    EXPECT_EQ(seen[n].digest, testing_support::DecodeDigest(result, {frame->Data(), frame->dataLength}));
    if (seen[n].kind == PIPELINE_MSG_LIVE) {
      EXPECT_EQ(+frame->firstProtocolId, 0);
      // A capture frame's bytes and time are the captured frame's.
      const auto* original = reinterpret_cast<const _SFrame*>(frames[captured].data());
      EXPECT_EQ(std::vector<uint8_t>(stored[n].begin() + 40, stored[n].end()),
                std::vector<uint8_t>(original->Data(), original->Data() + original->dataLength));
      EXPECT_EQ(+frame->seconds, +original->seconds);
      ++captured;
    } else {
      ASSERT_EQ(seen[n].kind, PIPELINE_MSG_INJECTED);
      ASSERT_GT(n, 0u);
      // Decoded from IP, and directly after the fragment that completed it.
      EXPECT_NE(frame->firstProtocolId, 0);
      EXPECT_EQ(seen[n - 1].kind, PIPELINE_MSG_LIVE);
      EXPECT_EQ(+frame->seconds, +seen[n - 1].Frame().seconds);
      EXPECT_EQ(+frame->microseconds, +seen[n - 1].Frame().microseconds);
      ++injected;
    }
  }
  direct->Delete();
  EXPECT_EQ(captured, frames.size());
  // The pings of 3000 and 1600 bytes (request and reply each) and the SIP INVITE.
  EXPECT_GE(injected, 5u);
}

}  // namespace
}  // namespace nodepack_test
