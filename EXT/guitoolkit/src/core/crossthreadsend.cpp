/*
 * Hands one result from an answering thread to the waiting one; the first answer counts and later
 * ones are dropped.
 */
#include "guitoolkit/crossthreadsend.h"

void CrossThreadSend::Answer(LRESULT result) {
  std::lock_guard lock(m_mutex);
  if (m_done) return;
  m_done = true;
  m_result = result;
  m_answered.notify_all();
}

LRESULT CrossThreadSend::Wait() {
  std::unique_lock lock(m_mutex);
  m_answered.wait(lock, [this] { return m_done; });
  return m_result;
}
