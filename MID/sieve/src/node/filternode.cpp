#include "node/filternode.h"

#include <atomic>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "filters/jexfilter_set.h"

namespace {

// Nodes made in the process so far; the next node's instance number.
std::atomic<uint32_t> g_nodesMade{0};

// Frame kinds that pass without a test: text frames and kind 2.
constexpr uint16_t kUntestedKind2 = 2;

}  // namespace

CPipeLineFilterNode::CPipeLineFilterNode()
    : m_instance(g_nodesMade.fetch_add(1, std::memory_order_relaxed)) {}

CPipeLineFilterNode::~CPipeLineFilterNode() {
  if (m_pRunFilter != nullptr) m_pRunFilter->Release();
}

int CPipeLineFilterNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::FILTER_NODE;
  if (instance) *instance = m_instance;
  return 0;
}

int CPipeLineFilterNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  if (id != component_id::JEX_FILTER) return -1;
  if (out) *out = m_pFilter;
  if (flag) *flag = 1;
  return 0;
}

int CPipeLineFilterNode::Init(SessionInterface* session, HWND) {
  IJex_Filter* filter = session != nullptr ? session->GetFilter() : nullptr;
  if (filter == nullptr) return -1;
  CJexFilter* copy = CJexFilter::MakeCopy(*filter, session);
  if (copy == nullptr) return -1;
  if (m_pRunFilter != nullptr) m_pRunFilter->Release();
  m_pRunFilter = copy;
  m_pFilter = filter;
  m_pSession = session;
  return 0;
}

int CPipeLineFilterNode::ProcessMessage(CJEXMessage* msg) {
  if (msg == nullptr) return -1;
  const _SFrame* frame = PipeLineMsgFrame(reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr()));
  const bool untested = frame != nullptr && (frame->kind == FRAME_KIND_TEXT || frame->kind == kUntestedKind2);
  // Without Init there is no set to pass a frame.
  if (untested || (m_pRunFilter != nullptr && m_pRunFilter->ProcessFrame(msg)))
    PassOn(msg);
  else
    ReleasePipeLineMsg(msg);
  return 0;
}
