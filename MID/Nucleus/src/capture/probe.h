#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "Nucleus/probe.h"

/// Copies text into a NUL-terminated field of N characters, cut to N - 1.
template <size_t N>
void CopyField(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
  field[n] = '\0';
}

/// A probe with its ports, which it owns.
class CProbe : public SProbe, public ProbeInterface {
 public:
  CProbe(const CProbe&) = delete;
  CProbe& operator=(const CProbe&) = delete;
  ~CProbe() override = default;

  int AssignPortIds(const SProbePortIds* record) override;
  int Start() override;
  int Stop() override;
  int GetPortCount() override { return int(m_ports.size()); }
  int GetProbeType() override { return 0; }
  const char* GetDescription() override { return name; }
  const char* GetName() override { return description; }
  int Reserved8() override { return 0; }
  bool IsAnyPortSelected() override;

  /// The ports in list order.
  const std::vector<std::unique_ptr<SProbePort>>& Ports() const { return m_ports; }

 protected:
  CProbe() = default;

  std::vector<std::unique_ptr<SProbePort>> m_ports;  // destroying a port ends its capture thread
  uint8_t m_nextInternalId = 0;                      // internal id of the next port made
  SessionInterface* m_session = nullptr;             // not owned
};

/// The probe of the local computer: type 1, the host name as name, one port per adapter.
class CPCProbe final : public CProbe {
 public:
  CPCProbe();
  ~CPCProbe() override;

  /// One port per adapter of the capture library's list, each capturing paused for the session;
  /// 0, or -1 when the adapters cannot be listed.
  int Init(SessionInterface* session) override;
  /// Deselects and destroys every port, after its capture thread ended, and forgets the session;
  /// 0.
  int ClearPorts();
};
