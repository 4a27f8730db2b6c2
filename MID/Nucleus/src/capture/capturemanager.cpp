#include "Nucleus/capturemanager.h"

#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "capture/kcapwritertask.h"
#include "recordstore/kcapfile.h"

CCaptureManager* CCaptureManager::instance() {
  static CCaptureManager manager;
  return &manager;
}

CCaptureManager::CCaptureManager() = default;

CCaptureManager::~CCaptureManager() { Stop(); }

int CCaptureManager::Start(SessionInterface* session) {
  Stop();
  auto writer = std::make_unique<CKCapFileWriter>();
  if (writer->Init(session) != 0) return -1;
  {
    std::lock_guard lock(m_writerLife);
    m_writer = std::move(writer);
  }
  auto task = std::make_unique<CKCapFileWriter_Task>(*this);
  if (task->StartTask() != 0) {
    std::lock_guard lock(m_writerLife);
    m_writer.reset();
    return -1;
  }
  // The session object that captures is also the delivery of its frames.
  std::lock_guard lock(m_handOver);
  m_writerTask = std::move(task);
  m_delivery = dynamic_cast<ILiveFrameDelivery*>(session);
  return 0;
}

int CCaptureManager::Stop() {
  std::unique_ptr<CKCapFileWriter_Task> task;
  {
    // From here on, hand-overs find no writer and no session.
    std::lock_guard lock(m_handOver);
    task = std::move(m_writerTask);
    m_delivery = nullptr;
  }
  bool failed = false;
  if (task) {
    task->StopTask();
    failed = task->WriteFailed();
    task.reset();
  }
  std::lock_guard lock(m_writerLife);
  if (m_writer) {
    if (m_writer->Flush() != 0) failed = true;
    m_writer.reset();
  }
  return failed ? -1 : 0;
}

int CCaptureManager::PutToWriter(CJEXMessage* msg) {
  std::lock_guard lock(m_handOver);
  return PutToWriterLocked(msg);
}

int CCaptureManager::Deliver(CJEXMessage* msg) {
  std::lock_guard lock(m_handOver);
  return DeliverLocked(msg);
}

int CCaptureManager::HandOver(CJEXMessage* msg) {
  std::lock_guard lock(m_handOver);
  PutToWriterLocked(msg);
  return DeliverLocked(msg);
}

int CCaptureManager::PutToWriterLocked(CJEXMessage* msg) {
  if (!m_writerTask) {
    msg->release();
    return -1;
  }
  return m_writerTask->putq(msg);
}

int CCaptureManager::DeliverLocked(CJEXMessage* msg) {
  if (!m_delivery) {
    msg->release();
    return -1;
  }
  return m_delivery->DeliverLiveFrame(msg);
}

int CCaptureManager::WriteFrame(_SKCAP_FRAME_HDR* hdr) { return m_writer ? m_writer->WriteFrame(hdr) : -1; }

int CCaptureManager::GetBufferedDataSize() {
  std::lock_guard lock(m_writerLife);
  return m_writer ? m_writer->GetBufferedDataSize() : 0;
}
