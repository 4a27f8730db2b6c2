/*
 * Keeps the reassembly modules that receive ticks and a queue of injected messages, which
 * Reserved11 fills while HandDown's PassOn is still running.
 */
#include "chainhead.h"

#include <algorithm>

#include "Nucleus/message.h"
#include "dissector/reassemble.h"

CChainHead::~CChainHead() {
  for (CJEXMessage* msg : m_injected) ReleasePipeLineMsg(msg);
}

int CChainHead::Reserved11(CJEXMessage* msg) {
  if (!msg) return 0;
  if (IsRunning())
    m_injected.push_back(msg);
  else
    ReleasePipeLineMsg(msg);
  return 0;
}

int CChainHead::OnTimeTick(const _STimeVal* now) {
  if (!now) return 0;
  for (IDecReassemble* module : m_modules) module->tickCallback(*now);
  return 0;
}

int CChainHead::Reserved13(IDecReassemble* module) {
  if (module && std::find(m_modules.begin(), m_modules.end(), module) == m_modules.end())
    m_modules.push_back(module);
  return 0;
}

int CChainHead::Reserved14(IDecReassemble* module) {
  m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
  return 0;
}

int CChainHead::HandDown(CJEXMessage* msg) {
  const int result = PassOn(msg);
  // Passing one datagram on may queue another, so the queue is tested afresh each round. Each is
  // popped first, so the destructor cannot release it again.
  while (!m_injected.empty()) {
    CJEXMessage* injected = m_injected.front();
    m_injected.pop_front();
    PassOn(injected);
  }
  return result;
}
