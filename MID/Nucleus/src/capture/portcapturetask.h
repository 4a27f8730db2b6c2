#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "Nucleus/jexthread.h"
#include "Nucleus/timediff.h"
#include "capture/capturedriver.h"

class CNICProbePort;

/// The capture thread of one adapter port. It opens the adapter, measures the port's bit and
/// packet rates over windows of three seconds or more of capture time and posts them to the
/// session window, notes the driver's dropped packets in the drop log, and, unless paused, hands
/// every packet as a live message to the capture manager.
///
/// Thread: its body runs the capture loop and touches the open adapter, the measuring window
/// and the port's name, ids and session (which do not change while it runs). The GUI thread
/// pauses and un-pauses it and stops it; the stop breaks the loop under the lock that the body
/// takes to close the adapter, and waits until the body has ended.
class CNICPortCapture_Task final : public CJEXThread, private PacketSink {
 public:
  /// A task for the port; not yet running, paused.
  explicit CNICPortCapture_Task(CNICProbePort& port);
  /// Stops the thread.
  ~CNICPortCapture_Task() override;

  /// Starts the thread; 0, or -1 when it cannot be started.
  int StartTask();
  /// Ends the capture loop and waits until the thread has closed the adapter and ended; returns
  /// at once when the adapter never opened. A second call does nothing.
  void StopTask();
  /// While paused, packets are measured but not delivered.
  void SetPaused(bool paused) { m_paused.store(paused, std::memory_order_release); }

  int run() override;

 private:
  void OnPacket(const CapturedPacket& header, const uint8_t* bytes) override;
  void PostStatistics(const CTimeDiff& elapsed);
  void NoteDrops();
  void DeliverPacket(const CapturedPacket& header, const uint8_t* bytes);

  CNICProbePort& m_port;
  std::mutex m_handleLock;                  // the stop's break against the body's close
  std::unique_ptr<CaptureHandle> m_handle;  // the open adapter; written only by the body, under the lock
  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_paused{true};
  // The measuring window; the body's own.
  uint64_t m_packets = 0;
  uint64_t m_bytes = 0;
  CTimeDiff m_windowStart;     // (0, 0) until the first packet
  uint32_t m_lastDropped = 0;  // the driver's dropped count at the last note
};
