#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

/// Threads that wait, asleep, for work to run together with the caller: a writer makes them long
/// before its end, so that committing its tables at the end does not wait for threads to start.
class CCommitCrew {
 public:
  /// Starts up to `helpers` threads (fewer when the system gives no more).
  explicit CCommitCrew(size_t helpers);
  /// Ends and joins the threads.
  ~CCommitCrew();
  CCommitCrew(const CCommitCrew&) = delete;
  CCommitCrew& operator=(const CCommitCrew&) = delete;

  /// The threads started.
  size_t Helpers() const { return m_threads.size(); }
  /// Runs `work` once on every helper and once on the calling thread; returns when all are done.
  /// One caller at a time.
  void Run(const std::function<void()>& work);

 private:
  void Serve();

  std::mutex m_lock;
  std::condition_variable m_changed;
  const std::function<void()>* m_work = nullptr;
  uint64_t m_round = 0;  // counts Run calls: a helper runs the work of each round once
  size_t m_busy = 0;     // helpers still running this round's work
  bool m_end = false;
  std::vector<std::thread> m_threads;
};
