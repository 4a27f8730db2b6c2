/*
 * Sends and posts messages to registered targets from one or several threads, and closes targets
 * before, during and after a call. Both kinds of message run the handler on the calling thread, so
 * a handler that blocks holds up its sender. The tests pin down two rules: a running call does not
 * block other calls to the same window, and Unregister waits for calls on other threads but not
 * for those on its own.
 */
#include "platform/winmsg.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "testing/recording_window.h"

namespace {

using testing_support::RecordedMessage;
using testing_support::RecordingWindow;

TEST(WindowMessages, PostsFromSeveralThreadsArriveInOrderPerThread) {
  RecordingWindow window;
  constexpr int kThreads = 4, kPerThread = 2000;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i)
        ASSERT_TRUE(PostMessage(window.handle(), 13024, WPARAM(t), LPARAM(i)));
    });
  for (auto& p : posters) p.join();

  // A post returns after its handler has run, so once the threads are joined every message has
  // been recorded.
  auto got = window.messages();
  ASSERT_EQ(got.size(), size_t(kThreads * kPerThread));
  // The next number expected from each thread. wParam carries the thread and lParam its running
  // number, so threads may interleave freely but each must count up from 0.
  std::vector<LPARAM> next(kThreads, 0);
  for (const auto& m : got) {
    EXPECT_FALSE(m.sent);
    EXPECT_EQ(m.lParam, next[m.wParam]++) << "thread " << m.wParam << " out of order";
  }
}

TEST(WindowMessages, SendReturnsTheWindowsResult) {
  RecordingWindow window;
  window.setSendResult(77);
  EXPECT_EQ(SendMessage(window.handle(), 6034, 101, 0), 77);
  EXPECT_EQ(window.messages(), (std::vector<RecordedMessage>{{6034, 101, 0, true}}));
}

TEST(WindowMessages, MessagesToClosedOrUnknownHandlesAreDropped) {
  HWND dead;
  {
    RecordingWindow window;
    dead = window.handle();
    EXPECT_TRUE(winmsg::IsWindow(dead));
  }
  EXPECT_FALSE(winmsg::IsWindow(dead));
  EXPECT_FALSE(PostMessage(dead, 6033, 0, 100));
  EXPECT_EQ(SendMessage(dead, 6025, 0, 0), 0);
  EXPECT_FALSE(PostMessage(nullptr, 6033, 0, 100));
  EXPECT_FALSE(PostMessage(reinterpret_cast<HWND>(uintptr_t(0x7FFFFFFF)), 6033, 0, 100));

  RecordingWindow fresh;
  // Handles come from a counter that only goes up, so a stale handle cannot reach a newer window.
  EXPECT_NE(fresh.handle(), dead) << "handles are never reused";
}

// A target that closes itself from inside its handler, as a window does when it is destroyed.
class SelfClosingWindow final : public WindowTarget {
 public:
  HWND handle = winmsg::Register(this);
  int calls = 0;
  LRESULT OnSend(UINT, WPARAM, LPARAM) override {
    ++calls;
    // The one running call belongs to this thread, so Unregister does not wait for it. SendMessage
    // still holds the entry, which lets the call finish after the removal.
    winmsg::Unregister(handle);
    return 1;
  }
  void OnPost(UINT, WPARAM, LPARAM) override { ++calls; }
};

TEST(WindowMessages, AWindowMayCloseItselfWhileHandlingAMessage) {
  SelfClosingWindow window;
  EXPECT_EQ(SendMessage(window.handle, 1, 0, 0), 1);
  EXPECT_FALSE(PostMessage(window.handle, 1, 0, 0));
  EXPECT_EQ(window.calls, 1);
}

// A window whose sent messages are answered by another thread, as a GUI window answers a worker.
class HandOverWindow final : public WindowTarget {
 public:
  HWND handle = winmsg::Register(this);
  // Waits for calls on other threads before the promises and the counter are destroyed. After an
  // earlier Unregister the handle is no longer found and this does nothing.
  ~HandOverWindow() override { winmsg::Unregister(handle); }
  std::promise<void> sendEntered;
  std::promise<void> answer;
  std::atomic<int> posts{0};
  LRESULT OnSend(UINT, WPARAM, LPARAM) override {
    // A promise can be set once, so each window of this class can take a single send.
    sendEntered.set_value();
    // Bounded, so that a layer holding a lock across the call fails the test instead of hanging.
    return answer.get_future().wait_for(std::chrono::seconds(5)) == std::future_status::ready ? 1 : 0;
  }
  void OnPost(UINT, WPARAM, LPARAM) override { ++posts; }
};

TEST(WindowMessages, APostGetsThroughWhileAnotherThreadsSendIsWaiting) {
  HandOverWindow window;
  auto entered = window.sendEntered.get_future();
  std::future<LRESULT> sent =
      std::async(std::launch::async, [&] { return SendMessage(window.handle, 2, 0, 0); });
  // From here on the send is known to be inside OnSend, waiting for the answer.
  entered.wait();
  EXPECT_TRUE(PostMessage(window.handle, 3, 0, 0));
  // Comes after the post on purpose: if the post were held up until the send ended, the send would
  // time out after 5 s and return 0.
  window.answer.set_value();
  EXPECT_EQ(sent.get(), 1) << "the post waited for the send to end";
  EXPECT_EQ(window.posts, 1);
}

TEST(WindowMessages, UnregisterWaitsForACallRunningOnAnotherThread) {
  HandOverWindow window;
  auto entered = window.sendEntered.get_future();
  std::future<LRESULT> sent =
      std::async(std::launch::async, [&] { return SendMessage(window.handle, 2, 0, 0); });
  entered.wait();
  std::atomic<bool> closed{false};
  std::thread closer([&] {
    winmsg::Unregister(window.handle);
    closed = true;
  });
  // Gives the closer time to get into Unregister, and to return from it too early if it did not
  // wait.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(closed) << "Unregister returned while the call was running";
  // Has to come before the join, since the closer cannot finish until the send has its answer.
  window.answer.set_value();
  closer.join();
  EXPECT_TRUE(closed);
  EXPECT_EQ(sent.get(), 1);
  EXPECT_FALSE(PostMessage(window.handle, 3, 0, 0));
}

}  // namespace
