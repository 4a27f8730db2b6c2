#include "capture/portcapturetask.h"

#include <sys/types.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>

#include "Nucleus/capturemanager.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "Nucleus/timevalue.h"
#include "Nucleus/winmessages.h"
#include "capture/nicprobeport.h"
#include "platform/byteorder.h"
#include "platform/statedir.h"

namespace {

/// The drop log in the state folder.
constexpr char DROP_LOG[] = "jex_drop.txt";
/// A measuring window is reported once its capture time passes this many whole seconds.
constexpr int32_t WINDOW_SECONDS = 2;
/// Pause after a capture loop error before the loop runs again.
constexpr auto LOOP_ERROR_PAUSE = std::chrono::milliseconds(5);

/// Writes the 14-byte capture record of a packet: port id, 0, seconds, microseconds, length.
void WriteCaptureRecord(uint8_t* at, uint8_t portId, const CapturedPacket& packet) {
  at[0] = portId;
  at[1] = 0;
  byteorder::WriteLE32(at + 2, packet.seconds);
  byteorder::WriteLE32(at + 6, packet.microseconds);
  byteorder::WriteLE32(at + 10, packet.capLen);
}

}  // namespace

CNICPortCapture_Task::CNICPortCapture_Task(CNICProbePort& port) : m_port(port) {}

CNICPortCapture_Task::~CNICPortCapture_Task() { StopTask(); }

int CNICPortCapture_Task::StartTask() { return activate(); }

void CNICPortCapture_Task::StopTask() {
  if (m_stop.exchange(true, std::memory_order_acq_rel)) return;
  // The flag is set first: a loop broken now, or one the body is about to enter, ends for good.
  {
    std::lock_guard lock(m_handleLock);
    if (m_handle) m_handle->BreakLoop();
  }
  join();
}

int CNICPortCapture_Task::run() {
  std::string reason;
  std::unique_ptr<CaptureHandle> handle = capture_driver::Active().Open(m_port.name, &reason);
  if (!handle) {
    // Typically missing rights: capturing needs CAP_NET_RAW and CAP_NET_ADMIN.
    std::fprintf(stderr, "Talvex: cannot capture on %s: %s\n", m_port.name, reason.c_str());
    return -1;
  }
  {
    std::lock_guard lock(m_handleLock);
    m_handle = std::move(handle);
  }
  // A stop that came before the handle was published finds the flag set here; one that comes
  // later breaks the loop.
  while (!m_stop.load(std::memory_order_acquire)) {
    if (m_handle->Loop(*this) == -1 && !m_stop.load(std::memory_order_acquire))
      std::this_thread::sleep_for(LOOP_ERROR_PAUSE);
  }
  {
    std::lock_guard lock(m_handleLock);
    m_handle.reset();
  }
  return 0;
}

void CNICPortCapture_Task::OnPacket(const CapturedPacket& header, const uint8_t* bytes) {
  const CTimeDiff now(int32_t(header.seconds),
                      int32_t(std::min<uint32_t>(header.microseconds, 999999) * 1000));
  if (m_windowStart == CTimeDiff()) m_windowStart = now;
  const CTimeDiff elapsed = now - m_windowStart;
  ++m_packets;
  m_bytes += header.capLen;
  if (elapsed.getSecs() > WINDOW_SECONDS) {
    PostStatistics(elapsed);
    m_packets = 0;
    m_bytes = 0;
    m_windowStart = now;
    NoteDrops();
  }
  if (!m_paused.load(std::memory_order_acquire)) DeliverPacket(header, bytes);
}

void CNICPortCapture_Task::PostStatistics(const CTimeDiff& elapsed) {
  const int64_t milliseconds = int64_t(elapsed.getSecs()) * 1000 + elapsed.getNanoSecs() / 1000000;
  const auto packetRate = int32_t(double(m_packets) * 1000.0 / double(milliseconds));
  const auto bitRate = float(double(m_bytes) * 8.0 / double(milliseconds) / 1000.0);
  HWND window = m_port.GetSession() ? m_port.GetSession()->GetHwnd() : nullptr;
  PostMessage(window, WM_PROBE_STATISTICS, ProbeStatisticsWParam(m_port.internalId, PROBE_STAT_BIT_RATE),
              LPARAM(std::bit_cast<uint32_t>(bitRate)));
  PostMessage(window, WM_PROBE_STATISTICS, ProbeStatisticsWParam(m_port.internalId, PROBE_STAT_PACKET_RATE),
              LPARAM(packetRate));
}

void CNICPortCapture_Task::NoteDrops() {
  uint32_t dropped = 0;
  if (!m_handle || m_handle->GetDroppedCount(&dropped) != 0 || dropped == m_lastDropped) return;
  _STimeVal now{};
  JexGetTimeOfDay(&now, nullptr);
  const time_t seconds = now.tv_sec;
  tm local{};
  localtime_r(&seconds, &local);
  char clock[16];
  std::strftime(clock, sizeof clock, "%H:%M:%S", &local);
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%s,%.6d", clock, int(now.tv_usec));
  char line[96];
  std::snprintf(line, sizeof line, "%s: %d packets dropped!\n", stamp, int(dropped - m_lastDropped));
  // A line that cannot be written is lost.
  (void)statedir::AppendToFile(DROP_LOG, line);
  m_lastDropped = dropped;
}

void CNICPortCapture_Task::DeliverPacket(const CapturedPacket& header, const uint8_t* bytes) {
  // The library never captures more than the snapshot length.
  if (header.capLen > uint32_t(CAPTURE_SNAPSHOT_LENGTH)) return;
  CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(int(header.capLen) + LIVE_MSG_EXTRA_BYTES);
  if (!msg) return;
  uint8_t* data = msg->DataPtr();
  // The record in front of the packet becomes the frame header; its copy behind the packet is
  // what the capture-file writer stores, and the length at offset 36 stays in both layouts.
  WriteCaptureRecord(data + LIVE_MSG_RECORD_OFFSET, m_port.id, header);
  std::memcpy(data + LIVE_MSG_PACKET_OFFSET, bytes, header.capLen);
  WriteCaptureRecord(data + LIVE_MSG_PACKET_OFFSET + header.capLen, m_port.id, header);
  msg->addRef();
  CCaptureManager::instance()->HandOver(msg);
}
