#pragma once

#include <atomic>
#include <mutex>
#include <thread>

/// A re-entrant lock whose holder takes it again by a count alone, without an atomic exchange:
/// the store's lock, which the engine holds for a whole message while the calls' setters take
/// it again and again. Only the holder ever finds its own id as the owner, so reading the owner
/// without ordering is safe; the count is only touched by the holder.
class CReentrantLock {
 public:
  void lock() {
    const std::thread::id me = std::this_thread::get_id();
    if (m_owner.load(std::memory_order_relaxed) != me) {
      m_mutex.lock();
      m_owner.store(me, std::memory_order_relaxed);
    }
    ++m_depth;
  }
  void unlock() {
    if (--m_depth > 0) return;
    m_owner.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
  }

 private:
  std::mutex m_mutex;
  std::atomic<std::thread::id> m_owner{};
  int m_depth = 0;  // 0 whenever the mutex is free
};
