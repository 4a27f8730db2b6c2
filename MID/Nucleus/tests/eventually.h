#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace capture_test {

/// Polls until done() holds; false after the time-out.
inline bool Eventually(const std::function<bool()>& done, int timeoutMs = 10000) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace capture_test
