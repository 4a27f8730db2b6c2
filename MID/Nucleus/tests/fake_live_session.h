#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/frame.h"
#include "Nucleus/jexthread.h"
#include "Nucleus/message.h"
#include "platform/byteorder.h"
#include "testing/fake_session.h"

namespace capture_test {

/// A frame as the live pipeline of a FakeLiveSession received it.
struct DeliveredFrame {
  uint64_t frameNo;
  uint16_t portId;
  uint32_t seconds;
  uint32_t microseconds;
  uint16_t stackIndex;
  uint16_t kind;
  std::vector<uint8_t> bytes;
};

/// A live session as the capture sees it: its delivery numbers each frame with a plain counter,
/// rewrites the header as the session does (leaving the captured length and the packet alone)
/// and queues the message to a pipeline thread of its own, which keeps a copy and releases it.
/// Stacks registered with AddStk are kept in the port-to-stack map that the delivery reads, so
/// a registration racing a delivering port shows under tsan.
class FakeLiveSession final : public testing_support::FakeSession, public ILiveFrameDelivery {
 public:
  FakeLiveSession() {
    runMode = RUN_MODE_REALTIME;
    m_pipeline.activate();
  }
  ~FakeLiveSession() override { m_pipeline.StopAndJoin(); }

  int DeliverLiveFrame(CJEXMessage* msg) override {
    uint8_t* data = msg->DataPtr();
    uint8_t record[14];
    std::memcpy(record, data + LIVE_MSG_RECORD_OFFSET, sizeof record);
    const auto stack = stkIdMap.find(record[0]);
    if (stkIdMap.size() < stacksBeforeDelivery) deliveredEarly = true;
    byteorder::WriteLE32(data + 0, byteorder::ReadLE32(record + 10) + 6);
    byteorder::WriteLE16(data + 4, record[0]);
    byteorder::WriteLE64(data + 6, m_nextFrame++);
    std::memcpy(data + 14, record + 2, 8);
    byteorder::WriteLE16(data + 22, stack == stkIdMap.end() ? 0 : uint16_t(stack->second));
    std::memset(data + 24, 0, 10);
    byteorder::WriteLE16(data + 34, FRAME_KIND_PACKET);
    return m_pipeline.putq(msg);
  }

  int AddStk(unsigned long portId, const std::string& name) override {
    // Time for a port started too early to deliver before the next stack is registered.
    if (!addedStacks.empty()) std::this_thread::sleep_for(addStkPause);
    addedStacks.emplace_back(portId, name);
    stkIdMap[portId] = int(addedStacks.size()) - 1;
    return 0;
  }

  /// Waits until the pipeline holds at least n frames; false after the time-out.
  bool WaitForFrames(size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(m_pipeline.lock);
    return m_pipeline.changed.wait_for(lock, timeout, [&] { return m_pipeline.frames.size() >= n; });
  }
  /// Ends the pipeline thread once it has taken every frame queued to it.
  void StopPipeline() { m_pipeline.StopAndJoin(); }
  /// A copy of the frames so far, in pipeline order.
  std::vector<DeliveredFrame> Frames() {
    std::lock_guard lock(m_pipeline.lock);
    return m_pipeline.frames;
  }

  std::vector<std::pair<unsigned long, std::string>> addedStacks;  ///< AddStk calls in order
  /// Stacks that must be registered before any frame is delivered; deliveredEarly tells when a
  /// frame came before them.
  size_t stacksBeforeDelivery = 0;
  std::atomic<bool> deliveredEarly{false};
  /// How long AddStk waits before it registers a stack after the first.
  std::chrono::milliseconds addStkPause{0};

 private:
  class Pipeline final : public CJEXThread {
   public:
    int run() override {
      CJEXMessage* msg = nullptr;
      while (!m_stop.load()) {
        if (getq(msg) == 0) Take(msg);
      }
      while (getq(msg) == 0) Take(msg);
      return 0;
    }
    void StopAndJoin() {
      m_stop = true;
      join();
    }
    std::mutex lock;
    std::condition_variable changed;
    std::vector<DeliveredFrame> frames;  // guarded by lock

   private:
    void Take(CJEXMessage* msg) {
      const auto* f = reinterpret_cast<const _SFrame*>(msg->DataPtr());
      const uint8_t* p = msg->DataPtr();
      DeliveredFrame frame{byteorder::ReadLE64(p + 6),
                           byteorder::ReadLE16(p + 4),
                           byteorder::ReadLE32(p + 14),
                           byteorder::ReadLE32(p + 18),
                           byteorder::ReadLE16(p + 22),
                           byteorder::ReadLE16(p + 34),
                           std::vector<uint8_t>(f->Data(), f->Data() + byteorder::ReadLE32(p + 36))};
      msg->release();
      std::lock_guard guard(lock);
      frames.push_back(std::move(frame));
      changed.notify_all();
    }
    std::atomic<bool> m_stop{false};
  };

  uint64_t m_nextFrame = 0;  // plain: the capture manager's hand-over lock serialises deliveries
  Pipeline m_pipeline;
};

}  // namespace capture_test
