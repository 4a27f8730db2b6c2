#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/probe.h"
#include "platform/export.h"

class CProbe;

/// The process-wide probe manager: up to 256 probes, the numbering of probes and ports, the
/// ports' selection and stacks, and the start and stop of the probes for the live session. The
/// only probe is the local computer, whose ports are its network adapters. Used on the GUI thread;
/// the ports' capture threads read only what does not change while they run.
class TALVEX_EXPORT CProbeManager : public ProbeManagerInterface {
 public:
  /// The manager, made on the first call and destroyed at process exit.
  static CProbeManager* instance();

  CProbeManager(const CProbeManager&) = delete;
  CProbeManager& operator=(const CProbeManager&) = delete;
  /// Clears the probes, ending their capture threads.
  virtual ~CProbeManager();

  /// At the initialisation of a live session: clears the manager, makes the 256 slots and puts
  /// the local computer's probe into slot 0 with one port per adapter, each capturing paused and
  /// unselected. 0 (a computer whose adapters cannot be listed gets a probe without ports).
  int Setup(SessionInterface* session);
  /// Destroys every probe with its ports, after their capture threads ended, and the slots; 0,
  /// or -1 when no slots were made.
  int Clear();
  /// Start of every probe (results combined with bitwise or).
  int StartAll();
  /// Stop of every probe (results combined with bitwise or).
  int StopAll();

  int GetProbeCount() override;
  int GetProbes(SProbe* out, int capacity) override;
  int GetPortCount(int probeId) override;
  int GetPorts(int probeId, SProbePort* out, int capacity) override;
  int SelectPorts(int probeId, int first, int last) override;
  int DeselectPorts(int probeId, int first, int last) override;
  int ConfigureProbe(const SProbePortIds* record) override;
  int RegisterProbe(ProbeInterface* probe) override;
  int Reserved8(int) override { return 0; }
  bool IsAnyPortSelected() override;
  int GetPortStkName(int probeId, int position, std::string* out) override;
  int SetPortStkName(int probeId, int position, const std::string& name) override;

 private:
  CProbeManager();
  /// The probe in that slot, or NULL for an id outside the slots or an empty slot.
  CProbe* ProbeAt(int probeId);
  /// The port at that position of the probe's list, or NULL.
  SProbePort* PortAt(int probeId, int position);
  int MarkPorts(int probeId, int first, int last, bool selected);

  std::vector<std::unique_ptr<CProbe>> m_slots;  // MAX_PROBES once Setup made them, else none
  uint8_t m_nextPortId = 0;                      // id of the next registered probe's first port
  uint8_t m_nextProbeId = 0;
  SessionInterface* m_session = nullptr;  // the live session the probes capture for; not owned
};
