/*
 * Holds the probes, ports and activated applications of a session document in memory and hands
 * them to callers. Probes and ports are copied into caller buffers, while the application list is
 * exposed directly. The object owns the applications in that list and deletes them when it is
 * replaced or destroyed.
 */
#include "Nucleus/sessionfile.h"

#include <algorithm>
#include <cstring>

CSessionFile::CSessionFile(SessionInterface* session, ProbeManagerInterface* probes)
    : m_session(session), m_probeManager(probes) {}

CSessionFile::~CSessionFile() { ClearApps(); }

void CSessionFile::ClearApps() {
  for (_SSessionApp* app : m_apps) delete app;
  m_apps.clear();
}

int CSessionFile::Init() { return 0; }

int CSessionFile::GetProbeCount() { return int(m_probes.size()); }

int CSessionFile::GetProbes(SProbe* out, int max) {
  if (!out || max <= 0) return 0;
  const int n = std::min(max, GetProbeCount());
  for (int i = 0; i < n; ++i) out[i] = m_probes[size_t(i)].probe;
  return n;
}

int CSessionFile::GetPortCount(int probeIndex) {
  if (probeIndex < 0 || probeIndex >= GetProbeCount()) return 0;
  return int(m_probes[size_t(probeIndex)].ports.size());
}

int CSessionFile::GetPorts(int probeIndex, SProbePort* out, int max) {
  // A bad index gives -1 here, which tells it apart from a probe without ports; GetPortCount gives
  // 0 for both.
  if (probeIndex < 0 || probeIndex >= GetProbeCount()) return -1;
  if (!out || max <= 0) return 0;
  const auto& ports = m_probes[size_t(probeIndex)].ports;
  const int n = std::min(max, int(ports.size()));
  for (int i = 0; i < n; ++i) out[i] = ports[size_t(i)];
  return n;
}

int CSessionFile::GetActivatedApps(std::list<_SSessionApp*>*& out) {
  out = &m_apps;
  return 0;
}

int CSessionFile::SetActivatedApps(std::list<_SSessionApp*>& apps) {
  // The copies are complete before the old list is cleared, so a caller may pass the very list
  // GetActivatedApps handed out.
  std::list<_SSessionApp*> copies;
  for (const _SSessionApp* app : apps)
    if (app) copies.push_back(new _SSessionApp(*app));
  ClearApps();
  m_apps = std::move(copies);
  return 0;
}
