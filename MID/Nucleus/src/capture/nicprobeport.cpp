#include "capture/nicprobeport.h"

#include <cstring>

#include "capture/portcapturetask.h"

CNICProbePort::CNICProbePort() {
  type = PORT_TYPE_NIC;
  std::strcpy(stackName, DEFAULT_PORT_STACK);
}

CNICProbePort::~CNICProbePort() = default;

int CNICProbePort::StartCapture() {
  // The earlier thread object stops its thread before it goes.
  m_task.reset();
  m_task = std::make_unique<CNICPortCapture_Task>(*this);
  return m_task->StartTask();
}

void CNICProbePort::StopCapture() {
  if (m_task) m_task->StopTask();
}

void CNICProbePort::SetPaused(bool paused) {
  if (m_task) m_task->SetPaused(paused);
}
