// A pipeline node plug-in for the loader tests: exports the factory of one component id and
// writes only what it does beside the node base.
#include <new>

#include "Nucleus/pipelinenode.h"
#include "platform/export.h"

namespace {

constexpr uint64_t kTestNodeId = 0x0123456789ABCDEFull;

class TestNode final : public CPipeLineNodeBase {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = kTestNodeId;
    *instance = 3;
    return 0;
  }
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    CPipeLineNodeBase::QueryInterface(id, out, flag);
    if (id != kTestNodeId) return -1;
    *out = this;
    return 0;
  }
  int ProcessMessage(CJEXMessage* msg) override { return IsRunning() ? PassOn(msg) : Refuse(msg); }
};

}  // namespace

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_0123456789ABCDEF() {
  return new (std::nothrow) TestNode;
}
