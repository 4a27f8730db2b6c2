/*
 * Checks how window messages reach a QWidget through its QtWindowTarget, from the GUI thread and
 * from others. Posts are queued and handled in the GUI thread's event loop, nested modal loops
 * included, while a send waits for its result. Most tests use a RecordingWidget, which notes each
 * message before passing it to an optional onMessage handler. The rest cover text buffers that
 * travel in lParam, windows deleted with messages pending, and relays to child widgets.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "guitoolkit/qtwindowtarget.h"
#include "testing/gui/walk_driver.h"

namespace {

// One handled message, with the thread and modal state as they were when its handling began.
struct Received {
  UINT msg;
  WPARAM wParam;
  LPARAM lParam;
  bool onGuiThread;
  bool insideModalLoop;
};

// A widget whose window target records every message it handles.
struct RecordingWidget {
  RecordingWidget() {
    widget = std::make_unique<QWidget>();
    target = new QtWindowTarget(widget.get(), [this](UINT msg, WPARAM wParam, LPARAM lParam) {
      // Recorded before onMessage runs, so a handler that opens a nested loop is already counted
      // and stands ahead of the messages handled inside that loop.
      received.push_back({msg, wParam, lParam, QThread::currentThread() == qApp->thread(),
                          QApplication::activeModalWidget() != nullptr});
      return onMessage ? onMessage(msg, wParam, lParam) : LRESULT(0);
    });
  }
  HWND hwnd() const { return target->hwnd(); }

  std::unique_ptr<QWidget> widget;
  QtWindowTarget* target;  // a child of widget
  std::vector<Received> received;
  std::function<LRESULT(UINT, WPARAM, LPARAM)> onMessage;
};

TEST(QtWindowTarget, PostsFromSeveralThreadsRunOnTheGuiThreadInTheirOrder) {
  RecordingWidget window;
  constexpr int kThreads = 4, kPerThread = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < kThreads; ++t)
    posters.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) PostMessage(window.hwnd(), 13024, WPARAM(t), LPARAM(i));
    });
  for (auto& poster : posters) poster.join();
  // All 2000 posts have been made by now, but this thread has not run its event loop yet.
  EXPECT_TRUE(window.received.empty()) << "a post runs in the event loop, not in the poster's call";
  gui::WaitInEventLoop([&] { return window.received.size() == size_t(kThreads * kPerThread); });

  std::vector<LPARAM> next(kThreads, 0);
  for (const Received& r : window.received) {
    EXPECT_TRUE(r.onGuiThread);
    // Posts of different threads may interleave, but each thread's own must arrive as 0, 1, 2 and
    // so on; next holds the number due from each.
    EXPECT_EQ(r.lParam, next[r.wParam]++) << "thread " << r.wParam << " out of order";
  }
}

TEST(QtWindowTarget, APostRunsInsideTheNestedLoopOfAModalDialog) {
  RecordingWidget window;
  QDialog dialog;
  window.onMessage = [&](UINT, WPARAM, LPARAM) {
    dialog.done(7);
    return LRESULT(0);
  };
  std::thread worker;
  // The timer fires only once exec() runs its loop, so the worker cannot post before the dialog is
  // modal.
  QTimer::singleShot(0, &dialog,
                     [&] { worker = std::thread([&] { PostMessage(window.hwnd(), 6033, 0, 100); }); });
  EXPECT_EQ(dialog.exec(), 7) << "the post ended the dialog from inside its own loop";
  worker.join();
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_TRUE(window.received[0].insideModalLoop);
}

TEST(QtWindowTarget, PostsQueuedBeforeAHandlerOpensAModalDialogRunInsideIt) {
  // The first post's handler runs a modal dialog; the posts queued behind it end it from inside.
  RecordingWidget window;
  QDialog dialog;
  int result = 0;
  window.onMessage = [&](UINT msg, WPARAM, LPARAM) {
    // exec() returns only when message 3 calls done(3), so the handler of message 1 is still on
    // the stack while 2 and 3 are handled.
    if (msg == 1) result = dialog.exec();
    if (msg == 3) dialog.done(3);
    return LRESULT(0);
  };
  for (UINT msg : {1u, 2u, 3u}) PostMessage(window.hwnd(), msg, 0, 0);
  gui::WaitInEventLoop([&] { return window.received.size() == 3; });
  EXPECT_EQ(result, 3);
  ASSERT_EQ(window.received.size(), 3u);
  EXPECT_EQ(window.received[1].msg, 2u) << "in their order";
  EXPECT_TRUE(window.received[1].insideModalLoop);
  EXPECT_TRUE(window.received[2].insideModalLoop);
}

int releasedBuffers = 0;
// Counts the buffers a window releases itself; tests that use the count set it to zero first.
void CountingRelease(LPARAM lParam) {
  ++releasedBuffers;
  gui::ReleaseText(lParam);
}

TEST(QtWindowTarget, PostsToAWidgetThatIsDeletedAreDroppedWithTheirBuffers) {
  releasedBuffers = 0;
  constexpr UINT kText = 8124;
  HWND dead;
  {
    RecordingWidget window;
    // Ties the release function to this one message id. The lParam of 6033 is the plain number 100
    // and must not be released as a buffer.
    window.target->OwnLParam(kText, CountingRelease);
    dead = window.hwnd();
    std::thread worker([&] {
      for (int i = 0; i < 3; ++i) EXPECT_TRUE(gui::PostText(dead, kText, 0, "build output line"));
      EXPECT_TRUE(PostMessage(dead, 6033, 0, 100)) << "a message without a buffer";
    });
    worker.join();
    // Deletes the widget with four posts pending: no handler runs, and the three text buffers are
    // released.
    window.widget.reset();
    EXPECT_TRUE(window.received.empty());
  }
  EXPECT_EQ(releasedBuffers, 3);
  testing_support::SettleEvents();
  EXPECT_FALSE(gui::PostText(dead, kText, 0, "late")) << "the layer drops it and PostText frees it";
  // The count stays at three because the late text is freed by PostText, not through the window's
  // release function.
  EXPECT_EQ(releasedBuffers, 3);
}

TEST(QtWindowTarget, AnOwnedBufferIsFreedAfterItsHandlerRan) {
  releasedBuffers = 0;
  RecordingWidget window;
  window.target->OwnLParam(8124, CountingRelease);
  std::string seen;
  window.onMessage = [&](UINT, WPARAM, LPARAM lParam) {
    // Copied, because the buffer is gone once the handler has returned.
    seen = reinterpret_cast<const char*>(lParam);
    EXPECT_EQ(releasedBuffers, 0) << "freed only after the handler";
    return LRESULT(0);
  };
  std::thread worker([&] { gui::PostText(window.hwnd(), 8124, 0, "Compiling ip.qor"); });
  worker.join();
  gui::WaitInEventLoop([&] { return !window.received.empty(); });
  EXPECT_EQ(seen, "Compiling ip.qor");
  EXPECT_EQ(releasedBuffers, 1);
}

TEST(QtWindowTarget, AWorkersSendIsAnsweredOnTheGuiThread) {
  RecordingWidget window;
  window.onMessage = [](UINT, WPARAM wParam, LPARAM) { return LRESULT(wParam + 1); };
  std::atomic<bool> finished{false};
  LRESULT result = 0;
  std::thread worker([&] {
    result = SendMessage(window.hwnd(), 6034, 101, 0);
    finished = true;
  });
  // The worker blocks in SendMessage until this thread handles the message, so the loop must run
  // before the join; joining first would leave both threads waiting.
  gui::WaitInEventLoop([&] { return finished.load(); });
  worker.join();
  EXPECT_EQ(result, 102);
  ASSERT_EQ(window.received.size(), 1u);
  EXPECT_TRUE(window.received[0].onGuiThread);

  // From the GUI thread itself the handler runs at once.
  EXPECT_EQ(SendMessage(window.hwnd(), 6034, 100, 0), 101);
  EXPECT_EQ(window.received.size(), 2u);
}

TEST(QtWindowTarget, ASenderWaitingForAWidgetThatIsDeletedGetsZero) {
  auto window = std::make_unique<RecordingWidget>();
  window->onMessage = [](UINT, WPARAM, LPARAM) { return LRESULT(5); };
  HWND hwnd = window->hwnd();
  std::atomic<bool> started{false};
  // Starts at -1 and the handler would return 5, so a 0 can come only from a send that was given
  // up.
  LRESULT result = -1;
  std::thread worker([&] {
    started = true;
    result = SendMessage(hwnd, 6034, 101, 0);
  });
  while (!started) std::this_thread::yield();
  // started shows only that the worker runs; the pause gives it time to get into SendMessage
  // before the widget goes.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Deleted without running the GUI thread's events: the queued send must not keep the deletion
  // (which waits for calls on other threads) waiting.
  window.reset();
  worker.join();
  EXPECT_EQ(result, 0);
}

TEST(QtWindowTarget, ARelayReachesEveryDescendantWithAHandle) {
  // root > a > a1; root > b (no handle) > b1; root itself is not told.
  QWidget root;
  std::vector<std::string> told;
  auto bind = [&](QWidget* widget, std::string name) {
    // The target becomes a child of the widget, which deletes it.
    new QtWindowTarget(widget, [&told, name](UINT, WPARAM, LPARAM) {
      told.push_back(name);
      return LRESULT(0);
    });
  };
  bind(&root, "root");
  auto* a = new QWidget(&root);
  bind(a, "a");
  bind(new QWidget(a), "a1");
  auto* b = new QWidget(&root);
  auto* b1 = new QWidget(b);
  bind(b1, "b1");
  gui::SendMessageToDescendants(&root, 6034, 0, 0);
  // Parents come before their children, and b is passed through although it has no handle of its
  // own.
  EXPECT_EQ(told, (std::vector<std::string>{"a", "a1", "b1"}));

  // A handler that deletes a window further down the relay: that one is skipped.
  told.clear();
  // Removes only a's target, not the widget, so a drops out of the relay while its children stay
  // in it.
  QtWindowTarget::Of(a)->deleteLater();
  new QtWindowTarget(new QWidget(a), [&](UINT, WPARAM, LPARAM) {
    told.push_back("deleter");
    // Takes b1 with it, which the relay has not reached yet; it must not be called after that.
    delete b;
    return LRESULT(0);
  });
  // Carries out the deferred deletion, without which a would still be told.
  testing_support::SettleEvents();
  gui::SendMessageToDescendants(&root, 6034, 0, 0);
  EXPECT_EQ(told, (std::vector<std::string>{"a1", "deleter"}));
}

}  // namespace
