#include "dissector/multistkdec.h"

#include <algorithm>
#include <new>

#include "Nucleus/frame.h"
#include "Nucleus/session.h"
#include "dissector/cpu.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"

namespace {

// Bit positions are u32: a frame longer than this is decoded over its first bytes only.
constexpr uint32_t kMaxFrameBytes = (1u << 29) - 1;

}  // namespace

CMultiStkDec* CMultiStkDec::CreateInstance(SessionInterface* session) {
  return CreateInstance(session, CStkManager::CreateInstance());
}

CMultiStkDec* CMultiStkDec::CreateInstance(SessionInterface* session, CStkManager* stacks) {
  auto* decoder = new (std::nothrow) CMultiStkDec(session, stacks);
  if (decoder != nullptr) decoder->BuildLists();
  return decoder;
}

CMultiStkDec::CMultiStkDec(SessionInterface* session, CStkManager* stacks)
    : m_pStkManager(stacks), m_pSession(session) {}

CMultiStkDec::~CMultiStkDec() {
  ClearLists();
  delete m_pCtxt;
  delete m_pCpu;
}

void CMultiStkDec::Delete() { delete this; }

void CMultiStkDec::ClearLists() {
  for (CDecRes* res : m_results) CDecRes::DeleteInstance(res);
  for (CStk* stk : m_stacks)
    if (stk != nullptr) stk->DeleteInstance();
  m_results.clear();
  m_stacks.clear();
}

void CMultiStkDec::BuildLists() {
  std::vector<CStk*>* list = nullptr;
  if (m_pSession == nullptr || m_pSession->GetStkList(list) != 0 || list == nullptr) return;
  m_stacks.reserve(list->size());
  m_results.reserve(list->size());
  for (CStk* sessionStk : *list) {
    CStk* stk = nullptr;
    CDecRes* res = nullptr;
    if (sessionStk != nullptr && m_pStkManager != nullptr)
      stk = m_pStkManager->CreateStkInstanceByName(sessionStk->GetStkName());
    if (stk != nullptr) {
      res = CDecRes::CreateInstance(stk, kArenaBytes);
      if (res == nullptr) {
        stk->DeleteInstance();
        stk = nullptr;
      }
    }
    // An entry that could not be made stays empty, so that the indexes stay aligned.
    m_stacks.push_back(stk);
    m_results.push_back(res);
  }
}

// The decode once the machine, the context and the lists for the frame's stack index are there.
inline __attribute__((always_inline)) int CMultiStkDec::DecodeReady(_SFrame* frame, CDecRes*& out,
                                                                    IDataProcessorNode* node) {
  CDecCtxt& ctxt = *m_pCtxt;
  ctxt.node = node;
  ctxt.frame = frame;

  const uint32_t index = frame->stackIndex;
  CDecRes* res = m_results[index];
  CStk* stk = m_stacks[index];
  if (res == nullptr || stk == nullptr) return -1;
  out = res;

  const uint32_t length = std::min(frame->dataLength, kMaxFrameBytes);
  ctxt.frameBytes = frame->Data();
  ctxt.frameLength = length;
  ctxt.bitLength = 8 * length;
  ctxt.startBit = 0;
  ctxt.bitPos = 0;
  ctxt.payload = {};
  ctxt.stk = stk;
  ctxt.decRes = res;
  ctxt.arenaRoot = res->GetRoot();
  ctxt.protocolId = 0;
  ctxt.parentProtocolId = 0;
  res->ResetInline(&ctxt);

  CProtocol* first =
      frame->firstProtocolId == 0 ? stk->GetRootProtocol() : stk->FindProtocolById(frame->firstProtocolId);
  if (first == nullptr) return -1;
  return first->DecodeChecked(&ctxt, res);
}

int CMultiStkDec::SetUpAndDecode(_SFrame* frame, CDecRes*& out, IDataProcessorNode* node) {
  // The machine is made before the context, so that a context means both are there.
  if (m_pCtxt == nullptr) {
    if (m_pCpu == nullptr) m_pCpu = CPU::CreateInstance(kWorkEntries);
    if (m_pCpu == nullptr) return -1;
    m_pCtxt = new (std::nothrow) CDecCtxt();
    if (m_pCtxt == nullptr) return -1;
    // Fixed for the decoder's life.
    m_pCtxt->session = m_pSession;
    m_pCtxt->cpu = m_pCpu;
  }
  if (frame->stackIndex >= m_results.size()) {
    CDecCtxt& ctxt = *m_pCtxt;
    ctxt.node = node;
    ctxt.frame = frame;
    // The session may have added stacks since the lists were built.
    ClearLists();
    BuildLists();
    if (frame->stackIndex >= m_results.size()) return -1;
  }
  return DecodeReady(frame, out, node);
}

int CMultiStkDec::Decode(_SFrame* frame, CDecRes*& out, IDataProcessorNode* node) {
  out = nullptr;
  if (frame == nullptr) return -1;
  // The first decode and a stack index beyond the lists are set up out of line, so that the usual
  // path saves no register.
  if (__builtin_expect(m_pCtxt == nullptr || frame->stackIndex >= m_results.size(), 0))
    return SetUpAndDecode(frame, out, node);
  return DecodeReady(frame, out, node);
}

CStk* CMultiStkDec::GetStk(unsigned long stackIndex) const {
  return stackIndex < m_stacks.size() ? m_stacks[stackIndex] : nullptr;
}

int CMultiStkDec::ReloadStk(unsigned stackIndex, const char* stackName) {
  if (stackIndex >= m_stacks.size()) return 0;
  if (m_pStkManager == nullptr) return -1;
  CStk* stk = m_pStkManager->CreateStkInstanceByName(stackName);
  if (stk == nullptr) return -1;
  CDecRes* res = CDecRes::CreateInstance(stk, kArenaBytes);
  if (res == nullptr) {
    stk->DeleteInstance();
    return -1;
  }
  CDecRes::DeleteInstance(m_results[stackIndex]);
  if (m_stacks[stackIndex] != nullptr) m_stacks[stackIndex]->DeleteInstance();
  m_stacks[stackIndex] = stk;
  m_results[stackIndex] = res;
  return 0;
}
