/*
 * Keeps the process-wide registry of sessions, the application catalogue and the module libraries
 * that sessions draw on. CreateSession passes the manager to each new session, and DeleteSession
 * first detaches the sessions that have the doomed one as parent. Module names of the form "x.dll"
 * are mapped to shared objects in one folder, by default the one this library was loaded from.
 */
#include "Nucleus/sessionmanager.h"

#include <algorithm>
#include <filesystem>
#include <new>

#include "Nucleus/probemanager.h"
#include "Nucleus/sessionapp.h"
#include "appcatalogue.h"
#include "dissector/dirmanager.h"
#include "platform/dynlib.h"
#include "session/csession.h"

namespace {

constexpr const char kModuleSuffix[] = ".dll";
// sizeof counts the terminating NUL, so one is taken off: 5 - 1 = 4.
constexpr size_t kModuleSuffixLength = sizeof kModuleSuffix - 1;

// The folder this library was loaded from, with a trailing "/": the installation's bin/.
std::string OwnFolder() {
  // The address of this very function serves as the probe, since it lies inside the library being
  // looked for.
  const std::string self = dynlib::PathOfLoadedFile(reinterpret_cast<const void*>(&OwnFolder));
  if (self.empty()) return {};
  return std::filesystem::path(self).parent_path().string() + "/";
}

// "x.dll" with a non-empty x and no folder part: the only module names that map to a file.
bool IsPlainModuleName(const std::string& module) {
  if (module.size() <= kModuleSuffixLength) return false;
  if (module.compare(module.size() - kModuleSuffixLength, kModuleSuffixLength, kModuleSuffix) != 0)
    return false;
  // The explicit length 3 keeps the NUL in the search set. A NUL inside a module name would
  // otherwise cut the path short when it is used as a C string.
  return module.find_first_of(std::string("/\\\0", 3)) == std::string::npos;
}

}  // namespace

CSessionManager* CSessionManager::instance() {
  static CSessionManager manager;
  return &manager;
}

CSessionManager::CSessionManager() : CSessionManager(CDirManager::CreateInstance()) {}

CSessionManager::CSessionManager(CDirManager* dirs)
    : m_dirs(dirs),
      m_guiModules{"capturepoints.dll", "triopane.dll", "Ledgerview.dll*0", "gaugepanel.dll*0",
                   "lumenetpanel.dll*0"},
      m_libraryDir(OwnFolder()) {}

CSessionManager::~CSessionManager() = default;

int CSessionManager::GetAvailableSessionApps(std::list<_SSessionApp*>*& out) {
  out = nullptr;
  // The catalogue is read on the first call and reused later. If it yields no applications, the
  // next call reads it again.
  if (m_apps.empty()) {
    if (ReadAppCatalogue(std::string(m_dirs->GetConfDir()) + "apps.conf", m_catalogue) != 0) return -1;
    // m_catalogue owns the applications; m_apps holds plain pointers to them and must not delete
    // them.
    for (const std::unique_ptr<_SSessionApp>& app : m_catalogue) m_apps.push_back(app.get());
  }
  out = &m_apps;
  return 0;
}

int CSessionManager::GetChildFrmAppModuleName(std::list<std::string>*& out) {
  out = &m_guiModules;
  return 0;
}

ProbeManagerInterface* CSessionManager::GetProbeManagerInterface() { return CProbeManager::instance(); }

HINSTANCE CSessionManager::LoadJexLibrary(std::string module) {
  if (auto it = m_libraries.find(module); it != m_libraries.end()) return it->second;
  HINSTANCE library = OpenJexLibrary(module);
  // Only successful loads are remembered, so a module that failed is tried again on the next
  // request.
  if (library) m_libraries.emplace(std::move(module), library);
  return library;
}

// Opens the library without consulting or filling m_libraries. "sieve.dll" becomes "libsieve.so"
// in the library folder; other name forms give null.
HINSTANCE CSessionManager::OpenJexLibrary(const std::string& module) {
  if (!IsPlainModuleName(module) || m_libraryDir.empty()) return nullptr;
  const std::string stem = module.substr(0, module.size() - kModuleSuffixLength);
  return dynlib::Open(m_libraryDir + "lib" + stem + ".so");
}

SessionInterface* CSessionManager::CreateSession(const char* sessionFile, const char* sessionDir,
                                                 _EJEX_RUN_MODE mode, SessionInterface* parent) {
  auto* session = new (std::nothrow) CSession(sessionFile, sessionDir, mode, parent, this);
  // A failed allocation is returned as null and never enters the list.
  if (session) m_sessions.push_back(session);
  return session;
}

bool CSessionManager::DeleteSession(SessionInterface* session) {
  auto it = std::find_if(m_sessions.begin(), m_sessions.end(), [&](CSession* s) {
    // The comparison is made on the interface pointer, as a CSession address may differ from that
    // of its base. A null session matches nothing.
    return session && static_cast<SessionInterface*>(s) == session;
  });
  if (it == m_sessions.end()) return false;
  // Saved before the erase, which invalidates the iterator.
  CSession* victim = *it;
  // A replay reads its parent on its own thread: it stops before the parent goes.
  for (CSession* other : m_sessions)
    if (other != victim && other->GetParent() == session) other->DetachParent();
  // Taken out of the list before deletion, so the list holds no dying session while the destructor
  // runs.
  m_sessions.erase(it);
  delete victim;
  return true;
}

bool CSessionManager::IsRealTimeSessionRunning() {
  return std::any_of(m_sessions.begin(), m_sessions.end(),
                     [](CSession* s) { return s->GetRunMode() == RUN_MODE_REALTIME; });
}

void CSessionManager::SetLibraryDirForTests(const std::string& folder) {
  m_libraryDir = folder;
  // OpenJexLibrary appends the file name directly, so the folder must end in a slash. An empty
  // folder stays empty and makes each open return null.
  if (!m_libraryDir.empty() && m_libraryDir.back() != '/') m_libraryDir += '/';
}
