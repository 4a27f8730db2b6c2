#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "capture/capturedriver.h"
#include "eventually.h"

namespace capture_test {

/// One packet an adapter delivers.
struct ScriptedPacket {
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
  std::vector<uint8_t> bytes;
};

/// An adapter whose capture delivers a script of packets and then waits to be broken, and whose
/// driver statistics give a script of dropped counts.
class ScriptedAdapter {
 public:
  explicit ScriptedAdapter(std::string deviceName) : name(std::move(deviceName)) {}

  // The script; set before the capture starts.
  std::string name;
  std::string description;
  uint32_t address = 0xFFFFFFFF;
  bool refuseOpen = false;              ///< Open fails with the reason "scripted refusal"
  int loopErrors = 0;                   ///< the first loops end at once with -1
  std::vector<ScriptedPacket> packets;  ///< delivered in order, unless a generator is set
  /// Makes packet i on the capture thread; false when there are no more.
  std::function<bool(uint64_t i, ScriptedPacket& out)> generator;
  std::vector<uint32_t> dropCounts;  ///< the n-th statistics query gives entry n; the last repeats
  /// The capture holds before packet holdAt until Release (or a break).
  size_t holdAt = SIZE_MAX;
  void Release() { released = true; }

  // What happened.
  std::atomic<int> opened{0};
  std::atomic<int> closed{0};
  std::atomic<int> loops{0};
  std::atomic<bool> holding{false};  ///< the capture waits at holdAt
  std::atomic<bool> released{false};

  /// Waits until every scripted packet of the current capture went to the capture thread; false
  /// after the time-out.
  bool WaitUntilDrained(int timeoutMs = 10000);
  /// Called by the handle.
  void MarkDrained(bool drained);

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  bool m_drained = false;
};

/// A capture driver of scripted adapters, installed for its lifetime.
class ScriptedDriver final : public CaptureDriver {
 public:
  ScriptedDriver();
  ~ScriptedDriver() override;
  ScriptedDriver(const ScriptedDriver&) = delete;
  ScriptedDriver& operator=(const ScriptedDriver&) = delete;

  /// Adds an adapter to the list.
  ScriptedAdapter& Add(const std::string& name);
  bool failListing = false;
  std::vector<std::unique_ptr<ScriptedAdapter>> adapters;

  int ListAdapters(std::vector<CaptureAdapter>* out) override;
  std::unique_ptr<CaptureHandle> Open(const char* device, std::string* reason) override;

 private:
  CaptureDriver* m_previous;
};

/// A packet of `size` bytes whose first four bytes (little-endian) carry `sequence` and whose
/// other bytes are a pattern of it.
ScriptedPacket NumberedPacket(uint32_t seconds, uint32_t microseconds, uint32_t sequence, size_t size);
/// The sequence number of such a packet's bytes.
uint32_t SequenceOf(const uint8_t* bytes);

}  // namespace capture_test
