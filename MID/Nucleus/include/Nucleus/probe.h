#pragma once

#include <cstdint>
#include <string>

class SessionInterface;

/// Probe type of the local computer, the only probe there is.
constexpr int PROBE_TYPE_PC = 1;
/// Port type of a network adapter.
constexpr int PORT_TYPE_NIC = 1;
/// Slots of the probe manager: probe ids 0 to 255.
constexpr int MAX_PROBES = 256;
/// The address of a probe, and of a port whose IPv4 address is unknown.
constexpr uint32_t PROBE_ADDRESS_NONE = 0xFFFFFFFF;
/// Probe id of a probe the manager has not numbered yet.
constexpr uint8_t PROBE_ID_NONE = 255;
/// The stack a new adapter port decodes with.
inline constexpr char DEFAULT_PORT_STACK[] = "Ethernet_IP.stk";

// The records the probe manager hands out as copies. Their fields follow one another without
// padding, so a field wider than a byte may be misaligned: read it by value, never through a
// pointer or reference. A copy (assignment) takes every field and never the derived parts of the
// source.
#pragma pack(push, 1)

/// A capture probe.
struct SProbe {
  SProbe() = default;
  SProbe(const SProbe&) = default;
  SProbe& operator=(const SProbe&) = default;
  virtual ~SProbe() = default;

  int type = 0;                           ///< PROBE_TYPE_PC for the local computer
  char description[256] = {};             ///< NUL-terminated; empty for the local computer
  char name[256] = {};                    ///< NUL-terminated; the host name for the local computer
  uint8_t id = PROBE_ID_NONE;             ///< probe id, the probe's slot in the manager
  uint32_t address = PROBE_ADDRESS_NONE;  ///< nothing changes it
};

/// One capture point of a probe: a network adapter.
struct SProbePort {
  SProbePort() = default;
  SProbePort(const SProbePort&) = default;
  SProbePort& operator=(const SProbePort&) = default;
  virtual ~SProbePort() = default;

  int type = 0;                           ///< PORT_TYPE_NIC for a network adapter
  char description[256] = {};             ///< the adapter's description, empty when it has none
  char name[256] = {};                    ///< the adapter's device name, which the capture opens
  uint8_t id = 0;                         ///< port id across all probes; travels in every captured frame
  uint8_t internalId = 0;                 ///< position among the probe's ports, from 0 in enumeration order
  uint32_t address = PROBE_ADDRESS_NONE;  ///< IPv4 address in network order
  uint8_t selected = 0;                   ///< 1 when the port captures from the next start
  char stackName[256] = {};               ///< stack file the port's frames are decoded with
};

/// The port ids a probe gets: firstPortId for its first port, and so on up to endPortId.
struct SProbePortIds {
  int type;             ///< the probe's GetProbeType
  uint8_t probeId;      ///< the probe's id
  uint8_t firstPortId;  ///< id of the probe's first port
  uint8_t endPortId;    ///< firstPortId plus the probe's port count (8-bit)
};

#pragma pack(pop)

class ProbeInterface;

/// The process-wide probe manager as the GUI and the session document see it. Used on the GUI
/// thread. A probe id outside 0 to 255, or one whose slot is empty, gives the failure result
/// named.
class ProbeManagerInterface {
 public:
  /// The number of occupied slots.
  virtual int GetProbeCount() = 0;
  /// Copies the probe of every occupied slot, in slot order, into out, at most capacity records;
  /// the number copied.
  virtual int GetProbes(SProbe* out, int capacity) = 0;
  /// The probe's port count; 0 on failure.
  virtual int GetPortCount(int probeId) = 0;
  /// Copies the probe's ports, in port order, into out, at most capacity records; the number
  /// copied, 0 on failure.
  virtual int GetPorts(int probeId, SProbePort* out, int capacity) = 0;
  /// Selects the ports whose internal ids lie from first to last; -1 for first is the probe's
  /// first port, -1 for last its last one. 0, or -1 on failure or when the probe has no ports.
  virtual int SelectPorts(int probeId, int first, int last) = 0;
  /// As SelectPorts, clearing the selection.
  virtual int DeselectPorts(int probeId, int first, int last) = 0;
  /// Hands the record to the probe it names (ProbeInterface::AssignPortIds); its result, or -1.
  virtual int ConfigureProbe(const SProbePortIds* record) = 0;
  /// Numbers a new probe and its ports: the next probe id and the next port ids; 0.
  virtual int RegisterProbe(ProbeInterface* probe) = 0;
  /// 0.
  virtual int Reserved8(int) = 0;
  /// True when a port of some probe is selected.
  virtual bool IsAnyPortSelected() = 0;
  /// The stack name of the probe's port at that position of its port list into *out; 0, or -1
  /// on failure or for a position outside the port list.
  virtual int GetPortStkName(int probeId, int position, std::string* out) = 0;
  /// Stores at most the first 255 characters of name as that port's stack name; -1 as above.
  virtual int SetPortStkName(int probeId, int position, const std::string& name) = 0;

 protected:
  ~ProbeManagerInterface() = default;
};

/// One capture probe with its ports.
class ProbeInterface {
 public:
  /// Gives the probe's ports, in list order, the ids firstPortId, firstPortId + 1, ...; 0.
  virtual int AssignPortIds(const SProbePortIds* record) = 0;
  /// Registers the stack of every selected port with the session, then lets those ports deliver
  /// frames; unselected ports stay paused. 0.
  virtual int Start() = 0;
  /// Ends every port's capture thread; 0.
  virtual int Stop() = 0;
  /// Makes the probe's ports for the session, their capture threads running paused; 0, or -1
  /// when the ports cannot be listed.
  virtual int Init(SessionInterface* session) = 0;
  /// The number of ports.
  virtual int GetPortCount() = 0;
  /// 0.
  virtual int GetProbeType() = 0;
  /// The probe's name field (the host name for the local computer).
  virtual const char* GetDescription() = 0;
  /// The probe's description field (empty for the local computer).
  virtual const char* GetName() = 0;
  /// 0.
  virtual int Reserved8() = 0;
  /// True when one of the probe's ports is selected.
  virtual bool IsAnyPortSelected() = 0;

 protected:
  ~ProbeInterface() = default;
};
