// A reassembly module for the tests, built in several variants chosen by REASM_DOUBLE_MODE:
// 0 no factory export, 1 a factory that returns NULL, 2 objects whose Init fails, 3 objects
// whose Init succeeds, 4 an object from the first factory call only (NULL afterwards).
#include "reasm_double.h"

#include "dissector/reassemble.h"
#include "platform/export.h"

namespace {

ReasmDoubleStats g_stats;

class ReasmDouble final : public IDecReassemble {
 public:
  int GetId(uint64_t*, uint32_t*) override { return -1; }
  int QueryInterface(uint64_t, void** out, uint8_t* flag) override {
    if (out) *out = nullptr;
    if (flag) *flag = 0;
    return -1;
  }
  void Release() override {
    ++g_stats.released;
    delete this;
  }
  int Init(CStk* stack, CProtocol* parent) override {
    ++g_stats.initCalls;
    g_stats.lastStack = stack;
    g_stats.lastParent = parent;
    return REASM_DOUBLE_MODE == 2 ? -1 : 0;
  }
  int Decode(CDecCtxt*) override { return 0; }
  uint64_t GetReservedValue() override { return 0; }
  const char* GetReassembleName() override { return "Test reassembly"; }
  const char* GetReassembleShortName() override { return "test"; }
  int tickCallback(const _STimeVal&) override { return 0; }
};

}  // namespace

extern "C" TALVEX_EXPORT ReasmDoubleStats* ReasmDoubleStatsOf() { return &g_stats; }

#if REASM_DOUBLE_MODE != 0
extern "C" TALVEX_EXPORT IDecReassemble* CreateInstance() {
  ++g_stats.factoryCalls;
  if (REASM_DOUBLE_MODE == 1) return nullptr;
  if (REASM_DOUBLE_MODE == 4 && g_stats.factoryCalls.load() > 1) return nullptr;
  ++g_stats.created;
  return new ReasmDouble();
}
#endif
