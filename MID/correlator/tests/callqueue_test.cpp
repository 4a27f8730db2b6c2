// The queue of ended calls by Call ID: calls in and out of order, a Call ID queued twice, a
// removal of a call that gave way, and moving one queue into another.
#include "correlator/callqueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Distinct call pointers; the queue never looks behind them.
ICall* Call(int n) { return reinterpret_cast<ICall*>(uintptr_t(0x1000 + 16 * n)); }

TEST(CallQueue, FindsEachCallByIdWhateverOrderTheyCameIn) {
  CCallQueue q;
  for (uint32_t id : {3u, 5u, 1u, 4u, 0u}) q.Put(id, Call(int(id)));
  EXPECT_EQ(q.Size(), 5u);
  for (uint32_t id : {0u, 1u, 3u, 4u, 5u}) EXPECT_EQ(q.Find(id), Call(int(id))) << id;
  EXPECT_EQ(q.Find(2), nullptr);
  EXPECT_EQ(q.Find(6), nullptr);
}

TEST(CallQueue, LaterCallOfAnIdTakesItsPlaceAndTheEarlierRemovesNothing) {
  CCallQueue q;
  q.Put(0, Call(0));
  q.Put(1, Call(1));
  q.Put(0, Call(9));
  EXPECT_EQ(q.Size(), 2u);
  q.Remove(0, Call(0));  // the earlier call's row is written: the later one still waits
  EXPECT_EQ(q.Find(0), Call(9));
  q.Remove(0, Call(9));
  EXPECT_EQ(q.Find(0), nullptr);
  EXPECT_EQ(q.Find(1), Call(1));
}

TEST(CallQueue, RemovesFromFrontMiddleAndEndAcrossCompaction) {
  CCallQueue q;
  constexpr uint32_t kCalls = 10'000;
  for (uint32_t id = 0; id < kCalls; ++id) q.Put(id, Call(int(id)));
  q.Remove(kCalls - 1, Call(int(kCalls - 1)));
  q.Remove(5000, Call(5000));
  for (uint32_t id = 0; id < 6000; ++id) q.Remove(id, Call(int(id)));
  EXPECT_EQ(q.Size(), kCalls - 6000 - 1);
  EXPECT_EQ(q.Find(5999), nullptr);
  EXPECT_EQ(q.Find(6000), Call(6000));
  EXPECT_EQ(q.Find(kCalls - 2), Call(int(kCalls - 2)));
  for (uint32_t id = 6000; id < kCalls - 1; ++id) q.Remove(id, Call(int(id)));
  EXPECT_TRUE(q.Empty());
  q.Put(7, Call(7));  // an emptied queue takes calls again
  EXPECT_EQ(q.Find(7), Call(7));
}

TEST(CallQueue, TakeAllMovesEveryCallAndTheArrivingWinsOnAnId) {
  struct Case {
    std::vector<uint32_t> queued, arriving;
  };
  for (const Case& c : {Case{{}, {1, 2}}, Case{{1, 2}, {3}}, Case{{1, 4}, {2, 4}}}) {
    CCallQueue queued, arriving;
    for (uint32_t id : c.queued) queued.Put(id, Call(int(id)));
    for (uint32_t id : c.arriving) arriving.Put(id, Call(100 + int(id)));
    queued.TakeAll(arriving);
    EXPECT_TRUE(arriving.Empty());
    for (uint32_t id : c.queued) EXPECT_NE(queued.Find(id), nullptr);
    for (uint32_t id : c.arriving) EXPECT_EQ(queued.Find(id), Call(100 + int(id))) << id;
    arriving.Put(9, Call(9));  // the arriving queue works on with what it was given
    EXPECT_EQ(arriving.Find(9), Call(9));
  }
}

}  // namespace
