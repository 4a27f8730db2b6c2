// libmetrics.so of the tests: a KPI store that loads nothing but the names of an application's
// instances, and a KPI node that hands every message on. Both log every call.
#include <new>
#include <string>

#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/timevalue.h"
#include "metrics/kpiio.h"
#include "metrics/kpiprocessornode.h"
#include "platform/export.h"
#include "testing/plugins/double_log.h"

using plugin_doubles::Record;

namespace {

constexpr uint64_t kAllOnes = ~uint64_t(0);

class KpiStoreDouble final : public IKpiIO {
 public:
  int Start() override {
    Record("metrics.store Start");
    return 0;
  }
  int Stop() override {
    Record("metrics.store Stop");
    return 0;
  }
  void Release() override {
    Record("metrics.store Release");
    // Deletes the object itself, so neither the store nor the list handed out by GetKpiGroups may
    // be used afterwards. The destructor is private, which leaves this as the way for callers to
    // end a store.
    delete this;
  }
  void Reset() override {
    Record("metrics.store Reset");
    m_groups.clear();
  }
  int ReadKpiRecord(std::string item, uint64_t record,
                    std::map<std::string, CAppRecordColumn*>*& out) override {
    Record("metrics.store ReadKpiRecord " + item + " " + std::to_string(record));
    // The output is cleared before the failure is returned, so a caller that ignores the -1 sees
    // null and not an old pointer. The other record readers of this class do the same.
    out = nullptr;
    return -1;
  }
  int GetKpiGroups(std::list<CKpiGroup*>*& out) override {
    // Hands out the store's own list, not a copy: the caller must not delete it. This call leaves
    // no line in the log, and neither do the count, scheme and item lookups.
    out = &m_groups;
    return 0;
  }
  IKpiGuiSchemeConfig* GetGuiSchemeConfig() override { return nullptr; }
  // Logs the application and its instances; -1 when one of them is asked to fail.
  int LoadKpiConfigs(int flag, SessionInterface* session, _SSessionApp* app) override {
    // For flag 1, a session and an application "A" with instances "x" and "y", the finished line
    // ends in "LoadKpiConfigs 1 session A x y".
    std::string line = "metrics.store LoadKpiConfigs " + std::to_string(flag) +
                       (session ? " session " : " none ") +
                       (app ? app->uniqueAppName : std::string("(null)"));
    int result = app ? 0 : -1;
    if (app) {
      for (const auto& [name, instance] : app->instances) {
        line += " " + name;
        // The loop goes on after a failing instance, so the log names every instance even when the
        // result is already -1.
        if (plugin_doubles::InstanceFails(name)) result = -1;
      }
    }
    Record(line);
    return result;
  }
  int ReadDimRecord(std::string table, uint64_t record,
                    std::map<std::string, CAppRecordColumn*>*& out) override {
    Record("metrics.store ReadDimRecord " + table + " " + std::to_string(record));
    out = nullptr;
    return -1;
  }
  // The name plays no part: both counts answer with all 64 bits set, not with 0.
  uint64_t GetDimRecordCount(std::string) override { return kAllOnes; }
  uint64_t GetKpiRecordCount(std::string) override { return kAllOnes; }
  int ReadDimValueRecords(std::string item, CMeasValue*, std::vector<CAppRecordColumn*>*, uint64_t,
                          std::map<std::string, CAppRecordColumn*>*& out) override {
    Record("metrics.store ReadDimValueRecords " + item);
    out = nullptr;
    return -1;
  }
  int ReadDimValueRecord(std::string item, CMeasValue*, std::string key, uint64_t,
                         std::map<std::string, CAppRecordColumn*>*& out) override {
    Record("metrics.store ReadDimValueRecord " + item + " " + key);
    out = nullptr;
    return -1;
  }
  CKpiItem* FindKpiItem(std::string) override { return nullptr; }

 private:
  ~KpiStoreDouble() = default;
  std::list<CKpiGroup*> m_groups;  // always empty
};

class KpiNodeDouble final : public CPipeLineNodeBase, public IKpiProcessorNode {
 public:
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    // The base runs first and its result is dropped. For ids other than KPI_NODE the outputs stay
    // as the base left them, and the call still returns -1.
    CPipeLineNodeBase::QueryInterface(id, out, flag);
    // The cast below matters because the class has two bases and the output is untyped: the caller
    // needs the address of the IKpiProcessorNode part, which need not equal this.
    if (id != component_id::KPI_NODE) return -1;
    *out = static_cast<IKpiProcessorNode*>(this);
    return 0;
  }
  void Release() override {
    // Recorded before the base is called, so the line does not depend on what the base does with
    // the object.
    Record("metrics.node Release");
    CPipeLineNodeBase::Release();
  }
  int Init(SessionInterface* session, HWND) override {
    Record(std::string("metrics.node Init ") + (session ? "session" : "none"));
    return 0;
  }
  void Start() override {
    Record("metrics.node Start");
    CPipeLineNodeBase::Start();
  }
  void Stop() override {
    Record("metrics.node Stop");
    CPipeLineNodeBase::Stop();
  }
  int ProcessMessage(CJEXMessage* msg) override {
    // The message is described before PassOn, while this node still holds it.
    Record("metrics.node ProcessMessage " + plugin_doubles::DescribeMessage(msg));
    PassOn(msg);
    return 0;
  }
  int OnTimeTick(const _STimeVal* now) override {
    // The two numbers are joined without padding: 5 seconds and 20 microseconds give "5.20", which
    // is not a decimal fraction. A null time gives "-".
    Record("metrics.node OnTimeTick " +
           (now ? std::to_string(now->tv_sec) + "." + std::to_string(now->tv_usec) : std::string("-")));
    return 0;
  }
  int SetKpiIO(IKpiIO* store) override {
    // Only the presence of a store is logged. The pointer is not kept, so this node makes no calls
    // on the store.
    Record(std::string("metrics.node SetKpiIO ") + (store ? "store" : "none"));
    return 0;
  }
};

}  // namespace

extern "C" TALVEX_EXPORT IKpiIO* CreateInstance_7A22ABD5499543F5() {
  // Recorded before the failure switch is asked, so a refused request shows in the log too. A null
  // result means either a requested failure or no memory.
  Record("metrics CreateInstance_7A22ABD5499543F5");
  if (plugin_doubles::FactoryFails("CreateInstance_7A22ABD5499543F5")) return nullptr;
  return new (std::nothrow) KpiStoreDouble;
}

// Returns the node as an IDataProcessorNode; a caller gets at SetKpiIO by asking QueryInterface
// for KPI_NODE.
extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_241475B0D7F64C13() {
  Record("metrics CreateInstance_241475B0D7F64C13");
  if (plugin_doubles::FactoryFails("CreateInstance_241475B0D7F64C13")) return nullptr;
  return new (std::nothrow) KpiNodeDouble;
}
