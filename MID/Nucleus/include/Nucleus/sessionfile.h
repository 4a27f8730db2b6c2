#pragma once

#include <list>
#include <memory>
#include <vector>

#include "Nucleus/probe.h"
#include "Nucleus/session.h"
#include "Nucleus/sessionapp.h"
#include "platform/export.h"

/// The session's XML document: the probes and ports of the capture, the activated applications,
/// the display filters, the overview columns, the result files and the overview colour rules.
/// Save and Load run on the caller's thread (the GUI thread, or the worker stopping a live
/// session); what they read of the session must stay still meanwhile.
class TALVEX_EXPORT CSessionFile final : public SessionFileInterface {
 public:
  /// A document of the session (not owned). In run mode 0 the probes are read from probes (not
  /// owned; NULL writes none).
  CSessionFile(SessionInterface* session, ProbeManagerInterface* probes);
  ~CSessionFile();
  CSessionFile(const CSessionFile&) = delete;
  CSessionFile& operator=(const CSessionFile&) = delete;

  int Init() override;
  /// Writes the whole document to a temporary file beside it and renames that over the document
  /// once all of it is written. 0, or -1 with the old document untouched.
  int Save() override;
  /// Reads the document, adding to what the document object, the filter set and the main view
  /// builder hold. 0, or -1 when it cannot be parsed (what was read before stays).
  int Load() override;
  int GetProbeCount() override;
  int GetProbes(SProbe* out, int max) override;
  int GetPortCount(int probeIndex) override;
  int GetPorts(int probeIndex, SProbePort* out, int max) override;
  int GetActivatedApps(std::list<_SSessionApp*>*& out) override;
  int SetActivatedApps(std::list<_SSessionApp*>& apps) override;

  /// One recorded probe with its ports.
  struct RecordedProbe {
    SProbe probe;
    std::vector<SProbePort> ports;
  };

 private:
  void ClearApps();

  SessionInterface* m_session;
  ProbeManagerInterface* m_probeManager;
  std::vector<RecordedProbe> m_probes;  // in document order
  std::list<_SSessionApp*> m_apps;      // owned deep copies
};
