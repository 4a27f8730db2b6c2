#pragma once

#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"

namespace testing_support {

/// What every node of a test chain shares: the links, the running flag and the release rule for
/// a message that goes no further. A node overrides ProcessMessage and calls PassOn.
class ChainNode : public IDataProcessorNode {
 public:
  int GetId(uint64_t*, uint32_t*) override { return 0; }
  int QueryInterface(uint64_t, void** out, uint8_t* flag) override {
    if (out) *out = nullptr;
    if (flag) *flag = 0;
    return -1;
  }
  /// Test nodes belong to their test; the chain never deletes them.
  void Release() override {}
  int SetPrev(IDataProcessorNode* prev) override {
    m_prev = prev;
    return 0;
  }
  int SetNext(IDataProcessorNode* next) override {
    m_next = next;
    return 0;
  }
  IDataProcessorNode* GetPrev() override { return m_prev; }
  IDataProcessorNode* GetNext() override { return m_next; }
  void Start() override { m_running = true; }
  void Stop() override { m_running = false; }
  int Init(SessionInterface*, HWND) override { return 0; }
  bool Running() const { return m_running; }

 protected:
  ~ChainNode() = default;
  /// Hands msg to the next node, or ends it by the release rule at the end of the chain.
  int PassOn(CJEXMessage* msg) {
    if (m_next) return m_next->ProcessMessage(msg);
    ReleasePipeLineMsg(msg);
    return 0;
  }

 private:
  IDataProcessorNode* m_prev = nullptr;
  IDataProcessorNode* m_next = nullptr;
  bool m_running = false;
};

}  // namespace testing_support
