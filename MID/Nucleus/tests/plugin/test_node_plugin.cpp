// A pipeline node plug-in for the loader tests: exports the factory of one component id.
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "platform/export.h"

namespace {

constexpr uint64_t kTestNodeId = 0x0123456789ABCDEFull;

class TestNode final : public IDataProcessorNode {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override {
    *id = kTestNodeId;
    *instance = 3;
    return 0;
  }
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override {
    *out = nullptr;
    *flag = 0;
    if (id != kTestNodeId) return -1;
    *out = this;
    return 0;
  }
  void Release() override { delete this; }
  int ProcessMessage(CJEXMessage* msg) override {
    if (!running_) return -1;
    if (next_) return next_->ProcessMessage(msg);
    ReleasePipeLineMsg(msg);
    return 0;
  }
  int SetPrev(IDataProcessorNode* prev) override {
    prev_ = prev;
    return 0;
  }
  int SetNext(IDataProcessorNode* next) override {
    next_ = next;
    return 0;
  }
  IDataProcessorNode* GetPrev() override { return prev_; }
  IDataProcessorNode* GetNext() override { return next_; }
  void Start() override { running_ = true; }
  void Stop() override { running_ = false; }
  int Init(SessionInterface*, HWND) override { return 0; }

 private:
  ~TestNode() = default;
  IDataProcessorNode* prev_ = nullptr;
  IDataProcessorNode* next_ = nullptr;
  bool running_ = false;
};

}  // namespace

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_0123456789ABCDEF() { return new TestNode; }
