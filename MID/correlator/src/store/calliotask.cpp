#include "store/calliotask.h"

#include "Nucleus/message.h"
#include "store/callio.h"

CCallIoTask::~CCallIoTask() { StopAndDrain(); }

int CCallIoTask::Start() {
  m_stopRequest.store(false, std::memory_order_release);
  return activate();
}

int CCallIoTask::run() {
  while (!m_stopRequest.load(std::memory_order_acquire)) {
    CJEXMessage* msg = nullptr;
    if (getq(msg) == 0) m_store->HandleRequest(msg);
  }
  Drain();
  return 0;
}

void CCallIoTask::Drain() {
  CJEXMessage* msg = nullptr;
  while (getq(msg) == 0) m_store->HandleRequest(msg);
}

void CCallIoTask::StopAndDrain() {
  m_stopRequest.store(true, std::memory_order_release);
  join();
  // The thread has ended (or never ran): this thread is now the queue's only consumer.
  Drain();
}
