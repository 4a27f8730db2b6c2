#pragma once

#include <condition_variable>
#include <mutex>

#include "platform/export.h"
#include "platform/winmsg.h"

/// One sent message carried from the sending thread to the thread its window lives on. The
/// sender waits until that thread answers it, or drops it because the window went away.
class TALVEX_EXPORT CrossThreadSend {
 public:
  CrossThreadSend(UINT msg, WPARAM wParam, LPARAM lParam) : m_msg(msg), m_wParam(wParam), m_lParam(lParam) {}
  CrossThreadSend(const CrossThreadSend&) = delete;
  CrossThreadSend& operator=(const CrossThreadSend&) = delete;

  /// On the window's thread: the handler's result, which the sender returns. Only the first of
  /// Answer and Drop counts.
  void Answer(LRESULT result);
  /// The window is gone before it handled the message: the sender returns 0.
  void Drop() { Answer(0); }
  /// On the sender's thread: waits for Answer or Drop and gives the result.
  LRESULT Wait();

  const UINT m_msg;
  const WPARAM m_wParam;
  const LPARAM m_lParam;

 private:
  std::mutex m_mutex;
  std::condition_variable m_answered;
  bool m_done = false;   // guarded by m_mutex
  LRESULT m_result = 0;  // guarded by m_mutex
};
