// libnodepack.so of the session tests: the live head and the decoder pass every message on, the
// replay head hands on each frame of its parent's trace as it is, then keeps reading the parent
// until it is stopped, so a replay stays running and a parent freed under it shows. Each node logs
// what it is asked into the plug-in doubles' log, and whether it was linked into a chain then.
#include <chrono>
#include <cstring>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/session.h"
#include "nodepack/replayparent.h"
#include "platform/export.h"
#include "recordstore/trcfile.h"
#include "testing/plugins/double_log.h"

using plugin_doubles::Record;

namespace {

const char* YesNo(bool yes) { return yes ? "yes" : "no"; }

// The live head and the decoder are both made from this class; they differ in the log name and the
// id given to the constructor. GetId writes instance 0 for either.
class PassingNode final : public CPipeLineNodeBase {
 public:
  PassingNode(const char* name, uint64_t id) : m_name(name), m_id(id) {}
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = m_id;
    *instance = 0;
    return 0;
  }
  int Init(SessionInterface* session, HWND) override {
    // GetPrev() is null until SetPrev has named a node, so "linked=yes" in the log means that the
    // chain was joined before Init was called.
    Record(m_name + " Init session=" + YesNo(session) + " linked=" + YesNo(GetPrev()));
    return 0;
  }
  int ProcessMessage(CJEXMessage* msg) override { return IsRunning() ? PassOn(msg) : Refuse(msg); }

 private:
  std::string m_name;
  uint64_t m_id;
};

class ReplayHead final : public CPipeLineNodeBase, public IReplayParent {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = component_id::REPLAY_HEAD;
    *instance = 0;
    return 0;
  }
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    *out = nullptr;
    *flag = 0;
    // The outputs are cleared first, so a refused caller holds null and not an old pointer. The
    // cast matters because the class has two bases: the IReplayParent part has its own address,
    // and a void* cannot adjust it later.
    if (id != component_id::REPLAY_PARENT) return -1;
    *out = static_cast<IReplayParent*>(this);
    return 0;
  }
  int Init(SessionInterface*, HWND) override {
    Record("nodepack.replay Init");
    return 0;
  }
  int SetPipeLineController(IJexPipeLineController* controller) override {
    Record(std::string("nodepack.replay SetPipeLineController ") + YesNo(controller));
    return 0;
  }
  int SetParentSession(SessionInterface* parent) override {
    Record(std::string("nodepack.replay SetParentSession ") + (parent ? "parent" : "none") +
           " next=" + YesNo(Next()));
    // The pointer is borrowed. ProcessMessage reads through it until the node is stopped, so the
    // parent has to live that long.
    m_parent = parent;
    return 0;
  }
  // A null message is the call to run the replay on the caller's thread; a real message is
  // refused, since a head has nothing before it.
  int ProcessMessage(CJEXMessage* msg) override {
    if (msg) return Refuse(msg);
    // Without a parent or a trace the count is 0, and the call goes straight to the waiting loop.
    CTrcFileReaderInterface* trace = m_parent ? m_parent->GetTrcFileReader() : nullptr;
    const uint64_t count = trace ? trace->GetTotalFrameNumber() : 0;
    for (uint64_t n = 0; n < count && IsRunning(); ++n) {
      _SFrame* frame = nullptr;
      // A frame that cannot be read ends the handing on but not the run: the node still waits
      // below for Stop.
      if (trace->GetFrame(n, &frame) != 0 || !frame) break;
      HandOn(*frame);
    }
    while (IsRunning()) {
      if (trace) trace->GetTotalFrameNumber();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return 0;
  }

 private:
  // The message carries a pointer into m_frame, not a copy of the bytes. The next call overwrites
  // them, so the nodes behind must be done with the frame when PassOn returns.
  void HandOn(const _SFrame& frame) {
    m_frame.assign(reinterpret_cast<const uint8_t*>(&frame),
                   reinterpret_cast<const uint8_t*>(&frame) + frame.RecordSize());
    auto* copy = reinterpret_cast<_SFrame*>(m_frame.data());
    copy->stackIndex = 0;
    CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    // Without a message this frame is skipped, and the loop goes on with the next one.
    if (!wrapper) return;
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, copy, nullptr, 0};
    PassOn(wrapper);
  }

  SessionInterface* m_parent = nullptr;
  std::vector<uint8_t> m_frame;  // the frame in hand
};

template <typename Node, typename... Args>
IDataProcessorNode* Make(const char* factory, Args... args) {
  // The call is logged before the failure switch is asked, so a factory told to fail still shows
  // in the log.
  Record(std::string("nodepack ") + factory);
  if (plugin_doubles::FactoryFails(factory)) return nullptr;
  return new (std::nothrow) Node(args...);
}

}  // namespace

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_2FB4B76EAD3F405D() {
  return Make<PassingNode>("CreateInstance_2FB4B76EAD3F405D", "nodepack.live", component_id::LIVE_HEAD);
}

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_8B9477371CED34F9() {
  return Make<PassingNode>("CreateInstance_8B9477371CED34F9", "nodepack.decoder", component_id::LIVE_SECOND);
}

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_5141B3C32AEA4FBA() {
  return Make<ReplayHead>("CreateInstance_5141B3C32AEA4FBA");
}
