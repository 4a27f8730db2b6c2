#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>

#include "Nucleus/session.h"
#include "platform/export.h"

class CDirManager;
class CSession;
class ProbeManagerInterface;
struct _SSessionApp;

/// A library loaded by CSessionManager::LoadJexLibrary (a dynlib handle).
using HINSTANCE = void*;

/// The process-wide session manager, the kernel's entry point for the GUI: the application
/// catalogue read from "apps.conf", the list of GUI plug-in modules, the probe manager, and the
/// libraries loaded by name, once per process. Called on the GUI thread; it takes no lock.
class TALVEX_EXPORT CSessionManager {
 public:
  /// The manager, made on the first call over the installation's directories; it lives until the
  /// process ends.
  static CSessionManager* instance();

  /// Frees the catalogue; sessions still listed and loaded libraries stay.
  virtual ~CSessionManager();
  CSessionManager(const CSessionManager&) = delete;
  CSessionManager& operator=(const CSessionManager&) = delete;

  /// A new session of that document, directory, run mode and parent (a replay's source, or NULL),
  /// listed last; not initialised (its window's owner calls Init). NULL, listing nothing, when it
  /// cannot be made.
  SessionInterface* CreateSession(const char* sessionFile, const char* sessionDir, _EJEX_RUN_MODE mode,
                                  SessionInterface* parent);
  /// Destroys a listed session and unlists it; true. Sessions that replay it are stopped and
  /// detached from it first (a later start of theirs is an empty run). False, touching nothing,
  /// for a session that is not listed (NULL included).
  bool DeleteSession(SessionInterface* session);
  /// True when a listed session has run mode 0, started or not.
  bool IsRealTimeSessionRunning();

  /// out = the application catalogue (owned by the manager), read from the configuration
  /// directory's "apps.conf" when it is empty; 0, or -1 with out NULL when the file is missing,
  /// not well-formed or has no root element. A file without "app_def" leaves the catalogue empty,
  /// so the next call reads it again. Needs a running CXercesCtrler.
  int GetAvailableSessionApps(std::list<_SSessionApp*>*& out);

  /// out = the GUI plug-in modules in the order the main program opens them: "capturepoints.dll",
  /// "triopane.dll", "Ledgerview.dll*0", "gaugepanel.dll*0", "lumenetpanel.dll*0" (a "*0" module
  /// opens only on request). 0.
  int GetChildFrmAppModuleName(std::list<std::string>*& out);

  /// The process-wide probe manager (CProbeManager::instance).
  ProbeManagerInterface* GetProbeManagerInterface();

  /// The library of the module name "x.dll": bin/libx.so of the installation, opened by absolute
  /// path once per exact name and kept loaded. NULL, caching nothing, when the name is not a plain
  /// file name ending in ".dll" (names may come from a session document) or the library does not
  /// load, so a later call tries again.
  HINSTANCE LoadJexLibrary(std::string module);
  /// The same library opened again by the system loader, apart from the cache (the session's
  /// stores load this way for every session); it stays loaded. NULL as for LoadJexLibrary.
  HINSTANCE OpenJexLibrary(const std::string& module);

  /// For tests only: module names map into folder instead of the installation's bin/.
  void SetLibraryDirForTests(const std::string& folder);

 protected:
  /// Over the installation's directories.
  CSessionManager();
  /// Over these directories (they must outlive the manager); tests use their own trees.
  explicit CSessionManager(CDirManager* dirs);

 private:
  CDirManager* m_dirs;
  std::list<std::string> m_guiModules;
  std::string m_libraryDir;                              // ends with "/"
  std::map<std::string, HINSTANCE> m_libraries;          // by exact module name; never closed
  std::list<std::unique_ptr<_SSessionApp>> m_catalogue;  // the records m_apps lists
  std::list<_SSessionApp*> m_apps;                       // what GetAvailableSessionApps hands out
  std::list<CSession*> m_sessions;                       // in creation order; owned
};
