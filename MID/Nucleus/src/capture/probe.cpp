/*
 * Turns each network adapter the capture driver lists into an owned port and steers the ports'
 * capture threads. Init creates the ports and starts their threads paused; AssignPortIds then
 * numbers them, and Start un-pauses the selected ones, so ids must be assigned before Start
 * registers stacks under them. Stop ends the captures but keeps the ports, while ClearPorts
 * destroys them.
 */
#include "capture/probe.h"

#include <unistd.h>

#include <algorithm>
#include <string>

#include "Nucleus/session.h"
#include "capture/capturedriver.h"
#include "capture/nicprobeport.h"

namespace {

CNICProbePort* AsAdapterPort(const std::unique_ptr<SProbePort>& port) {
  return port->type == PORT_TYPE_NIC ? dynamic_cast<CNICProbePort*>(port.get()) : nullptr;
}

}  // namespace

int CProbe::AssignPortIds(const SProbePortIds* record) {
  if (!record) return -1;
  // Ids are consecutive in list order: first id 3 with three ports gives 3, 4, 5.
  uint8_t next = record->firstPortId;
  for (auto& port : m_ports) port->id = next++;
  return 0;
}

int CProbe::Start() {
  // Every stack is registered before any port delivers: a delivering port's frames read the
  // session's port-to-stack map, which a registration changes.
  for (auto& port : m_ports) {
    if (port->selected && AsAdapterPort(port) && m_session) m_session->AddStk(port->id, port->stackName);
  }
  for (auto& port : m_ports) {
    if (CNICProbePort* adapter = AsAdapterPort(port); adapter && port->selected) adapter->SetPaused(false);
  }
  return 0;
}

int CProbe::Stop() {
  for (auto& port : m_ports) {
    if (CNICProbePort* adapter = AsAdapterPort(port)) adapter->StopCapture();
  }
  return 0;
}

bool CProbe::IsAnyPortSelected() {
  return std::any_of(m_ports.begin(), m_ports.end(), [](const auto& port) { return port->selected != 0; });
}

CPCProbe::CPCProbe() {
  type = PROBE_TYPE_PC;
  char host[256] = {};
  // The zeroed last byte, kept out of the call, terminates a host name that fills the buffer.
  if (gethostname(host, sizeof host - 1) == 0) CopyField(name, host);
}

CPCProbe::~CPCProbe() { ClearPorts(); }

int CPCProbe::Init(SessionInterface* session) {
  std::vector<CaptureAdapter> adapters;
  if (capture_driver::Active().ListAdapters(&adapters) != 0) return -1;
  for (const CaptureAdapter& adapter : adapters) {
    auto port = std::make_unique<CNICProbePort>();
    CopyField(port->name, adapter.name);
    CopyField(port->description, adapter.description);
    port->internalId = m_nextInternalId++;
    port->address = adapter.address;
    // Set before the capture starts, because the capture thread reads the session when it posts
    // statistics.
    port->SetSession(session);
    port->StartCapture();
    m_ports.push_back(std::move(port));
  }
  m_session = session;
  return 0;
}

int CPCProbe::ClearPorts() {
  for (auto& port : m_ports) port->selected = 0;
  m_ports.clear();
  m_session = nullptr;
  return 0;
}
