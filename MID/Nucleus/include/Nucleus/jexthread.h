#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <string>
#include <thread>

#include "Nucleus/msgring.h"
#include "platform/event.h"
#include "platform/export.h"

class CJEXMessage;
class Timer;

/// One telemetry value of a worker thread; nothing in the system fills or reads one yet.
struct _SThreadTelemetryItem {};

/// What a worker thread tells about itself.
class TALVEX_EXPORT IThreadTelemetry {
 public:
  virtual ~IThreadTelemetry() = default;
  /// Appends the thread's telemetry values to items; 0.
  virtual int GetTelemetryItems(std::list<_SThreadTelemetryItem*>* items) = 0;
  /// The thread's name for diagnostics.
  virtual std::string GetTaskName() = 0;
};

/// An active object: a worker thread with an inbound queue of messages and an optional
/// one-second tick. A subclass supplies the body run(); other threads hand it messages with
/// putq and the body takes them with getq. The queue has exactly one producer thread and one
/// consumer thread (the object's own); several producers must take turns under a lock of their
/// own around putq.
///
/// The owner ends the body through the subclass's own stop protocol and then calls join() in its
/// stop path, so the thread never outlives the object; the destructor joins as a last guard. A
/// thread object cannot be copied.
class TALVEX_EXPORT CJEXThread : public IThreadTelemetry {
 public:
  /// How long getq waits on an empty queue.
  static constexpr int WAIT_MILLISECONDS = 10;
  /// The period of the tick.
  static constexpr int TICK_MILLISECONDS = 1000;

  /// Makes the empty ring, the wake event (auto-reset, not signalled) and no tick; the queue size
  /// is not used, the ring always has 4096 + 1 slots. No thread runs yet.
  explicit CJEXThread(long queueSize = 0);
  /// Joins the thread if the owner has not (the body must have ended or be ending: the subclass
  /// part of the object is already gone), deletes the tick timer, waiting for a callback that is
  /// running, and releases every message still queued. Must not run on the object's own thread.
  ~CJEXThread() override;
  CJEXThread(const CJEXThread&) = delete;
  CJEXThread& operator=(const CJEXThread&) = delete;

  /// The thread body, run on the object's own thread; its result is not used.
  virtual int run() = 0;

  /// Starts the thread on run(); 0, or -1 when the system refuses a thread or one was already
  /// started and not joined (a second body would be a second consumer of the ring).
  int activate();
  /// Waits for the body to end and reaps the thread; returns at once when none was started. The
  /// owner calls it after it has told the body to end; never from the body itself.
  void join();

  /// Hands one reference of msg to this thread. When the ring is full the caller spins (yielding
  /// its processor, never dropping) until the consumer frees a slot. Always 0.
  int putq(CJEXMessage* msg);
  /// Consumer side: 0 with the oldest queued message in out (its reference now the caller's), or
  /// 1 with out NULL when none came within a wait of about 10 ms. A queued message is never left
  /// behind: a later call returns it even when no further message is put.
  int getq(CJEXMessage*& out);

  /// Starts the one-second tick: a timer in the process's timer queue whose first expiry is after
  /// 1000 ms and then every 1000 ms, each marking a tick pending. The argument is not used. A
  /// repeated call replaces the earlier timer, so at most one runs per object.
  void setTickMillSeconds(int milliseconds);
  /// Marks one tick pending unless one already is: pending ticks do not add up. Called by the
  /// timer; safe from any thread.
  void triggerTicker();
  /// The number of ticks pending: 0 or 1.
  long pendingTicks() const { return pendingTicks_.load(std::memory_order_acquire); }

  /// 0; the list is not touched.
  int GetTelemetryItems(std::list<_SThreadTelemetryItem*>* items) override;
  /// Empty.
  std::string GetTaskName() override;

 protected:
  /// Consumes a pending tick: true when one was pending (the count drops to 0), else false.
  bool consumeTick();

 private:
  /// The thread's entry: runs the object's body.
  static void runProc(void* object);
  /// Sets the wake event unless it has been set since the consumer last found the ring empty.
  void signalConsumer();

  std::unique_ptr<Timer> ticker_;  // the tick's timer, or none
  CJEXMsgRing ring_;
  Event wake_;                         // set by the producer, waited on by the consumer
  std::atomic<long> signalled_{0};     // 1 while the wake event is set for the current drain
  std::atomic<long> pendingTicks_{0};  // ticks marked and not yet consumed: 0 or 1
  std::thread thread_;                 // the body's thread; joined by the owner
};
