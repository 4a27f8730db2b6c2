// The installed module (reasm/defrag.so, bound by the decoding engine to the shipped stack) in a
// test chain whose decoder names itself: it registers with the chain's head, injects each
// datagram through it and is ticked by it.

#include <gtest/gtest.h>

#include <vector>

#include "dissector/decres.h"
#include "ip_fragments.h"
#include "module_run.h"
#include "testing/pcap_chain/pcap_chain.h"

namespace defrag_test {
namespace {

using ip_fragments::Datagram;
using ip_fragments::FragmentFrame;
using ip_fragments::Whole;

// Records each injected delivery with a copy of its bytes, which lie directly behind the _SFrame
// header; other deliveries are ignored. The last field, decodedIcmp, is fixed to false here, so
// only decodedUdp tells anything. The callback holds this, so a Chain must stay where it was
// built.
struct Chain {
  explicit Chain(bool reassembly) : chain({.reassembly = reassembly}) {
    EXPECT_TRUE(chain.Ok()) << chain.Error();
    chain.onDelivery = [this](const testing_support::ChainDelivery& d) {
      const uint8_t* data = reinterpret_cast<const uint8_t*>(d.frame) + sizeof(_SFrame);
      if (d.kind == PIPELINE_MSG_INJECTED)
        injected.push_back({d.captureIndex,
                            *d.frame,
                            {data, data + d.frame->dataLength},
                            d.result && d.result->IsProtocolPresent(kUdp),
                            false});
    };
    chain.Begin();
  }
  // Ends the chain while injected still exists, since members are destroyed only after this body.
  ~Chain() { chain.End(); }
  testing_support::PcapChain chain;
  std::vector<Injected> injected;
};

TEST(DefragInstalled, ReassemblesThroughTheChainHeadAndDecodesTheDatagramFromIp) {
  Chain run(true);
  const Datagram d = ip_fragments::WithPayload(1980, 9);
  // The last piece comes first: bytes 1480 to 1979 wait until 0 to 1479 arrive in capture frame 1,
  // hence the expected after of 1.
  run.chain.Feed(FragmentFrame(d, {1480, 500, false}), 1000, 0);
  run.chain.Feed(FragmentFrame(d, {0, 1480, true}), 1000, 1);
  ASSERT_EQ(run.chain.Head().Modules().size(), 1u) << "the module registered with the head";
  ASSERT_EQ(run.injected.size(), 1u);
  EXPECT_EQ(run.injected[0].after, 1u);
  EXPECT_EQ(run.injected[0].bytes, Whole(d));
  EXPECT_EQ(uint64_t{run.injected[0].header.firstProtocolId}, kIp);
  EXPECT_TRUE(run.injected[0].decodedUdp);
}

TEST(DefragInstalled, TheHeadsTicksExpireIncompleteDatagrams) {
  Chain run(true);
  const Datagram d = ip_fragments::WithPayload(1980, 9);
  Datagram other = d;
  // Only the identifier (0x1234 against 99) keeps the two datagrams apart.
  other.identifier = 99;
  run.chain.Feed(FragmentFrame(d, {0, 1480, true}), 1000);
  run.chain.Feed(FragmentFrame(other, {0, 1480, true}), 1030);  // ticks at 1030: d expires
  // The first half of d has expired, so this tail completes nothing, while the tail of other finds
  // its first half held since 1030.
  run.chain.Feed(FragmentFrame(d, {1480, 500, false}), 1030);
  run.chain.Feed(FragmentFrame(other, {1480, 500, false}), 1030);
  ASSERT_EQ(run.injected.size(), 1u);
  EXPECT_EQ(run.injected[0].bytes, Whole(other));
}

TEST(DefragInstalled, ADecoderThatNamesNoNodeNeverReassembles) {
  Chain run(false);
  const Datagram d = ip_fragments::WithPayload(1980, 9);
  run.chain.Feed(FragmentFrame(d, {0, 1480, true}));
  run.chain.Feed(FragmentFrame(d, {1480, 500, false}));
  // Both pieces of d were fed, so nothing is absent but the node name.
  EXPECT_TRUE(run.injected.empty());
  EXPECT_TRUE(run.chain.Head().Modules().empty());
}

}  // namespace
}  // namespace defrag_test
