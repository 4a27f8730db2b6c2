#pragma once

// Shared pieces of the nodepack tests: the installed module's factories, session traces on disk,
// a node that records what reaches it, and a controller stand-in that records frame times.

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/pipelinenode.h"
#include "dissector/decres.h"
#include "platform/dynlib.h"
#include "recordstore/sessiontrcfile.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/protocols/decode_digest.h"
#include "testing/temp_dir.h"

namespace nodepack_test {

using Node = testing_support::Owned<IDataProcessorNode>;

/// A node made by the installed bin/libnodepack.so through the factory of its component id.
inline IDataProcessorNode* MakeNode(uint64_t id) {
  static void* library = dynlib::Open(std::string(TALVEX_TREE) + "/bin/libnodepack.so");
  if (!library) return nullptr;
  using Factory = IDataProcessorNode* (*)();
  auto factory = reinterpret_cast<Factory>(dynlib::FindExport(library, BuildCreateInstanceName(id)));
  return factory ? factory() : nullptr;
}

/// A frame record's bytes, from its header to its end.
inline std::vector<uint8_t> RecordBytes(const _SFrame& frame) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&frame);
  return {bytes, bytes + frame.RecordSize()};
}

/// A session with a trace of its own in a temporary folder: written in the run modes that fill a
/// session (live, replay, import), read otherwise.
class TraceSession {
 public:
  explicit TraceSession(_EJEX_RUN_MODE mode) {
    session.sessionDir = m_dir.path().string();
    session.msgMgr = CMsgMgr::instance();
    Open(mode);
  }
  ~TraceSession() {
    if (trace) trace->Delete();
  }
  /// Closes the trace and opens it again in mode (RUN_MODE_OPEN to read what was written).
  void Reopen(_EJEX_RUN_MODE mode) {
    trace->Close();
    trace->Delete();
    Open(mode);
  }
  /// Every frame of the trace as its record bytes.
  std::vector<std::vector<uint8_t>> Frames() {
    std::vector<std::vector<uint8_t>> frames;
    for (uint64_t n = 0; n < trace->GetTotalFrameNumber(); ++n) {
      _SFrame* frame = nullptr;
      if (trace->GetFrame(n, &frame) != 0) break;
      frames.push_back(RecordBytes(*frame));
    }
    return frames;
  }

  testing_support::FakeSession session;
  CSessionTrcFileIO* trace = nullptr;
  bool ok = false;  ///< the trace opened

 private:
  void Open(_EJEX_RUN_MODE mode) {
    session.runMode = mode;
    trace = CSessionTrcFileIO::CreateInstance(&session);
    ok = trace->Init() == 0;
    session.trcReader = trace;
    session.trcWriter = trace;
  }
  testing_support::TempDir m_dir;
};

/// What one message showed when it reached a FrameTap.
struct Seen {
  uint32_t kind;
  std::vector<uint8_t> record;  ///< the frame record (header and bytes)
  std::string digest;           ///< the decode result as text ("none" without one)
  uint32_t protocols;           ///< bit n set when protocol n is present in the decode result
  const _SFrame& Frame() const { return *reinterpret_cast<const _SFrame*>(record.data()); }
};

/// A node that records every frame message reaching it (with the digest of its decode result) and
/// each tick into a log of events, then passes the message on; a hook runs before each message.
class FrameTap final : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage* msg) override {
    if (!msg) return -1;
    if (onMessage) onMessage();
    auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    if (const _SFrame* frame = PipeLineMsgFrame(data)) {
      std::lock_guard guard(m_lock);
      m_seen.push_back({data->kind, RecordBytes(*frame),
                        testing_support::DecodeDigest(data->decodeRes, {frame->Data(), frame->dataLength}),
                        Protocols(data->decodeRes)});
      m_events.push_back("frame " + std::to_string(frame->frameNo));
    }
    if (!IsRunning()) return Refuse(msg);
    return PassOn(msg);
  }
  int OnTimeTick(const _STimeVal* now) override {
    Event("tick " + std::to_string(now ? now->tv_sec : -1));
    return 0;
  }
  void Event(std::string text) {
    std::lock_guard guard(m_lock);
    m_events.push_back(std::move(text));
  }
  std::vector<Seen> TakeSeen() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_seen, {});
  }
  std::vector<std::string> TakeEvents() {
    std::lock_guard guard(m_lock);
    return std::exchange(m_events, {});
  }
  size_t Count() {
    std::lock_guard guard(m_lock);
    return m_seen.size();
  }

  std::function<void()> onMessage;

 private:
  static uint32_t Protocols(const CDecRes* result) {
    uint32_t present = 0;
    for (uint32_t id = 0; result && id < 32; ++id)
      if (result->IsProtocolPresent(id)) present |= 1u << id;
    return present;
  }

  std::mutex m_lock;
  std::vector<Seen> m_seen;
  std::vector<std::string> m_events;
};

/// A controller stand-in for a head driven by hand: logs each frame time reported into a tap's
/// events ("time <seconds>").
class TimeLogController final : public IJexPipeLineController {
 public:
  explicit TimeLogController(FrameTap& tap) : m_tap(tap) {}
  int Start() override { return 0; }
  IDataProcessorNode* FindNode(uint64_t) override { return nullptr; }
  int Stop() override { return 0; }
  void Release() override {}
  int SetActivatedApps(std::list<_SSessionApp*>&) override { return 0; }
  int CreateAppNodes() override { return 0; }
  int OnFrameTime(const _SFrame* frame) override {
    m_tap.Event("time " + std::to_string(frame ? frame->seconds : 0));
    return 0;
  }

 private:
  FrameTap& m_tap;
};

/// Links nodes into a chain in order.
inline void Link(const std::vector<IDataProcessorNode*>& nodes) {
  for (size_t i = 0; i < nodes.size(); ++i) {
    nodes[i]->SetPrev(i == 0 ? nullptr : nodes[i - 1]);
    nodes[i]->SetNext(i + 1 == nodes.size() ? nullptr : nodes[i + 1]);
  }
}

/// A kind-0 message as the live loop makes it, around a frame message holding record.
struct LiveFrame {
  explicit LiveFrame(const std::vector<uint8_t>& record) {
    inner = CMsgMgr::instance()->AllocMsg(int(record.size()));
    std::memcpy(inner->DataPtr(), record.data(), record.size());
  }
  CJEXMessage* Wrapper() const {
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_LIVE, inner, nullptr, 0};
    return wrapper;
  }
  CJEXMessage* inner;  ///< the caller's reference
};

}  // namespace nodepack_test
