#pragma once

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Nucleus/session.h"
#include "Nucleus/sessionmanager.h"
#include "dissector/dirmanager.h"
#include "testing/gtest/xml_environment.h"
#include "testing/notice_capture.h"
#include "testing/plugins/double_log.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

namespace session_test {

namespace fs = std::filesystem;

/// A folder of the modules a session loads by name, as links: the doubles of sieve, correlator,
/// metrics and nodepack, and the tree's own exportkit. A test removes or replaces what it wants
/// missing.
class Modules {
 public:
  Modules() {
    for (const char* name : {"libsieve.so", "libcorrelator.so", "libmetrics.so"})
      Link(name, fs::path(PLUGIN_DOUBLES_DIR) / name);
    Link("libnodepack.so", fs::path(NODEPACK_DOUBLE_DIR) / "libnodepack.so");
    Link("libexportkit.so", fs::path(TALVEX_TREE) / "bin" / "libexportkit.so");
  }
  void Link(const std::string& file, const fs::path& target) {
    fs::remove(m_dir.path() / file);
    fs::create_symlink(target, m_dir.path() / file);
  }
  void Remove(const std::string& file) { fs::remove(m_dir.path() / file); }
  /// The tree's own nodepack in place of the double.
  void UseShippedNodepack() { Link("libnodepack.so", fs::path(TALVEX_TREE) / "bin" / "libnodepack.so"); }
  std::string Folder() const { return m_dir.withSlash(); }

 private:
  testing_support::TempDir m_dir;
};

/// A session manager that loads modules from a test folder.
class Manager final : public CSessionManager {
 public:
  explicit Manager(const std::string& folder) : CSessionManager(CDirManager::CreateInstance()) {
    SetLibraryDirForTests(folder);
  }
};

/// A session folder with its document, named uniquely across the test processes that share the
/// tree's temporary stack folder; the stacks written back for it are removed at the end.
class SessionDir {
 public:
  SessionDir() {
    static std::atomic<int> counter{0};
    name = "s" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    folder = m_dir.path().string();
    document = folder + "/" + name + ".session";
    std::ofstream(document).flush();
  }
  ~SessionDir() {
    std::error_code ec;
    const fs::path tmp = CDirManager::CreateInstance()->GetTmpStkDir();
    for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec))
      if (it->path().filename().string().rfind(name + ".session_stk_", 0) == 0) fs::remove(it->path(), ec);
  }
  std::string name;
  std::string folder;
  std::string document;

 private:
  testing_support::TempDir m_dir;
};

/// What every session test has: a module folder, a manager over it, a window and the notices.
struct SessionWorld {
  SessionWorld() { plugin_doubles::Reset(); }
  ~SessionWorld() {
    while (!made.empty()) Delete(made.back());
    plugin_doubles::Reset();
  }
  SessionInterface* Create(const SessionDir& dir, _EJEX_RUN_MODE mode, SessionInterface* parent = nullptr) {
    SessionInterface* session = manager.CreateSession(dir.document.c_str(), dir.folder.c_str(), mode, parent);
    if (session) made.push_back(session);
    return session;
  }
  /// Deletes a session this world made through the manager.
  bool Delete(SessionInterface* session) {
    std::erase(made, session);
    return manager.DeleteSession(session);
  }
  std::vector<SessionInterface*> made;  // not yet deleted, in creation order
  Modules modules;
  Manager manager{modules.Folder()};
  testing_support::RecordingWindow window;
  testing_support::NoticeCapture notices;
};

/// The lines the stores' doubles log while Init makes them, in Init's order (filter set, call
/// store, KPI store).
inline std::vector<std::string> StoreLines() {
  return {"sieve CreateJexFilter",
          "sieve.filter SetSessionInterface session",
          "correlator CreateInstance_9F22AAF5599843F5",
          "correlator.store Init version=1 session",
          "correlator.store Start",
          "metrics CreateInstance_7A22ABD5499543F5",
          "metrics.store Start"};
}

inline std::vector<std::string> Concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

}  // namespace session_test
