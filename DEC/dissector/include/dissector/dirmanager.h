#pragma once

#include <mutex>
#include <string>

#include "platform/export.h"

/// The directories of the installation, all below one root that follows from where the dissector
/// library lies: the text of the library's real path before "bin/libdissector.so" (release
/// layout) or "dbin/libdissector.so" (debug layout). When the library lies in a folder of
/// another name, that folder's parent is taken as the root (release layout); when the library's
/// own file cannot be found at all, the current working directory is. Every directory ends with
/// "/", so a file name can be appended directly.
///
/// Tests lay out a tree of their own and make a directory manager for it by deriving from this
/// class and passing the protected constructor a library path inside that tree (for example
/// "<tree>/bin/libdissector.so"; the file need not exist).
class TALVEX_EXPORT CDirManager {
 public:
  /// The process-wide instance, made on the first call from the library's own path; the paths
  /// cannot change while the process runs, so they are derived once. Safe from any thread.
  static CDirManager* CreateInstance();

  virtual ~CDirManager();
  CDirManager(const CDirManager&) = delete;
  CDirManager& operator=(const CDirManager&) = delete;

  /// root + "stk/". The text stays valid for the life of the object; callers never write into it.
  char* GetStkDir() { return m_stkDir.data(); }
  /// root + "protocol/".
  char* GetProtocolDir() { return m_protocolDir.data(); }
  /// root + "reasm/", or root + "dreasm/" in the debug layout.
  char* GetReasmDir() { return m_reasmDir.data(); }
  /// root + "conf/".
  char* GetConfDir() { return m_confDir.data(); }
  /// root + "stk/tmp/"; the directory is created first when it does not exist (the stack
  /// directory itself is not). Where that folder cannot be written (an installation under a
  /// system prefix), "stk-tmp/" in the per-user state folder instead, chosen on the first call.
  /// A failed creation is not reported: the later file operation in the directory fails instead.
  char* GetTmpStkDir();

 protected:
  /// Derives the directories from the real path of the loaded dissector library.
  CDirManager();
  /// Derives the directories as if the dissector library lay at libraryPath.
  explicit CDirManager(const std::string& libraryPath);

 private:
  void Derive(const std::string& libraryPath);
  void ChooseTmpStkDir();

  std::string m_stkDir;
  std::string m_protocolDir;
  std::string m_reasmDir;
  std::string m_confDir;
  std::string m_tmpStkDir;     // m_stkDir + "tmp/", or the state folder's "stk-tmp/"
  std::once_flag m_tmpChosen;  // guards the one choice of m_tmpStkDir
};
