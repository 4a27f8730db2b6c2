/*
 * Runs timers with periods of a few milliseconds and watches atomic counters that their callbacks
 * change on another thread. The tests cover repeating and one-shot timers, deletion from outside
 * and from inside a callback, and who keeps a queue alive. Waits poll with a generous deadline,
 * while the short sleeps after a deletion give a stray callback time to show itself.
 */
#include "platform/timer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Polls until pred holds or the deadline passes; the result of the last look.
template <class Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds deadline = 5s) {
  const auto end = std::chrono::steady_clock::now() + deadline;
  while (!pred()) {
    // One more look after the deadline, in case the condition came true while this thread was not
    // running.
    if (std::chrono::steady_clock::now() > end) return pred();
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST(TimerService, PeriodicTimerRepeatsAndOneShotRunsOnce) {
  auto queue = std::make_shared<TimerService>();
  TimerService& service = *queue;
  // Declared before the timers and so destroyed after them, because the callbacks refer to these
  // counters.
  std::atomic<int> periodic{0}, once{0};
  Timer repeating(queue, 1ms, 2ms, [&] { ++periodic; });
  // A period of 0 makes the timer a one-shot.
  Timer single(queue, 1ms, 0ms, [&] { ++once; });
  ASSERT_TRUE(repeating.active());
  EXPECT_TRUE(WaitFor([&] { return periodic >= 5; }));
  repeating.Stop();
  // Read after Stop has returned, so a callback that was still running then is already counted.
  const int stopped = periodic;
  std::this_thread::sleep_for(20ms);
  EXPECT_EQ(periodic, stopped) << "no callback after the timer was deleted";
  EXPECT_EQ(once, 1);
  EXPECT_EQ(service.Create(1ms, 1ms, nullptr), 0u) << "an empty callback makes no timer";
  EXPECT_FALSE(service.Delete(0));
  EXPECT_FALSE(service.Delete(12345));
}

TEST(TimerService, DeletingWaitsForTheRunningCallback) {
  TimerService service;
  std::atomic<bool> started{false}, finished{false};
  std::atomic<int> runs{0};
  const TimerService::TimerId id = service.Create(0ms, 1ms, [&] {
    // Only the first run is slow. Later ones return at once and just raise the count.
    if (++runs > 1) return;
    started = true;
    std::this_thread::sleep_for(100ms);
    finished = true;
  });
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(WaitFor([&] { return started.load(); }));
  // Called while the first run is in its 100 ms sleep, so Delete has to wait for finished to be
  // set.
  EXPECT_TRUE(service.Delete(id));
  EXPECT_TRUE(finished) << "Delete returned while the callback was still running";
  const int after = runs;
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runs, after);
}

TEST(TimerService, CallbackMayDeleteItsOwnTimer) {
  TimerService service;
  std::atomic<int> runs{0};
  std::atomic<TimerService::TimerId> id{0};
  std::atomic<bool> deleted{false};
  // The callback can start before Create's result is stored in id, so it yields until id is
  // nonzero. Delete then runs inside the callback it would otherwise wait for, and waiting there
  // would deadlock.
  id = service.Create(5ms, 1ms, [&] {
    ++runs;
    while (id == 0) std::this_thread::yield();
    deleted = service.Delete(id);
  });
  ASSERT_TRUE(WaitFor([&] { return deleted.load(); }));
  std::this_thread::sleep_for(10ms);
  EXPECT_EQ(runs, 1);
}

TEST(TimerService, DefaultQueueIsOneAndTimersKeepTheirQueueAlive) {
  EXPECT_EQ(TimerService::Default(), TimerService::Default());
  std::atomic<int> runs{0};
  {
    TimerService service;
    // With an hour's delay the callback cannot be due before the queue is destroyed.
    service.Create(1h, 1h, [&] { ++runs; });
  }
  EXPECT_EQ(runs, 0) << "a queue destroyed with its timers drops them";

  // A timer whose queue has lost every other owner still runs and is still deleted properly,
  // as a timer of a singleton that outlives the default queue's static at process exit.
  Timer orphan;
  {
    auto queue = std::make_shared<TimerService>();
    std::weak_ptr<TimerService> watch = queue;
    orphan = Timer(std::move(queue), 1ms, 1ms, [&] { ++runs; });
    // The pointer was moved into the timer, so the timer itself is what keeps the queue alive
    // here.
    EXPECT_FALSE(watch.expired());
  }
  EXPECT_TRUE(WaitFor([&] { return runs >= 2; }));
  orphan.Stop();
  EXPECT_FALSE(orphan.active());

  Timer moved;
  {
    Timer original(TimerService::Default(), 1ms, 1ms, [&] { ++runs; });
    moved = std::move(original);
    EXPECT_FALSE(original.active());
  }
  EXPECT_TRUE(moved.active()) << "the moved-from owner must not delete the timer";
  // The count carries over from the orphan's runs, so progress is measured from its present value.
  const int before = runs;
  EXPECT_TRUE(WaitFor([&] { return runs >= before + 2; }));
  EXPECT_FALSE(Timer(nullptr, 1ms, 1ms, [] {}).active());
}

}  // namespace
