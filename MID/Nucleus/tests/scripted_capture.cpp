/*
 * Stands in for the capture driver so that tests decide which packets, loop errors, refusals and
 * dropped counts a capture meets. A ScriptedDriver installs itself on construction, lists its
 * adapters and opens a ScriptedHandle on one by name. The handle's Loop plays the adapter's script
 * into the sink, then stays in the call until BreakLoop. The handle keeps a reference to its
 * adapter and reports back through its counters and drained flag, so the adapter must outlive it.
 */
#include "scripted_capture.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace capture_test {

namespace {

class ScriptedHandle final : public CaptureHandle {
 public:
  explicit ScriptedHandle(ScriptedAdapter& adapter) : m_adapter(adapter) {
    ++m_adapter.opened;
    m_adapter.MarkDrained(false);
  }
  ~ScriptedHandle() override { ++m_adapter.closed; }

  int Loop(PacketSink& sink) override {
    ++m_adapter.loops;
    // The count is per handle: with loopErrors 2 the first two calls fail without touching the
    // script, and the third plays it from packet 0.
    if (m_errorsLeft > 0) {
      --m_errorsLeft;
      return -1;
    }
    ScriptedPacket generated;
    for (;;) {
      // A break keeps m_next, so another Loop on this handle goes on with the first undelivered
      // packet.
      if (TakeBreak()) return -2;
      if (m_next == m_adapter.holdAt && !Hold()) return -2;
      const ScriptedPacket* packet = nullptr;
      if (m_adapter.generator) {
        if (!m_adapter.generator(m_next, generated)) break;
        packet = &generated;
      } else {
        if (m_next >= m_adapter.packets.size()) break;
        packet = &m_adapter.packets[m_next];
      }
      ++m_next;
      const CapturedPacket header{packet->seconds, packet->microseconds, uint32_t(packet->bytes.size())};
      sink.OnPacket(header, packet->bytes.data());
    }
    // Set only after the last OnPacket has returned, so a test woken by it knows the sink was
    // handed everything.
    m_adapter.MarkDrained(true);
    std::unique_lock lock(m_lock);
    m_wake.wait(lock, [this] { return m_broken; });
    m_broken = false;
    return -2;
  }

  void BreakLoop() override {
    std::lock_guard lock(m_lock);
    m_broken = true;
    m_wake.notify_all();
  }

  int GetDroppedCount(uint32_t* dropped) override {
    // Counts {5, 9} answer 5, 9, 9; an empty list answers 0 before size() - 1 could wrap.
    const auto& counts = m_adapter.dropCounts;
    *dropped = counts.empty() ? 0 : counts[std::min(m_queries, counts.size() - 1)];
    ++m_queries;
    return 0;
  }

 private:
  // Waits for the release; false when broken meanwhile.
  bool Hold() {
    m_adapter.holding = true;
    // Polls because Release only sets an atomic flag and signals no condition variable.
    while (!m_adapter.released) {
      if (TakeBreak()) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    m_adapter.holding = false;
    return true;
  }

  // Reads and clears under one lock, so a request ends one Loop only, even when it came before
  // that Loop began.
  bool TakeBreak() {
    std::lock_guard lock(m_lock);
    const bool broken = m_broken;
    m_broken = false;
    return broken;
  }

  ScriptedAdapter& m_adapter;
  int m_errorsLeft = m_adapter.loopErrors;
  uint64_t m_next = 0;   // next packet of the script; the capture thread's own
  size_t m_queries = 0;  // statistics queries so far; the capture thread's own
  std::mutex m_lock;
  std::condition_variable m_wake;
  bool m_broken = false;  // guarded by m_lock
};

}  // namespace

bool ScriptedAdapter::WaitUntilDrained(int timeoutMs) {
  std::unique_lock lock(m_lock);
  return m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return m_drained; });
}

void ScriptedAdapter::MarkDrained(bool drained) {
  std::lock_guard lock(m_lock);
  m_drained = drained;
  m_changed.notify_all();
}

ScriptedDriver::ScriptedDriver() : m_previous(capture_driver::UseForTesting(this)) {}

ScriptedDriver::~ScriptedDriver() { capture_driver::UseForTesting(m_previous); }

ScriptedAdapter& ScriptedDriver::Add(const std::string& name) {
  // Held by pointer, so references returned earlier stay valid when the vector grows.
  adapters.push_back(std::make_unique<ScriptedAdapter>(name));
  return *adapters.back();
}

int ScriptedDriver::ListAdapters(std::vector<CaptureAdapter>* out) {
  if (failListing) return -1;
  out->clear();
  // A new listing starts a new capture: what drained before counts no more.
  for (const auto& a : adapters) {
    a->MarkDrained(false);
    out->push_back({a->name, a->description, a->address});
  }
  return 0;
}

std::unique_ptr<CaptureHandle> ScriptedDriver::Open(const char* device, std::string* reason) {
  for (const auto& a : adapters) {
    if (a->name != device) continue;
    if (a->refuseOpen) break;
    return std::make_unique<ScriptedHandle>(*a);
  }
  *reason = "scripted refusal";
  return nullptr;
}

ScriptedPacket NumberedPacket(uint32_t seconds, uint32_t microseconds, uint32_t sequence, size_t size) {
  // Sizes below 4 are raised to 4 to fit the sequence. Sequence 7 with size 6 gives 7, 0, 0, 0,
  // 11, 12.
  ScriptedPacket packet{seconds, microseconds, std::vector<uint8_t>(std::max<size_t>(size, 4))};
  for (size_t i = 4; i < packet.bytes.size(); ++i) packet.bytes[i] = uint8_t(sequence + i);
  std::memcpy(packet.bytes.data(), &sequence, 4);
  return packet;
}

uint32_t SequenceOf(const uint8_t* bytes) {
  uint32_t sequence;
  std::memcpy(&sequence, bytes, 4);
  return sequence;
}

}  // namespace capture_test
