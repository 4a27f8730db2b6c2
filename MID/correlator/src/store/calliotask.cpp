#include "store/calliotask.h"

#include "Nucleus/message.h"
#include "store/callio.h"

CCallIoTask::~CCallIoTask() { StopAndDrain(); }

int CCallIoTask::Start() {
  if (m_running) return -1;
  const int result = activate();
  m_running = result == 0;
  return result;
}

int CCallIoTask::run() {
  for (;;) {
    CJEXMessage* msg = nullptr;
    if (getq(msg) != 0) continue;
    if (msg == nullptr) return 0;  // the stop marker
    m_store->HandleRequest(msg);
  }
}

void CCallIoTask::StopAndDrain() {
  if (m_running) {
    putq(nullptr);
    join();
    m_running = false;
    return;
  }
  // No thread: this one is the queue's only consumer.
  CJEXMessage* msg = nullptr;
  while (getq(msg) == 0)
    if (msg) m_store->HandleRequest(msg);
}
