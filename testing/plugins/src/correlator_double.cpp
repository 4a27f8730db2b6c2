// libcorrelator.so of the tests: a call record store that keeps nothing and a call node that
// hands every message on with the store in its fourth word. Both log every call.
#include <list>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/timevalue.h"
#include "correlator/callio.h"
#include "correlator/callprocessornode.h"
#include "platform/export.h"
#include "testing/plugins/double_log.h"

using plugin_doubles::Record;

namespace {

// Answers as an empty store would: counts are 0, calls are null and columns are hidden. The
// lookups with an out parameter set it to null and return -1, so they need a valid out pointer.
// Made by CreateInstance_9F22AAF5599843F5 and ended by Release.
class CallStoreDouble final : public ICallIO {
 public:
  int Init(int version, SessionInterface* session) override {
    Record("correlator.store Init version=" + std::to_string(version) + (session ? " session" : " none"));
    return 0;
  }
  uint64_t GetCallCount(std::string name) override {
    Record("correlator.store GetCallCount " + name);
    return 0;
  }
  ICall* GetCall(std::string name, uint32_t index) override {
    Record("correlator.store GetCall " + name + " " + std::to_string(index));
    return nullptr;
  }
  int WriteCall(std::string name, ICall*, int flag) override {
    Record("correlator.store WriteCall " + name + " " + std::to_string(flag));
    return -1;
  }
  int Start() override {
    Record("correlator.store Start");
    return 0;
  }
  int Stop() override {
    Record("correlator.store Stop");
    return 0;
  }
  // The destructor is private, so an instance ends only here; the pointer is dead once this
  // returns.
  void Release() override {
    Record("correlator.store Release");
    delete this;
  }
  int GetCallTraceInstance(std::string name, _SCallTraceInstance** out) override {
    Record("correlator.store GetCallTraceInstance " + name);
    *out = nullptr;
    return -1;
  }
  int GetUplinkDefs(std::string name, std::deque<CCallUplinkInfo*>** out) override {
    Record("correlator.store GetUplinkDefs " + name);
    *out = nullptr;
    return -1;
  }
  int GetNetworkElements(std::string name, std::map<std::string, CNetworkElement*>** out) override {
    Record("correlator.store GetNetworkElements " + name);
    *out = nullptr;
    return -1;
  }
  int GetActiveCallCount(std::string name) override {
    Record("correlator.store GetActiveCallCount " + name);
    return 0;
  }
  void Reset() override { Record("correlator.store Reset"); }
  bool IsColumnVisible(std::string name, std::string column) override {
    Record("correlator.store IsColumnVisible " + name + " " + column);
    return false;
  }
  ICall* GetHandedOverCall(const std::string& name) override {
    Record("correlator.store GetHandedOverCall " + name);
    return nullptr;
  }
  ICall* GetCallByInternalId(std::string name, uint32_t id) override {
    Record("correlator.store GetCallByInternalId " + name + " " + std::to_string(id));
    return nullptr;
  }

 private:
  ~CallStoreDouble() = default;
};

// Stands for a loaded call-trace instance; the kernel only hands it back.
struct EngineDouble {
  std::string name;
};

// A pipeline node that also offers the call interface, which callers get from QueryInterface.
// Engines come from LoadCallTraceInstance, which owns them in m_loaded, and are then attached with
// AddChildNode, which only lists them.
class CallNodeDouble final : public CPipeLineNodeBase, public ICallProcessorNode {
 public:
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    CPipeLineNodeBase::QueryInterface(id, out, flag);
    // The base class has filled in out and flag by now; for this id its answer in out is replaced.
    // The cast is needed because the object has two bases, and the address of the
    // ICallProcessorNode part can differ from that of the node.
    if (id != component_id::CALL_NODE) return -1;
    *out = static_cast<ICallProcessorNode*>(this);
    return 0;
  }
  void Release() override {
    Record("correlator.node Release");
    CPipeLineNodeBase::Release();
  }
  int Init(SessionInterface* session, HWND) override {
    Record(std::string("correlator.node Init ") + (session ? "session" : "none"));
    return 0;
  }
  void Start() override {
    Record("correlator.node Start");
    CPipeLineNodeBase::Start();
  }
  void Stop() override {
    Record("correlator.node Stop");
    CPipeLineNodeBase::Stop();
  }
  int ProcessMessage(CJEXMessage* msg) override {
    // Logged before the fourth word is written, so the line shows the message as it arrived.
    Record("correlator.node ProcessMessage " + plugin_doubles::DescribeMessage(msg));
    // As the last node it leaves the fourth word alone. The write has to come before PassOn, which
    // may end the message. Without a store the word becomes 0.
    if (Next())
      reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr())->fourth = reinterpret_cast<uintptr_t>(m_store);
    PassOn(msg);
    return 0;
  }
  int OnTimeTick(const _STimeVal* now) override {
    Record("correlator.node OnTimeTick " +
           (now ? std::to_string(now->tv_sec) + "." + std::to_string(now->tv_usec) : std::string("-")));
    return 0;
  }

  // A repeated engine is refused with -1 and leaves no line in the log. The pointer must come from
  // LoadCallTraceInstance, since it is cast back to EngineDouble to read its name.
  int AddChildNode(ICCE* engine) override {
    for (ICCE* e : m_engines)
      if (e == engine) return -1;
    m_engines.push_back(engine);
    Record("correlator.node AddChildNode " + reinterpret_cast<EngineDouble*>(engine)->name);
    return 0;
  }
  int SetCallIO(ICallIO* store) override {
    Record(std::string("correlator.node SetCallIO ") + (store ? "store" : "none"));
    m_store = store;
    return 0;
  }
  ICCE* LoadCallTraceInstance(const std::string& name) override {
    Record("correlator.node LoadCallTraceInstance " + name);
    // A name loads once per node: a second request for it gives null, just as a requested failure
    // does. Both attempts are in the log.
    if (plugin_doubles::InstanceFails(name) || m_loaded.count(name)) return nullptr;
    auto& engine = m_loaded[name];
    engine = std::make_unique<EngineDouble>(EngineDouble{name});
    return reinterpret_cast<ICCE*>(engine.get());
  }
  // Hands out the node's own list, so the pointer follows later AddChildNode calls and is valid
  // only as long as the node.
  std::list<ICCE*>* GetChildNodes() override { return &m_engines; }

 private:
  ICallIO* m_store = nullptr;  // the session's; not owned
  std::list<ICCE*> m_engines;
  // The engines sit behind unique_ptr and stay here until the node goes, which keeps the pointers
  // in m_engines valid.
  std::map<std::string, std::unique_ptr<EngineDouble>> m_loaded;
};

}  // namespace

// The C linkage keeps the export name unmangled, so it can be looked up by this exact string. The
// call is logged even when it is told to fail, and running out of memory gives null as well.
extern "C" TALVEX_EXPORT ICallIO* CreateInstance_9F22AAF5599843F5() {
  Record("correlator CreateInstance_9F22AAF5599843F5");
  if (plugin_doubles::FactoryFails("CreateInstance_9F22AAF5599843F5")) return nullptr;
  return new (std::nothrow) CallStoreDouble;
}

// Returns the pipeline side of the node; the call interface is reached from it through
// QueryInterface with CALL_NODE.
extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_161475A9E7E64C11() {
  Record("correlator CreateInstance_161475A9E7E64C11");
  if (plugin_doubles::FactoryFails("CreateInstance_161475A9E7E64C11")) return nullptr;
  return new (std::nothrow) CallNodeDouble;
}
