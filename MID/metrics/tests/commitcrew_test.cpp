// The writer's commit crew: every round of work runs on each helper and on the caller, and Run
// returns only once all of them are done.

#include "store/commitcrew.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

namespace {

TEST(CommitCrew, EachRoundRunsOnEveryHelperAndTheCaller) {
  for (size_t helpers : {size_t(0), size_t(1), size_t(7)}) {
    SCOPED_TRACE(helpers);
    CCommitCrew crew(helpers);
    ASSERT_EQ(crew.Helpers(), helpers);
    for (int round = 0; round < 3; ++round) {
      std::mutex lock;
      std::set<std::thread::id> threads;
      std::atomic<size_t> finished{0};
      crew.Run([&] {
        {
          std::lock_guard hold(lock);
          threads.insert(std::this_thread::get_id());
        }
        // A slow participant: Run must still wait for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        finished.fetch_add(1);
      });
      EXPECT_EQ(finished.load(), helpers + 1);
      std::lock_guard hold(lock);
      EXPECT_EQ(threads.size(), helpers + 1);
      EXPECT_TRUE(threads.count(std::this_thread::get_id()));
    }
  }
}

TEST(CommitCrew, SharesAQueueOfWorkAndEndsWithoutARound) {
  // Shared as the writer shares its tables: each item is taken by exactly one participant.
  CCommitCrew crew(5);
  std::vector<std::atomic<int>> taken(300);
  std::atomic<size_t> next{0};
  crew.Run([&] {
    for (size_t i; (i = next.fetch_add(1)) < taken.size();) taken[i].fetch_add(1);
  });
  for (const std::atomic<int>& count : taken) EXPECT_EQ(count.load(), 1);
  CCommitCrew idle(3);  // made and ended without any work
}

}  // namespace
