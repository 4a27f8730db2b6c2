#include "Nucleus/jexthread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <type_traits>
#include <vector>

#include "Nucleus/message.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

static_assert(!std::is_copy_constructible_v<CJEXThread>);
static_assert(!std::is_copy_assignable_v<CJEXThread>);

CJEXMessage* NumberedMessage(uint32_t number) {
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(sizeof number);
  std::memcpy(msg->DataPtr(), &number, sizeof number);
  return msg;
}

uint32_t NumberOf(CJEXMessage* msg) {
  uint32_t number;
  std::memcpy(&number, msg->DataPtr(), sizeof number);
  return number;
}

// A thread object that is never activated: the test thread itself is the consumer.
class Idle final : public CJEXThread {
 public:
  int run() override { return 0; }
  using CJEXThread::consumeTick;
};

// A body that takes messages until told to stop, checking their order and counting empty waits.
class Consumer final : public CJEXThread {
 public:
  ~Consumer() override { stopAndJoin(); }
  void stopAndJoin() {
    stop = true;
    join();
  }

  int run() override {
    while (!stop) {
      CJEXMessage* msg = nullptr;
      if (getq(msg) != 0) {
        EXPECT_EQ(msg, nullptr);
        ++emptyWaits;
        continue;
      }
      if (msg->refCount() != 1 || NumberOf(msg) != expected) outOfOrder = true;
      ++expected;
      msg->release();
      received.store(expected, std::memory_order_release);
    }
    return 0;
  }

  std::atomic<bool> stop{false};
  std::atomic<uint32_t> received{0};  // messages taken so far
  std::atomic<long> emptyWaits{0};    // getq calls that came back without a message
  std::atomic<bool> outOfOrder{false};

 private:
  uint32_t expected = 0;  // the number of the next message; the body's own
};

// A body that takes numbered messages, checks their order and hands each back through a second
// ring, so that a fixed set of messages circulates without the allocator in the way.
class Echo final : public CJEXThread {
 public:
  explicit Echo(CJEXThread& back) : back_(back) {}
  ~Echo() override { stopAndJoin(); }
  void stopAndJoin() {
    stop = true;
    join();
  }

  int run() override {
    // The results are read only after join, which orders them; the stop flag needs no order.
    while (!stop.load(std::memory_order_relaxed)) {
      CJEXMessage* msg = nullptr;
      if (getq(msg) != 0) continue;
      if (msg->refCount() != 1 || NumberOf(msg) != received) outOfOrder = true;
      ++received;
      back_.putq(msg);
    }
    return 0;
  }

  std::atomic<bool> stop{false};
  uint32_t received = 0;  // messages taken, also the number of the next one
  bool outOfOrder = false;

 private:
  CJEXThread& back_;
};

TEST(JEXThread, MillionMessagesArriveInOrderOnceEach) {
  constexpr uint32_t kMessages = 1000000;
  // More than one ring holds, so the producer also meets a full ring, but fewer than both hold,
  // or the two threads could each wait for the other's full ring.
  constexpr size_t kCirculating = 6000;
  Idle back;  // the messages' way home, drained by the producer and then by this thread
  Echo consumer(back);
  ASSERT_EQ(consumer.activate(), 0);

  std::vector<CJEXMessage*> pool;
  for (size_t i = 0; i < kCirculating; ++i) pool.push_back(CMsgMgr::instance()->AllocMsg(4));
  std::vector<CJEXMessage*> fresh = pool;
  std::thread producer([&] {
    for (uint32_t i = 0; i < kMessages; ++i) {
      CJEXMessage* msg = nullptr;
      if (!fresh.empty()) {
        msg = fresh.back();
        fresh.pop_back();
      } else {
        while (back.getq(msg) != 0) {
        }
      }
      std::memcpy(msg->DataPtr(), &i, sizeof i);
      consumer.putq(msg);
    }
  });
  producer.join();

  // The producer's part of the way home is over; this thread drains it from now on, so that the
  // consumer never waits for a full ring home. Every message must come home exactly once.
  std::vector<CJEXMessage*> home = fresh;
  const auto deadline = Clock::now() + 60s;
  CJEXMessage* msg = nullptr;
  while (home.size() < kCirculating && Clock::now() < deadline)
    if (back.getq(msg) == 0) home.push_back(msg);
  consumer.stopAndJoin();
  EXPECT_EQ(consumer.received, kMessages);
  EXPECT_FALSE(consumer.outOfOrder);
  EXPECT_EQ(back.getq(msg), 1) << "no message came home twice";
  std::sort(home.begin(), home.end());
  std::sort(pool.begin(), pool.end());
  ASSERT_EQ(home, pool) << "a message was lost or came home twice";
  for (CJEXMessage* m : pool) {  // the sanitizers see a double free or a leak
    EXPECT_EQ(m->refCount(), 1);
    m->release();
  }
}

TEST(JEXThread, LoneMessageAtRandomMomentsIsTakenWithinAFewWaits) {
  Consumer consumer;
  ASSERT_EQ(consumer.activate(), 0);
  std::mt19937 random(20240611);
  std::uniform_int_distribution<int> jitterMicros(0, 12000);
  for (uint32_t i = 0; i < 80; ++i) {
    // Busy-wait, so that the put lands anywhere in the consumer's wait, even right after its
    // look at an empty ring.
    const auto at = Clock::now() + std::chrono::microseconds(jitterMicros(random));
    while (Clock::now() < at) {
    }
    const long emptyBefore = consumer.emptyWaits;
    consumer.putq(NumberedMessage(i));
    const auto deadline = Clock::now() + 5s;
    while (consumer.received.load(std::memory_order_acquire) <= i && Clock::now() < deadline)
      std::this_thread::yield();
    ASSERT_EQ(consumer.received, i + 1) << "message " << i << " stranded in the ring";
    EXPECT_LE(consumer.emptyWaits - emptyBefore, 2) << "message " << i;
  }
  consumer.stopAndJoin();
  EXPECT_FALSE(consumer.outOfOrder);
}

TEST(JEXThread, FullRingMakesTheProducerWaitAndDropsNothing) {
  Idle queue;
  for (uint32_t i = 0; i < 4096; ++i) ASSERT_EQ(queue.putq(NumberedMessage(i)), 0);

  std::atomic<bool> returned{false};
  std::thread producer([&] {
    queue.putq(NumberedMessage(4096));
    returned = true;
  });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(returned) << "the 4097th message must wait for a free slot";

  std::vector<uint32_t> order;
  CJEXMessage* msg = nullptr;
  while (order.size() < 4097) {
    if (queue.getq(msg) != 0) continue;
    order.push_back(NumberOf(msg));
    msg->release();
  }
  producer.join();
  EXPECT_TRUE(returned);
  for (uint32_t i = 0; i < order.size(); ++i) ASSERT_EQ(order[i], i);

  const auto before = Clock::now();
  EXPECT_EQ(queue.getq(msg), 1);
  EXPECT_EQ(msg, nullptr);
  EXPECT_LT(Clock::now() - before, 1s) << "an empty ring waits about 10 ms";
}

TEST(JEXThread, DestroyingReleasesQueuedMessagesOnce) {
  std::vector<CJEXMessage*> kept;
  {
    Idle queue;
    for (uint32_t i = 0; i < 3; ++i) {
      CJEXMessage* msg = NumberedMessage(i);
      msg->addRef();  // the test's own reference survives the queue
      kept.push_back(msg);
      queue.putq(msg);
    }
  }
  for (CJEXMessage* msg : kept) {
    EXPECT_EQ(msg->refCount(), 1);
    msg->release();
  }
}

TEST(JEXThread, ActivateStartsOneBodyAndJoinReapsIt) {
  class Once final : public CJEXThread {
   public:
    int run() override {
      ++runs;
      return 0;
    }
    std::atomic<int> runs{0};
  } task;
  task.join();  // nothing started yet
  ASSERT_EQ(task.activate(), 0);
  EXPECT_EQ(task.activate(), -1) << "a second body would be a second consumer";
  task.join();
  EXPECT_EQ(task.runs, 1);
  ASSERT_EQ(task.activate(), 0) << "a joined object may run again";
  task.join();
  EXPECT_EQ(task.runs, 2);
  EXPECT_EQ(task.GetTelemetryItems(nullptr), 0);
  EXPECT_EQ(task.GetTaskName(), "");
}

TEST(JEXThread, PendingTicksDoNotAddUp) {
  Idle task;
  EXPECT_EQ(task.pendingTicks(), 0);
  EXPECT_FALSE(task.consumeTick());
  task.triggerTicker();
  task.triggerTicker();
  EXPECT_EQ(task.pendingTicks(), 1);
  EXPECT_TRUE(task.consumeTick());
  EXPECT_FALSE(task.consumeTick());
  EXPECT_EQ(task.pendingTicks(), 0);

  // Timer threads marking and a body consuming at once never get past one pending tick.
  std::atomic<bool> over{false}, stop{false};
  std::vector<std::thread> tickers;
  for (int t = 0; t < 3; ++t)
    tickers.emplace_back([&] {
      while (!stop) {
        task.triggerTicker();
        if (task.pendingTicks() > 1) over = true;
      }
    });
  long consumed = 0;
  while (consumed < 2000) consumed += task.consumeTick() ? 1 : 0;
  stop = true;
  for (auto& t : tickers) t.join();
  EXPECT_FALSE(over);
  EXPECT_LE(task.pendingTicks(), 1);
}

TEST(JEXThread, TickTimerMarksATickAfterASecond) {
  Idle task;
  const auto started = Clock::now();
  task.setTickMillSeconds(1000);
  task.setTickMillSeconds(5);  // replaces the first timer; the period stays one second
  while (task.pendingTicks() == 0 && Clock::now() - started < 5s) std::this_thread::sleep_for(5ms);
  const auto elapsed = Clock::now() - started;
  EXPECT_EQ(task.pendingTicks(), 1);
  EXPECT_GE(elapsed, 950ms);
  EXPECT_LT(elapsed, 3s);
}

}  // namespace
