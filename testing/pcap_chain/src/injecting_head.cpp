/*
 * Holds back messages that are injected while a frame travels down the chain and sends them on
 * once that frame's call has returned. ProcessMessage empties the queue that Reserved11 fills, and
 * OnTimeTick reaches the modules that Reserved13 and Reserved14 keep. Queue and module list carry
 * no lock, so calls must not overlap between threads.
 */
#include "testing/pcap_chain/injecting_head.h"

#include <algorithm>

#include "Nucleus/message.h"
#include "dissector/reassemble.h"

namespace testing_support {

InjectingHead::~InjectingHead() {
  for (CJEXMessage* msg : m_queue) ReleasePipeLineMsg(msg);
}

int InjectingHead::ProcessMessage(CJEXMessage* msg) {
  if (!IsRunning()) return Refuse(msg);
  const int result = PassOn(msg);
  // An injected datagram may itself complete another one; the queue runs dry in arrival order.
  while (!m_queue.empty()) {
    CJEXMessage* injected = m_queue.front();
    // Taken off before PassOn, which may add to the queue through Reserved11.
    m_queue.pop_front();
    PassOn(injected);
  }
  return result;
}

int InjectingHead::Reserved11(CJEXMessage* msg) {
  if (msg == nullptr) return 0;
  if (IsRunning())
    m_queue.push_back(msg);
  else
    ReleasePipeLineMsg(msg);
  return 0;
}

int InjectingHead::OnTimeTick(const _STimeVal* now) {
  if (now == nullptr) return 0;
  for (IDecReassemble* module : m_modules) module->tickCallback(*now);
  return 0;
}

int InjectingHead::Reserved13(IDecReassemble* module) {
  if (module != nullptr && std::find(m_modules.begin(), m_modules.end(), module) == m_modules.end())
    m_modules.push_back(module);
  return 0;
}

int InjectingHead::Reserved14(IDecReassemble* module) {
  m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
  return 0;
}

}  // namespace testing_support
