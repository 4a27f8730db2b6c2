#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/export.h"

/// A timer queue: one thread that runs the callbacks of all its timers, one after another.
/// Deleting a timer waits for a callback of it that is running at that moment.
class TALVEX_EXPORT TimerService {
 public:
  using Callback = std::function<void()>;
  using Clock = std::chrono::steady_clock;
  /// Names one timer of a service; 0 names none.
  using TimerId = uint64_t;

  /// The process's default queue, made on the first call. Every Timer in it shares its
  /// ownership, so it lasts until process exit and the last of its timers, whichever comes later;
  /// its thread ends then.
  static std::shared_ptr<TimerService> Default();

  /// Starts the queue's thread.
  TimerService();
  /// Stops and joins the queue's thread; timers still registered are dropped without running.
  ~TimerService();
  TimerService(const TimerService&) = delete;
  TimerService& operator=(const TimerService&) = delete;

  /// Registers a timer whose callback first runs after due and then every period (a period of 0
  /// runs it once). The callback runs on the queue's thread and must not throw. Returns the
  /// timer's id; 0 when the callback is empty or the queue is shutting down.
  TimerId Create(std::chrono::milliseconds due, std::chrono::milliseconds period, Callback callback);

  /// Removes the timer so that its callback runs no more, and waits until a run of it that is in
  /// progress has returned (unless called from that callback itself, which would wait for
  /// itself). False when the id names no registered timer; the wait happens either way.
  bool Delete(TimerId id);

 private:
  struct Entry {
    Clock::time_point next;  // when the callback is due next
    Clock::duration period;  // zero for a timer that runs once
    std::shared_ptr<const Callback> callback;
  };

  void Loop();

  std::mutex mutex_;
  std::condition_variable wake_;      // the loop waits on it for the next due time or a change
  std::condition_variable finished_;  // Delete waits on it for a running callback to return
  std::map<TimerId, Entry> timers_;   // guarded by mutex_
  TimerId nextId_ = 1;                // guarded by mutex_
  TimerId running_ = 0;               // guarded by mutex_: the timer whose callback runs now
  bool stopping_ = false;             // guarded by mutex_
  std::thread thread_;                // started last, joined by the destructor
};

/// Owns one timer of a queue and deletes it (waiting for a running callback) when it goes. It
/// keeps the queue alive while it owns a timer in it.
class TALVEX_EXPORT Timer {
 public:
  /// Owns no timer.
  Timer() = default;
  /// Creates a timer in service (see TimerService::Create); active() tells whether it exists.
  Timer(std::shared_ptr<TimerService> service, std::chrono::milliseconds due,
        std::chrono::milliseconds period, TimerService::Callback callback);
  ~Timer() { Stop(); }
  Timer(Timer&& other) noexcept;
  Timer& operator=(Timer&& other) noexcept;
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  /// Deletes the timer, waiting for a running callback; nothing when there is none.
  void Stop();
  /// True while a timer is owned.
  bool active() const { return id_ != 0; }

 private:
  std::shared_ptr<TimerService> service_;  // set while a timer is owned
  TimerService::TimerId id_ = 0;
};
