#pragma once

#include <memory>

#include "Nucleus/probe.h"

class CNICPortCapture_Task;

/// A probe port that is a network adapter, with its capture thread. The port owns the thread
/// object and destroys it only after the thread has ended.
class CNICProbePort final : public SProbePort {
 public:
  /// An unselected adapter port decoding with the default stack; no thread yet.
  CNICProbePort();
  /// Stops and destroys the capture thread.
  ~CNICProbePort() override;
  CNICProbePort(const CNICProbePort&) = delete;
  CNICProbePort& operator=(const CNICProbePort&) = delete;

  /// The session whose window gets the statistics; set before the capture starts.
  void SetSession(SessionInterface* session) { m_session = session; }
  SessionInterface* GetSession() const { return m_session; }

  /// Starts a new capture thread, paused, after ending and destroying any earlier one; 0, or -1
  /// when the thread cannot be started.
  int StartCapture();
  /// Ends the capture thread (it stays until the port is destroyed or captures again).
  void StopCapture();
  /// Lets the capture thread deliver frames, or stops it delivering.
  void SetPaused(bool paused);

 private:
  std::unique_ptr<CNICPortCapture_Task> m_task;
  SessionInterface* m_session = nullptr;  // not owned
};
