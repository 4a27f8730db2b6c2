/*
 * Exercises the hand-over of a result to a thread blocked in Wait. Senders queue shared
 * CrossThreadSend calls at a WindowThread, and another thread answers them or closes the window,
 * which drops them. Each queued call must end in Answer or Drop, or its sender never returns.
 */
#include "guitoolkit/crossthreadsend.h"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

// A window thread that answers every queued send with twice its wParam, and drops the rest when
// it closes, as a window does on the GUI thread.
class WindowThread {
 public:
  // The queue and the sender share ownership, so the call lives until both have let go of it.
  std::shared_ptr<CrossThreadSend> Queue(WPARAM value) {
    auto call = std::make_shared<CrossThreadSend>(1, value, 0);
    std::lock_guard lock(m_mutex);
    // Tested under the lock that Close takes: a call is either queued in time for Close to drop it
    // or sees m_closed here. Otherwise it could land in a queue nobody empties.
    if (m_closed)
      call->Drop();
    else
      m_queue.push_back(call);
    return call;
  }
  // Answers what is queued; true while the window is open.
  bool AnswerQueued() {
    std::deque<std::shared_ptr<CrossThreadSend>> queued;
    {
      std::lock_guard lock(m_mutex);
      // Taking the whole queue lets the answers run without the lock, so senders can go on
      // queueing.
      queued.swap(m_queue);
    }
    for (auto& call : queued) call->Answer(LRESULT(call->m_wParam * 2));
    std::lock_guard lock(m_mutex);
    return !m_closed;
  }
  void Close() {
    std::lock_guard lock(m_mutex);
    m_closed = true;
    for (auto& call : m_queue) call->Drop();
    m_queue.clear();
  }

 private:
  std::mutex m_mutex;
  std::deque<std::shared_ptr<CrossThreadSend>> m_queue;
  bool m_closed = false;
};

TEST(CrossThreadSend, EverySenderGetsItsOwnAnswer) {
  WindowThread window;
  constexpr int kSenders = 8, kSends = 300;
  std::vector<int> wrong(kSenders, 0);
  std::vector<std::thread> senders;
  for (int s = 0; s < kSenders; ++s)
    senders.emplace_back([&, s] {
      for (int i = 0; i < kSends; ++i) {
        // Sender 2's send 5 carries 2005 and expects 4010. No two sends share a value, so a reply
        // given to the wrong sender shows.
        WPARAM value = WPARAM(s * 1000 + i);
        if (window.Queue(value)->Wait() != LRESULT(value * 2)) ++wrong[s];
      }
    });
  std::atomic<bool> done{false};
  std::thread answering([&] {
    while (!done) window.AnswerQueued();
  });
  for (auto& sender : senders) sender.join();
  // Set only after the senders have joined, since a sender still waiting needs the answering
  // thread.
  done = true;
  answering.join();
  EXPECT_EQ(wrong, std::vector<int>(kSenders, 0));
}

TEST(CrossThreadSend, ClosingTheWindowReleasesEveryWaitingSender) {
  for (int round = 0; round < 200; ++round) {
    WindowThread window;
    std::vector<LRESULT> results(4, -1);
    std::vector<std::thread> senders;
    for (size_t s = 0; s < results.size(); ++s)
      senders.emplace_back([&, s] { results[s] = window.Queue(21)->Wait(); });
    if (round % 2) window.AnswerQueued();
    window.Close();
    for (auto& sender : senders) sender.join();
    // 42 is 21 doubled, from an answer before the close; 0 comes from a drop.
    for (LRESULT result : results) EXPECT_TRUE(result == 0 || result == 42) << result;
  }
}

TEST(CrossThreadSend, OnlyTheFirstAnswerCounts) {
  CrossThreadSend call(1, 0, 0);
  call.Answer(5);
  call.Drop();
  call.Answer(6);
  EXPECT_EQ(call.Wait(), 5);
}

}  // namespace
