#include "store/calliotask.h"

#include "Nucleus/message.h"
#include "store/callio.h"

CCallIoTask::~CCallIoTask() { Stop(); }

int CCallIoTask::Start() {
  if (m_running) return -1;
  const int result = activate();
  m_running = result == 0;
  return result;
}

int CCallIoTask::run() {
  for (;;) {
    CJEXMessage* msg = nullptr;
    if (getq(msg) == 0) {
      if (msg == nullptr) return 0;  // the stop marker
      msg->release();                // a wake-up: the requests are in the store's queue
    }
    m_store->HandleQueued();
  }
}

void CCallIoTask::Stop() {
  if (!m_running) return;
  putq(nullptr);
  join();
  m_running = false;
}
