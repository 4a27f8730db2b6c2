#include "capture/kcapwritertask.h"

#include "Nucleus/capturemanager.h"
#include "Nucleus/message.h"

CKCapFileWriter_Task::CKCapFileWriter_Task(CCaptureManager& manager) : m_manager(manager) {}

CKCapFileWriter_Task::~CKCapFileWriter_Task() { StopTask(); }

int CKCapFileWriter_Task::StartTask() { return activate(); }

void CKCapFileWriter_Task::StopTask() {
  m_stop.store(true, std::memory_order_release);
  join();
}

int CKCapFileWriter_Task::run() {
  CJEXMessage* msg = nullptr;
  while (!m_stop.load(std::memory_order_acquire)) {
    if (getq(msg) == 0) Write(msg);
  }
  // Everything queued before the stop is written: getq hands out every message that is there.
  while (getq(msg) == 0) Write(msg);
  return 0;
}

void CKCapFileWriter_Task::Write(CJEXMessage* msg) {
  // The writer reads the length at offset 36 and the record's copy behind the packet, which the
  // session's rewrite of the frame header leaves alone.
  auto* record = reinterpret_cast<_SKCAP_FRAME_HDR*>(msg->DataPtr() + LIVE_MSG_RECORD_OFFSET);
  if (m_manager.WriteFrame(record) != 0) m_writeFailed.store(true, std::memory_order_release);
  msg->release();
}
