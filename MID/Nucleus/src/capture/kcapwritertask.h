#pragma once

#include <atomic>

#include "Nucleus/jexthread.h"

class CCaptureManager;

/// The capture-file writer thread: appends the capture record and packet of every live message
/// queued to it to the capture files, through its capture manager, and releases the message.
///
/// Thread: its body is the only consumer of its queue and the only caller of the manager's
/// WriteFrame; the capture threads queue to it under the manager's hand-over lock; the session's
/// thread stops it.
class CKCapFileWriter_Task final : public CJEXThread {
 public:
  explicit CKCapFileWriter_Task(CCaptureManager& manager);
  /// Stops the thread.
  ~CKCapFileWriter_Task() override;

  /// Starts the thread; 0, or -1 when it cannot be started.
  int StartTask();
  /// Ends the body once it has written every message queued before the call, and waits for it.
  /// The caller makes sure nothing is queued any more.
  void StopTask();
  /// True when a record could not be written.
  bool WriteFailed() const { return m_writeFailed.load(std::memory_order_acquire); }

  int run() override;

 private:
  void Write(CJEXMessage* msg);

  CCaptureManager& m_manager;
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_writeFailed{false};
};
