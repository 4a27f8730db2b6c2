#include "node/callprocessornode.h"

#include <algorithm>
#include <mutex>
#include <new>

#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "calls/call.h"
#include "engine/cce.h"
#include "store/callio.h"

int CCallProcessorNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  if (out) *out = nullptr;
  if (flag) *flag = 0;
  if (id != component_id::CALL_NODE || out == nullptr) return -1;
  *out = static_cast<ICallProcessorNode*>(this);
  return 0;
}

int CCallProcessorNode::AddChildNode(ICCE* engine) {
  if (engine == nullptr || std::find(m_engines.begin(), m_engines.end(), engine) != m_engines.end())
    return -1;
  m_engines.push_back(engine);
  return 0;
}

ICCE* CCallProcessorNode::LoadCallTraceInstance(const std::string& name) {
  if (m_enginesByName.count(name)) return nullptr;
  auto* engine = new (std::nothrow) CCCE(name, m_session, this, m_dirs);
  if (engine == nullptr) return nullptr;
  if (!engine->IsLoaded()) {
    delete engine;
    return nullptr;
  }
  m_enginesByName[name] = engine;
  return engine;
}

int CCallProcessorNode::ProcessMessage(CJEXMessage* msg) {
  for (ICCE* engine : m_engines) engine->ProcessMessage(msg);
  HandOverEndedCalls(msg);
  if (Next() == nullptr && msg) ReleasePipeLineMsg(msg);
  return 0;
}

int CCallProcessorNode::OnTimeTick(const _STimeVal* now) {
  for (ICCE* engine : m_engines) static_cast<CCCE*>(engine)->CheckTimeouts(now);
  HandOverEndedCalls(nullptr);
  return 0;
}

void CCallProcessorNode::Stop() {
  for (auto& [name, engine] : m_enginesByName) engine->ForceCloseAll();
  HandOverEndedCalls(nullptr);
  auto* store = static_cast<CCallIO*>(m_store);
  m_flushResult = store ? store->FlushAll() : 0;
}

void CCallProcessorNode::HandOverEndedCalls(CJEXMessage* msg) {
  IDataProcessorNode* next = Next();
  auto* store = static_cast<CCallIO*>(m_store);
  const uintptr_t storeWord = reinterpret_cast<uintptr_t>(m_store);
  if (next) {
    // Every ended call is shown to the next node: each but the last on a message of kind 4 (no
    // node releases it), the last on the step's own message; without one, on kind 4 as well.
    const size_t onWrapper = msg ? (m_endedCalls.empty() ? 0 : m_endedCalls.size() - 1) : m_endedCalls.size();
    if (onWrapper > 0) {
      CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(int(sizeof(_SPipeLineMsg)));
      if (wrapper) {
        *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) =
            _SPipeLineMsg{PIPELINE_MSG_UNOWNED, nullptr, nullptr, storeWord};
        size_t shown = 0;
        for (auto it = m_endedCalls.begin(); shown < onWrapper; ++it, ++shown) {
          it->second->SetHandedOverCall(it->first);
          next->ProcessMessage(wrapper);
        }
        wrapper->release();
      }
    }
    if (msg) {
      reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr())->fourth = storeWord;
      if (!m_endedCalls.empty()) m_endedCalls.back().second->SetHandedOverCall(m_endedCalls.back().first);
      next->ProcessMessage(msg);
    }
  }
  for (auto& [call, engine] : m_endedCalls) {
    // Under the store's lock the engine lets go of the call and the store queues it, so the views
    // count it throughout. Once queued the writer may free it at any time: it is not touched again.
    // A call the store does not take would otherwise never be freed.
    if (engine->HandToStore(call, store) != 0) call->Release();
  }
  m_endedCalls.clear();
}
