// The module's object through a test chain: datagrams rebuilt from their fragments in any order,
// the frame it injects, what it keeps apart, and what it does without a calling node.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ip_fragments.h"
#include "module_run.h"
#include "testing/delete_with.h"
#include "testing/gtest/xml_environment.h"
#include "testing/protocols/default_stack.h"
#include "testing/temp_dir.h"

namespace defrag_test {
namespace {

using ip_fragments::Datagram;
using ip_fragments::FragmentFrame;
using ip_fragments::Piece;
using ip_fragments::Whole;

TEST(DefragModule, TwoFragmentsBecomeOneDatagramRightAfterTheFrameThatCompletesIt) {
  ModuleRun run;
  const Datagram d = ip_fragments::WithPayload(1980, 1);
  // The two frames differ in their microseconds so that the header check below can tell whose time
  // the injected frame carries: it is the completing one's, 20.
  run.Feed(FragmentFrame(d, {0, 1480, true}), 1000, 10);
  run.Feed(FragmentFrame(d, {1480, 500, false}), 1000, 20);

  ASSERT_EQ(run.injected().size(), 1u);
  const Injected& got = run.injected()[0];
  EXPECT_EQ(got.after, 1u) << "injected while the second fragment was handed on";
  EXPECT_EQ(got.bytes, Whole(d))
      << "header of the first fragment, total length 2000, MF clear, checksum right";
  EXPECT_EQ(got.bytes.size(), 20u + 1980u);
  EXPECT_EQ(uint64_t{got.header.frameNo}, 2u) << "the completing frame's number + 1 (provisional)";
  EXPECT_EQ(uint64_t{got.header.firstProtocolId}, kIp);
  EXPECT_EQ(uint64_t{got.header.dataLength}, 2000u);
  EXPECT_EQ(uint64_t{got.header.length}, 2006u);
  EXPECT_EQ(uint64_t{got.header.seconds}, 1000u);
  EXPECT_EQ(uint64_t{got.header.microseconds}, 20u);
  EXPECT_EQ(uint64_t{got.header.kind}, uint64_t{FRAME_KIND_PACKET});
  EXPECT_TRUE(got.decodedUdp) << "decoded again from IP up";
  EXPECT_EQ(run.chain.Head().Modules(), std::vector<IDecReassemble*>{&run.module()});
  // Completion must leave nothing behind: no open set, no pending timeout and no held bytes.
  EXPECT_EQ(run.module().Table().OpenDatagrams(), 0);
  EXPECT_EQ(run.module().Table().TimeoutKeys(), 0);
  EXPECT_EQ(run.module().Table().HeldBytes(), 0u);
}

TEST(DefragModule, EveryOrderOfArrivalGivesTheOriginalDatagramOnce) {
  struct Case {
    const char* name;
    uint32_t payloadBytes;
    uint8_t optionWords;
    std::vector<Piece> pieces;  // in order of arrival
    size_t completedBy;         // index of the piece after which the datagram is whole
  };
  // Together the three pieces cover 1480 + 1480 + 40 = 3000 bytes, the payload size of the cases
  // that use them.
  const Piece a{0, 1480, true}, b{1480, 1480, true}, c{2960, 40, false};
  // completedBy is the first index at which the pieces so far cover the whole payload without a
  // gap. In "every piece twice" the order a, a, c, c, b, b is whole at index 4, and the second b
  // at index 5 must not bring another datagram. In the overlapping case the ranges 0 to 1480, 1200
  // to 2680 and 2400 to 3000 leave no gap until the end, so it is whole at index 2.
  const Case cases[] = {
      {"in order", 3000, 0, {a, b, c}, 2},
      {"reversed", 3000, 0, {c, b, a}, 2},
      {"last first", 3000, 0, {c, a, b}, 2},
      {"first last", 3000, 0, {b, c, a}, 2},
      {"first twice", 3000, 0, {a, a, b, c}, 3},
      {"every piece twice", 3000, 0, {a, a, c, c, b, b}, 4},
      {"a repeated middle does not stand for a missing first", 3000, 0, {b, b, c, a}, 3},
      {"overlapping, equal bytes", 3000, 0, {{0, 1480, true}, {1200, 1480, true}, {2400, 600, false}}, 2},
      {"a longer piece at a held offset", 3000, 0, {{0, 800, true}, {0, 1480, true}, b, c}, 3},
      {"a piece inside a held one", 3000, 0, {a, {8, 64, true}, b, c}, 3},
      {"overlap reaching the end", 3000, 0, {c, {2000, 1000, false}, a, b}, 3},
      {"many small pieces, shuffled",
       96,
       0,
       {{40, 8, true}, {0, 8, true}, {88, 8, false}, {16, 24, true}, {8, 8, true}, {48, 40, true}},
       5},
      {"header with options", 2000, 2, {{1480, 520, false}, {0, 1480, true}}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case uses the same addresses and identifier, so each needs a fresh run; otherwise
    // pieces left from one case could fill a set of the next.
    ModuleRun run;
    Datagram d = ip_fragments::WithPayload(c.payloadBytes, 1);
    d.optionWords = c.optionWords;
    for (size_t i = 0; i < c.pieces.size(); ++i) {
      run.Feed(FragmentFrame(d, c.pieces[i]), 1000, uint32_t(i));
      // Checking after every piece catches a datagram injected too early as well as one injected
      // twice.
      EXPECT_EQ(run.injected().size(), i >= c.completedBy ? 1u : 0u) << "after piece " << i;
    }
    ASSERT_EQ(run.injected().size(), 1u);
    // The capture index starts at 0 in the fresh chain and grows by one per Feed, so it can be
    // compared with the index of the piece.
    EXPECT_EQ(run.injected()[0].after, c.completedBy);
    EXPECT_EQ(run.injected()[0].bytes, Whole(d));
  }
}

TEST(DefragModule, FragmentsWithAnyKeyFieldDifferentFillDifferentSets) {
  struct Case {
    const char* name;
    void (*change)(Datagram&);
  };
  const Case cases[] = {
      {"identifier", [](Datagram& d) { d.identifier ^= 1; }},
      {"source", [](Datagram& d) { d.source ^= 1; }},
      {"destination", [](Datagram& d) { d.destination ^= 1; }},
      {"protocol", [](Datagram& d) { d.protocol = 6; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun run;
    const Datagram first = ip_fragments::WithPayload(1980, 1);
    Datagram other = first;
    // The payload stays equal in both datagrams, so just the changed field can keep their pieces
    // apart.
    c.change(other);
    run.Feed(FragmentFrame(first, {0, 1480, true}));
    // These two pieces together cover bytes 0 to 1979. If the changed field were left out of the
    // key, they would complete a datagram here.
    run.Feed(FragmentFrame(other, {1480, 500, false}));
    EXPECT_TRUE(run.injected().empty());
    EXPECT_EQ(run.module().Table().OpenDatagrams(), 2);
    // Each set completes with its own last piece.
    run.Feed(FragmentFrame(other, {0, 1480, true}));
    // The sets finish in the opposite order to their opening, so other is injected first and first
    // second.
    run.Feed(FragmentFrame(first, {1480, 500, false}));
    ASSERT_EQ(run.injected().size(), 2u);
    EXPECT_EQ(run.injected()[0].bytes, Whole(other));
    EXPECT_EQ(run.injected()[1].bytes, Whole(first));
    EXPECT_EQ(run.module().Table().OpenDatagrams(), 0);
  }
}

TEST(DefragModule, ADecodeWithoutCallingNodeChangesNothing) {
  ModuleRun run;
  // Has to be set before the first Feed, because the caller reads it for each frame it hands on.
  run.caller().namesNode = false;
  const Datagram d = ip_fragments::WithPayload(1980, 1);
  run.Feed(FragmentFrame(d, {0, 1480, true}));
  run.Feed(FragmentFrame(d, {1480, 500, false}));
  // Shows that both fragments did reach the module's Decode, so the empty results below come from
  // the absent node and not from frames that were never routed.
  EXPECT_EQ(run.caller().routed, 2);
  EXPECT_TRUE(run.injected().empty());
  EXPECT_TRUE(run.chain.Head().Modules().empty()) << "no registration";
  EXPECT_EQ(run.module().Table().OpenDatagrams(), 0);
  EXPECT_EQ(run.module().Table().HeldBytes(), 0u);
}

TEST(DefragModule, InitFailsWhenTheSelectionFileIsMissing) {
  testing_support::TempDir dir;
  // Built inside dir and declared after it, so the tree is destroyed before the directory that
  // holds its files.
  testing_support::DefaultStackTree tree(dir.path());
  ASSERT_TRUE(tree.Ok());
  // With a null stack the first Init below would fail for the other reason, the one that the
  // second call tests, and the absent selection file would go untested.
  ASSERT_NE(tree.Stack(), nullptr);
  testing_support::Owned<CIPReassemble> module(new CIPReassemble());
  EXPECT_EQ(module->Init(tree.Stack(), nullptr), -1) << "the tree's conf/ holds no defrag.conf";
  EXPECT_EQ(module->Init(nullptr, nullptr), -1);
}

}  // namespace
}  // namespace defrag_test
