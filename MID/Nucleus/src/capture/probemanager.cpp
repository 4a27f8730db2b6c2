/*
 * Keeps a table of probe slots and answers queries about probes and ports by id and position.
 * Setup rebuilds the table with the local computer's probe, and RegisterProbe hands out port id
 * ranges; stack names and selections have to be in place before StartAll, which registers and
 * un-pauses the selected ports. Clear destroys the probes, so pointers from ProbeAt and PortAt end
 * with it. An empty table means not set up: lookups give null and counts give 0.
 */
#include "Nucleus/probemanager.h"

#include <algorithm>

#include "Nucleus/capturemanager.h"
#include "Nucleus/message.h"
#include "capture/probe.h"
#include "platform/winmsg.h"

CProbeManager* CProbeManager::instance() {
  static CProbeManager manager;
  return &manager;
}

CProbeManager::CProbeManager() {
  // Made first, what the capture threads use is destroyed at exit only after this manager has
  // ended them: the capture manager, the message allocator and the window registry.
  CCaptureManager::instance();
  CMsgMgr::instance();
  winmsg::IsWindow(nullptr);
}

CProbeManager::~CProbeManager() { Clear(); }

int CProbeManager::Setup(SessionInterface* session) {
  Clear();
  m_nextPortId = 0;
  m_nextProbeId = 0;
  m_slots.resize(MAX_PROBES);
  // A fresh probe numbers its internal ids from 0 again, which MarkPorts relies on.
  auto probe = std::make_unique<CPCProbe>();
  probe->id = 0;
  // Without adapters the probe is registered all the same, with no ports.
  probe->Init(session);
  RegisterProbe(probe.get());
  const uint8_t slot = probe->id;
  m_slots[slot] = std::move(probe);
  m_session = session;
  return 0;
}

int CProbeManager::Clear() {
  if (m_slots.empty()) return -1;
  // A probe's destructor clears its ports, each after its capture thread ended.
  for (auto& probe : m_slots) probe.reset();
  m_session = nullptr;
  m_slots.clear();
  return 0;
}

int CProbeManager::StartAll() {
  int result = 0;
  for (auto& probe : m_slots) {
    // A failing probe does not keep the others from starting; its -1 stays in the ORed result.
    if (probe) result |= probe->Start();
  }
  return result;
}

int CProbeManager::StopAll() {
  int result = 0;
  for (auto& probe : m_slots) {
    if (probe) result |= probe->Stop();
  }
  return result;
}

CProbe* CProbeManager::ProbeAt(int probeId) {
  if (probeId < 0 || size_t(probeId) >= m_slots.size()) return nullptr;
  return m_slots[size_t(probeId)].get();
}

SProbePort* CProbeManager::PortAt(int probeId, int position) {
  CProbe* probe = ProbeAt(probeId);
  if (!probe || position < 0 || size_t(position) >= probe->Ports().size()) return nullptr;
  return probe->Ports()[size_t(position)].get();
}

int CProbeManager::GetProbeCount() {
  return int(
      std::count_if(m_slots.begin(), m_slots.end(), [](const auto& probe) { return probe != nullptr; }));
}

int CProbeManager::GetProbes(SProbe* out, int capacity) {
  if (!out) return 0;
  int copied = 0;
  for (const auto& probe : m_slots) {
    if (copied >= capacity) break;
    // Assigning to an SProbe copies just that base part, so the list of ports is left out.
    if (probe) out[copied++] = *probe;
  }
  return copied;
}

int CProbeManager::GetPortCount(int probeId) {
  CProbe* probe = ProbeAt(probeId);
  return probe ? probe->GetPortCount() : 0;
}

int CProbeManager::GetPorts(int probeId, SProbePort* out, int capacity) {
  CProbe* probe = ProbeAt(probeId);
  if (!probe || !out) return 0;
  int copied = 0;
  for (const auto& port : probe->Ports()) {
    if (copied >= capacity) break;
    out[copied++] = *port;
  }
  return copied;
}

int CProbeManager::SelectPorts(int probeId, int first, int last) {
  return MarkPorts(probeId, first, last, true);
}

int CProbeManager::DeselectPorts(int probeId, int first, int last) {
  return MarkPorts(probeId, first, last, false);
}

// An argument of -1 stands for the list's first or last port. With internal ids 0 to 3, first 1
// and last -1 mark ports 1, 2 and 3; first 2 and last 1 mark none and still return 0.
int CProbeManager::MarkPorts(int probeId, int first, int last, bool selected) {
  CProbe* probe = ProbeAt(probeId);
  if (!probe || probe->Ports().empty()) return -1;
  const auto& ports = probe->Ports();
  if (first == -1) first = ports.front()->internalId;
  if (last == -1) last = ports.back()->internalId;
  // Internal ids follow the list order from 0, so one pass marks first to last.
  int i = first;
  for (const auto& port : ports) {
    if (i > last) break;
    if (port->internalId == i) {
      port->selected = selected ? 1 : 0;
      ++i;
    }
  }
  return 0;
}

int CProbeManager::ConfigureProbe(const SProbePortIds* record) {
  CProbe* probe = record ? ProbeAt(record->probeId) : nullptr;
  return probe ? probe->AssignPortIds(record) : -1;
}

// Each probe gets the range after the previous one: with 3 ports on the first and 2 on the second,
// the records start at 0 and 3, and the next free id is 5. Port ids are 8 bits wide, so the sum
// wraps past 255.
int CProbeManager::RegisterProbe(ProbeInterface* probe) {
  if (!probe) return -1;
  const int count = probe->GetPortCount();
  const SProbePortIds record{probe->GetProbeType(), m_nextProbeId++, m_nextPortId,
                             uint8_t(m_nextPortId + count)};
  m_nextPortId = uint8_t(m_nextPortId + count);
  return probe->AssignPortIds(&record);
}

bool CProbeManager::IsAnyPortSelected() {
  // The count of filled slots can serve as the index bound because Setup fills slot 0 and no
  // other.
  const int count = GetProbeCount();
  for (int i = 0; i < count; ++i) {
    if (CProbe* probe = ProbeAt(i); probe && probe->IsAnyPortSelected()) return true;
  }
  return false;
}

int CProbeManager::GetPortStkName(int probeId, int position, std::string* out) {
  SProbePort* port = PortAt(probeId, position);
  if (!port || !out) return -1;
  *out = port->stackName;
  return 0;
}

int CProbeManager::SetPortStkName(int probeId, int position, const std::string& name) {
  SProbePort* port = PortAt(probeId, position);
  if (!port) return -1;
  // A name longer than the field is cut and still returns 0. CProbe::Start reads the field, so a
  // later change misses that registration.
  CopyField(port->stackName, name);
  return 0;
}
