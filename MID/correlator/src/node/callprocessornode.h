#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Nucleus/pipelinenode.h"
#include "correlator/callprocessornode.h"
#include "platform/export.h"

class CCall;
class CCCE;
class CDirManager;
class ICCE;
class ICallIO;

/// The pipeline node of the call-trace application: runs one correlation engine per call-trace
/// instance on every message and tick, hands the calls they end to the next node and then to
/// the call store, and force-closes the open calls when the run stops. It owns neither its
/// engines (the call store frees them) nor the ended calls (the store's writer releases them).
class TALVEX_EXPORT CCallProcessorNode final : public CPipeLineNodeBase, public ICallProcessorNode {
 public:
  CCallProcessorNode() = default;

  // IDataProcessorNode
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  int ProcessMessage(CJEXMessage* msg) override;
  IDataProcessorNode* GetPrev() override { return nullptr; }
  IDataProcessorNode* GetNext() override { return nullptr; }
  void Start() override {}
  void Stop() override;
  int Init(SessionInterface* session, HWND) override {
    m_session = session;
    return 0;
  }
  int OnTimeTick(const _STimeVal* now) override;

  // ICallProcessorNode
  int AddChildNode(ICCE* engine) override;
  int SetCallIO(ICallIO* store) override {
    m_store = store;
    return 0;
  }
  ICCE* LoadCallTraceInstance(const std::string& name) override;
  std::list<ICCE*>* GetChildNodes() override { return &m_engines; }

  /// An engine has ended the call in the current step.
  void AddEndedCall(CCall* call, CCCE* engine) { m_endedCalls.emplace_back(call, engine); }
  /// Rule files are read from this tree's configuration folder (NULL: the installation's).
  void SetRuleDirs(CDirManager* dirs) { m_dirs = dirs; }
  /// The result of the last Stop's flush request.
  int LastFlushResult() const { return m_flushResult; }

 private:
  void HandOverEndedCalls(CJEXMessage* msg);

  std::list<ICCE*> m_engines;
  std::map<std::string, CCCE*> m_enginesByName;
  ICallIO* m_store = nullptr;
  SessionInterface* m_session = nullptr;
  std::vector<std::pair<CCall*, CCCE*>> m_endedCalls;  // keeps its room from step to step
  CDirManager* m_dirs = nullptr;
  int m_flushResult = 0;
};
