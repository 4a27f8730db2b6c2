#pragma once

#include <atomic>
#include <cstdint>

#include "Nucleus/pipeline.h"

/// What every pipeline node shares: the links to its neighbours, the running flag, the release
/// rule and the slots a node need not fill. A node derives from it (as its first base, so that the
/// slots of IDataProcessorNode stay where they are) and overrides ProcessMessage and whatever else
/// it does. It lives in a header so that every library that implements a node compiles its own
/// copy and exports none of it.
///
/// The defaults: no id (GetId gives 0 and writes nothing), QueryInterface knows no id, Release
/// deletes the node, Init accepts any session, a datagram a reassembly module injects (Reserved11)
/// is ended by the release rule, since both of its messages are handed over and would otherwise
/// leak, and the other four of the last five slots keep the interface's own defaults. Start and
/// Stop set and clear the running flag; Stop may come from another thread than the pipeline's (the
/// first node of a file pipeline is stopped by the controller's caller).
class CPipeLineNodeBase : public IDataProcessorNode {
 public:
  CPipeLineNodeBase(const CPipeLineNodeBase&) = delete;
  CPipeLineNodeBase& operator=(const CPipeLineNodeBase&) = delete;

  int GetId(uint64_t*, uint32_t*) override { return 0; }
  int QueryInterface(uint64_t, void** out, uint8_t* flag) override {
    if (out) *out = nullptr;
    if (flag) *flag = 0;
    return -1;
  }
  void Release() override { delete this; }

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
  void Start() override { m_running.store(true, std::memory_order_release); }
  void Stop() override { m_running.store(false, std::memory_order_release); }
  int Init(SessionInterface*, HWND) override { return 0; }
  int Reserved11(CJEXMessage* msg) override {
    if (msg) ReleasePipeLineMsg(msg);
    return 0;
  }

 protected:
  CPipeLineNodeBase() = default;
  virtual ~CPipeLineNodeBase() = default;

  /// True between Start and Stop.
  bool IsRunning() const { return m_running.load(std::memory_order_acquire); }
  /// The next node as SetNext gave it (whatever GetNext is made to answer); NULL for the last.
  IDataProcessorNode* Next() const { return m_next; }

  /// Hands msg to the next node and returns its result; the last node of a chain ends msg by the
  /// release rule and returns 0.
  int PassOn(CJEXMessage* msg) {
    if (m_next) return m_next->ProcessMessage(msg);
    ReleasePipeLineMsg(msg);
    return 0;
  }
  /// Ends msg by the release rule and returns -1: for a message the node does not take (it is not
  /// running, or the frame cannot be processed), so that the message is not lost with it.
  static int Refuse(CJEXMessage* msg) {
    ReleasePipeLineMsg(msg);
    return -1;
  }

 private:
  IDataProcessorNode* m_prev = nullptr;  // not owned: the controller owns the chain
  IDataProcessorNode* m_next = nullptr;  // not owned; NULL for the last node
  std::atomic<bool> m_running{false};    // written by Start and Stop, read by the node's own loop
};
