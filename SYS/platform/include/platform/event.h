#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/export.h"

/// An auto-reset event: Set wakes one waiter (or the next one to wait) and the event resets itself.
class TALVEX_EXPORT Event {
 public:
  Event() = default;
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  /// Signals the event; it stays signalled until one waiter takes it.
  void Set();
  /// Waits until the event is signalled or the time-out passes; true when it was signalled.
  bool Wait(std::chrono::milliseconds timeout);
  /// Waits without a time-out.
  void Wait();

 private:
  std::mutex mutex_;
  std::condition_variable cond_;
  bool signalled_ = false;  // guarded by mutex_
};
