/*
 * Shares one job between sleeping helper threads and the caller by counting rounds under one lock:
 * Run opens a round, Serve wakes for it, and the last helper to finish wakes Run again.
 */
#include "commitcrew.h"

#include <system_error>

CCommitCrew::CCommitCrew(size_t helpers) {
  m_threads.reserve(helpers);
  try {
    for (size_t i = 0; i < helpers; ++i) m_threads.emplace_back([this] { Serve(); });
  } catch (const std::system_error&) {
    // Fewer threads share the work.
  }
}

CCommitCrew::~CCommitCrew() {
  {
    std::lock_guard hold(m_lock);
    m_end = true;
  }
  m_changed.notify_all();
  for (std::thread& thread : m_threads) thread.join();
}

void CCommitCrew::Run(const std::function<void()>& work) {
  {
    std::lock_guard hold(m_lock);
    m_work = &work;
    ++m_round;
    m_busy = m_threads.size();
  }
  m_changed.notify_all();
  work();
  std::unique_lock hold(m_lock);
  m_changed.wait(hold, [this] { return m_busy == 0; });
  m_work = nullptr;
}

void CCommitCrew::Serve() {
  uint64_t done = 0;
  std::unique_lock hold(m_lock);
  for (;;) {
    m_changed.wait(hold, [&] { return m_end || m_round != done; });
    if (m_end) return;
    done = m_round;
    // The reference stays valid after the unlock because Run does not return before m_busy is 0.
    const std::function<void()>& work = *m_work;
    hold.unlock();
    work();
    hold.lock();
    if (--m_busy == 0) m_changed.notify_all();
  }
}
