#include "platform/winmsg.h"

#include <gtest/gtest.h>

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

  auto got = window.messages();
  ASSERT_EQ(got.size(), size_t(kThreads * kPerThread));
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
  EXPECT_NE(fresh.handle(), dead) << "handles are never reused";
}

// A target that closes itself from inside its handler, as a window does when it is destroyed.
class SelfClosingWindow final : public WindowTarget {
 public:
  HWND handle = winmsg::Register(this);
  int calls = 0;
  LRESULT OnSend(UINT, WPARAM, LPARAM) override {
    ++calls;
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

}  // namespace
