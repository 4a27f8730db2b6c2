// Hostile fragment sequences against the module's object: contradicting bytes and ends, offsets
// at the edge of the datagram size, and floods of datagrams that never complete. Nothing may
// crash, memory stays within the budget (as the table counts it), and a datagram that completes
// equals its original.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ip_fragments.h"
#include "module_run.h"

namespace defrag_test {
namespace {

using ip_fragments::Datagram;
using ip_fragments::FragmentFrame;
using ip_fragments::Pattern;
using ip_fragments::Piece;
using ip_fragments::Whole;

// The table's invariants after every fragment.
void ExpectWithinBudget(const CIPReassemble& module) {
  // A failed ASSERT returns from this helper only; the calling test goes on with its next
  // fragment.
  const DatagramTable& table = module.Table();
  ASSERT_LE(table.HeldBytes(), DatagramTable::kMaxHeldBytes);
  ASSERT_LE(table.OpenDatagrams(), DatagramTable::kMaxOpenDatagrams);
  ASSERT_EQ(table.TimeoutKeys(), table.OpenDatagrams()) << "a key without its set, or a set without key";
}

// Each case feeds its steps in order to a fresh module. A contradiction drops the whole set, and
// later pieces of the same datagram start a new one. In "conflicting overlap" the second piece
// disagrees with held bytes 1000 to 1479, so the set goes; b and c then open another that lacks
// offset 0, giving no datagram and one open set.
TEST(DefragHostile, ContradictionsDropTheDatagramAndWholeOnesStillEqualTheirOriginal) {
  enum Bytes { kOriginal, kOther, kLonger };
  struct Step {
    Piece piece;
    Bytes bytes = kOriginal;
  };
  struct Case {
    const char* name;
    uint32_t payloadBytes;
    std::vector<Step> steps;
    size_t datagrams;  // complete datagrams, each equal to the original
    // Pieces arriving after a completion count here too: in "duplicates" the first c completes the
    // datagram and the second c opens a new set.
    int open;          // datagrams still open at the end
  };
  const Piece a{0, 1480, true}, b{1480, 1480, true}, c{2960, 40, false};
  const Case cases[] = {
      {"conflicting overlap", 3000, {{a}, {{1000, 1480, true}, kOther}, {b}, {c}}, 0, 1},
      {"conflicting copy of the first, then the right pieces", 3000, {{a}, {a, kOther}, {a}, {b}, {c}}, 1, 0},
      {"conflicting copy of the last", 3000, {{a}, {c}, {c, kOther}, {b}}, 0, 1},
      {"duplicates", 3000, {{a}, {a}, {a}, {b}, {b}, {c}, {c}}, 1, 1},
      {"more-fragments flag clear on the first (not routed)",
       1980,
       {{{0, 1480, false}}, {{1480, 500, false}}},
       0,
       1},
      {"a missing middle", 3000, {{a}, {c}}, 0, 1},
      {"two different ends", 3000, {{a}, {c}, {{2960, 48, false}, kLonger}, {b}}, 0, 1},
      {"data past the known end", 3000, {{c}, {{2960, 48, true}, kLonger}, {a}, {b}}, 0, 1},
      {"a last piece ending before held data", 3000, {{b}, {{8, 1000, false}}, {c}}, 0, 1},
      {"an empty piece", 3000, {{{1480, 0, true}}, {a}, {b}, {c}}, 1, 0},
      {"a piece ending past 65,535 bytes is refused", 65536, {{{65528, 8, false}}}, 0, 0},
      {"a piece ending at 65,535 bytes is held", 65535, {{{65520, 15, false}}}, 0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun run;
    const Datagram d = ip_fragments::WithPayload(c.payloadBytes, 1);
    const std::vector<uint8_t> other = Pattern(c.payloadBytes, 2);
    // Eight bytes more than the payload, because the kLonger pieces {2960, 48} end at 3008, past
    // the original end of 3000.
    const std::vector<uint8_t> longer = Pattern(c.payloadBytes + 8, 1);
    for (const Step& step : c.steps) {
      const std::vector<uint8_t>& bytes = step.bytes == kOther    ? other
                                          : step.bytes == kLonger ? longer
                                                                  : d.payload;
      run.Feed(FragmentFrame(d, step.piece, bytes));
      ExpectWithinBudget(run.module());
    }
    EXPECT_EQ(run.injected().size(), c.datagrams);
    for (const Injected& got : run.injected()) EXPECT_EQ(got.bytes, Whole(d));
    EXPECT_EQ(run.module().Table().OpenDatagrams(), c.open);
  }
}

// With the 20-byte header, 65,515 data bytes give exactly 65,535. One byte more still passes as
// separate pieces, so the excess is caught only once the set is whole.
TEST(DefragHostile, TheLargestDatagramCompletesAndOneByteMoreIsDropped) {
  for (const uint32_t payload : {65515u, 65516u}) {
    SCOPED_TRACE(payload);
    ModuleRun run;
    const Datagram d = ip_fragments::WithPayload(payload, 3);
    for (const Piece& piece : ip_fragments::Split(payload, 1480)) run.Feed(FragmentFrame(d, piece));
    if (payload + 20 <= 65535) {
      ASSERT_EQ(run.injected().size(), 1u);
      EXPECT_EQ(run.injected()[0].bytes, Whole(d));
    } else {
      EXPECT_TRUE(run.injected().empty()) << "a total length of 65,536 cannot be written";
    }
    // Delivered or dropped, the set must be gone and its charge given back.
    EXPECT_EQ(run.module().Table().OpenDatagrams(), 0);
    EXPECT_EQ(run.module().Table().HeldBytes(), 0u);
  }
}

// Datagram i of a flood: identifiers wrap every 65,536 datagrams, so the source changes with them.
Datagram Flooded(uint32_t i, const std::vector<uint8_t>& payload) {
  Datagram d;
  d.identifier = uint16_t(i);
  // Datagram 65,536 has identifier 0 again, but source 0x0A000001 keeps it apart from datagram 0.
  d.source = 0x0A000000 + (i >> 16);
  d.payload = payload;
  return d;
}

// The count limit is what binds here. One set is charged 256 + 96 + 1480 + 20 = 1852 bytes, so
// 4096 of them take 7,585,792, below the 8,388,608-byte budget.
TEST(DefragHostile, NeverCompletedDatagramsStayWithinTheOpenDatagramLimit) {
  ModuleRun run;
  const std::vector<uint8_t> payload = Pattern(1980, 4);
  constexpr uint32_t kFlood = 100'000;
  int peak = 0;
  for (uint32_t i = 0; i < kFlood; ++i) {
    run.Feed(FragmentFrame(Flooded(i, payload), {0, 1480, true}));
    ExpectWithinBudget(run.module());
    peak = std::max(peak, run.module().Table().OpenDatagrams());
  }
  EXPECT_EQ(peak, DatagramTable::kMaxOpenDatagrams);
  // The oldest went first: the first datagram cannot complete any more, the newest can.
  run.Feed(FragmentFrame(Flooded(0, payload), {1480, 500, false}));
  // The late piece opens a new set without offset 0, which cannot complete. Making room for it
  // drops an old set, not the newest, which the next piece needs.
  EXPECT_TRUE(run.injected().empty());
  run.Feed(FragmentFrame(Flooded(kFlood - 1, payload), {1480, 500, false}));
  ASSERT_EQ(run.injected().size(), 1u);
  EXPECT_EQ(run.injected()[0].bytes, Whole(Flooded(kFlood - 1, payload)));
}

// Here bytes run out before the count does. Two pieces charge a set 256 + 20 + 2 * (1480 + 96) =
// 3428 bytes, so about 2,447 sets fit, fewer than both the 3,000 fed and the 4,096 allowed.
TEST(DefragHostile, NeverCompletedDatagramsStayWithinTheByteBudget) {
  ModuleRun run;
  const std::vector<uint8_t> payload = Pattern(4440, 5);
  constexpr uint32_t kDatagrams = 3000;  // two pieces of 1,480 bytes each: more than the budget holds
  for (uint32_t i = 0; i < kDatagrams; ++i) {
    run.Feed(FragmentFrame(Flooded(i, payload), {0, 1480, true}));
    run.Feed(FragmentFrame(Flooded(i, payload), {1480, 1480, true}));
    ExpectWithinBudget(run.module());
  }
  EXPECT_LT(run.module().Table().OpenDatagrams(), int(kDatagrams));
  // Guards against dropping more than needed: sets go one at a time and only until the new piece
  // fits, so the unused room stays below one set's 3,428 bytes.
  EXPECT_GT(run.module().Table().HeldBytes(), DatagramTable::kMaxHeldBytes - 2 * 4000);
  run.Feed(FragmentFrame(Flooded(0, payload), {2960, 1480, false}));
  EXPECT_TRUE(run.injected().empty()) << "the oldest went first";
  run.Feed(FragmentFrame(Flooded(kDatagrams - 1, payload), {2960, 1480, false}));
  ASSERT_EQ(run.injected().size(), 1u);
  EXPECT_EQ(run.injected()[0].bytes, Whole(Flooded(kDatagrams - 1, payload)));
}

// Holding overlaps twice would not fit: 8,005 pieces of 1,480 bytes are over 11.8 million bytes,
// more than the budget, and the datagram could not complete.
TEST(DefragHostile, OverlappingPiecesAreHeldOnce) {
  ModuleRun run;
  const Datagram d = ip_fragments::WithPayload(65515, 6);
  // Each piece starts 8 bytes after the previous one: only its last 8 bytes are new.
  uint32_t pieces = 0;
  // The last offset is 64,032, whose piece ends at 65,512 and leaves three bytes for the final
  // piece.
  for (uint32_t offset = 0; offset + 1480 < 65515; offset += 8, ++pieces) {
    run.Feed(FragmentFrame(d, {offset, 1480, true}));
    ExpectWithinBudget(run.module());
    // The bound allows one record per piece so far and each data byte once. At offset 8 it is 256
    // + 20 + 1488 + 2 * 96 = 1956.
    ASSERT_LE(run.module().Table().HeldBytes(),
              kSetOverhead + 20 + offset + 1480 + (pieces + 1) * kRecordOverhead);
  }
  // Starts where the previous piece did, so 1,480 of its 1,483 bytes are compared with held data
  // and three are added.
  run.Feed(FragmentFrame(d, {64032, 65515 - 64032, false}));
  ASSERT_EQ(run.injected().size(), 1u);
  EXPECT_EQ(run.injected()[0].bytes, Whole(d));
}

}  // namespace
}  // namespace defrag_test
