// Incomplete datagrams expire after 30 seconds of frame time without a fragment: at the time
// ticks the chain head forwards, and as fragments are decoded. A key leaves with its set.

#include <gtest/gtest.h>

#include <vector>

#include "datagram_table.h"
#include "ip_fragments.h"
#include "module_run.h"

namespace defrag_test {
namespace {

using ip_fragments::Datagram;
using ip_fragments::FragmentFrame;
using ip_fragments::Whole;

TEST(DefragExpiry, TicksDropSetsInactiveForThirtySecondsOfFrameTime) {
  struct Case {
    const char* name;
    uint32_t gap;  // seconds from the first fragment to an unrelated frame and the second fragment
    bool completes;
  };
  const Case cases[] = {
      {"29 s: still open", 29, true},
      {"30 s: expired", 30, false},
      {"an hour: expired", 3600, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleRun run;
    const Datagram d = ip_fragments::WithPayload(1980, 7, 7);
    Datagram whole = ip_fragments::WithPayload(1980, 8, 8);
    whole.payload.resize(100);
    run.Feed(FragmentFrame(d, {0, 1480, true}), 100);
    // A frame that is no fragment: it only brings the time, and with it a tick.
    run.Feed(FragmentFrame(whole, {0, 100, false}), 100 + c.gap);
    EXPECT_EQ(run.chain.Ticks(), 1u);
    EXPECT_EQ(run.module().Table().OpenDatagrams(), c.completes ? 1 : 0);
    EXPECT_EQ(run.module().Table().TimeoutKeys(), run.module().Table().OpenDatagrams());
    run.Feed(FragmentFrame(d, {1480, 500, false}), 100 + c.gap);
    ASSERT_EQ(run.injected().size(), c.completes ? 1u : 0u);
    if (c.completes) {
      EXPECT_EQ(run.injected()[0].bytes, Whole(d));
    }
  }
}

// The table alone, fed fragments with the times of their frames.
class Collect final : public DatagramSink {
 public:
  void Deliver(const FragmentSet& datagram) override {
    datagrams.emplace_back(datagram.Length());
    datagram.WriteTo(datagrams.back());
  }
  std::vector<std::vector<uint8_t>> datagrams;
};

// A fragment of d as the module reads it from a frame; whole is d rebuilt, its IP header first.
Fragment Piece(const Datagram& d, const std::vector<uint8_t>& whole, uint32_t offset, uint32_t length,
               bool more) {
  return {{d.source, d.destination, d.protocol, d.identifier},
          offset,
          more,
          std::span<const uint8_t>(whole).first(20),
          std::span<const uint8_t>(d.payload).subspan(offset, length)};
}

TEST(DefragExpiry, AFragmentDropsTheSetsThatExpiredBeforeItsTime) {
  DatagramTable table;
  Collect sink;
  const Datagram old = ip_fragments::WithPayload(1980, 1, 1), late = ip_fragments::WithPayload(1980, 2, 2);
  const std::vector<uint8_t> oldWhole = Whole(old), lateWhole = Whole(late);
  EXPECT_EQ(table.Add(Piece(old, oldWhole, 0, 1480, true), {100, 0}, sink), DatagramTable::Outcome::Held);
  EXPECT_EQ(table.Add(Piece(late, lateWhole, 0, 1480, true), {120, 0}, sink), DatagramTable::Outcome::Held);
  EXPECT_EQ(table.OpenDatagrams(), 2);
  // At 130 s the first set is 30 s old; the second is not.
  EXPECT_EQ(table.Add(Piece(late, lateWhole, 1480, 500, false), {130, 0}, sink),
            DatagramTable::Outcome::Complete);
  EXPECT_EQ(table.OpenDatagrams(), 0);
  EXPECT_EQ(table.TimeoutKeys(), 0);
  EXPECT_EQ(table.HeldBytes(), 0u);
  EXPECT_EQ(table.Add(Piece(old, oldWhole, 1480, 500, false), {130, 0}, sink), DatagramTable::Outcome::Held)
      << "the old datagram starts afresh";
  ASSERT_EQ(sink.datagrams.size(), 1u);
  EXPECT_EQ(sink.datagrams[0], lateWhole);
  EXPECT_EQ(table.OpenDatagrams(), 1);
}

}  // namespace
}  // namespace defrag_test
