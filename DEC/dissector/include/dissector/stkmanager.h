#pragma once

#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"

class CDirManager;
class CProtocolManager;
class CStk;

/// The stack catalogue: the stack files of the stack directory, one cached loaded instance per
/// name for lookups, and fresh uncached instances for decoders. Every operation may be called
/// from any thread; loads into the cache are serialised inside.
class TALVEX_EXPORT CStkManager {
 public:
  /// The process-wide catalogue over the installation's directories and the process-wide protocol
  /// catalogue, made and listed on the first call (safe from any thread); it lives until exit.
  static CStkManager* CreateInstance();

  /// A catalogue over these directories and this protocol catalogue (both must outlive it),
  /// listed at once; tests make catalogues of their own trees this way.
  CStkManager(CDirManager* dirs, CProtocolManager* protocols);

  CStkManager(const CStkManager&) = delete;
  CStkManager& operator=(const CStkManager&) = delete;

  /// out = the file names ("*.stk") of the stack directory when the catalogue was made, sorted;
  /// owned by the catalogue and never changed. Always 0.
  int GetAllStk(std::list<std::string>*& out);

  /// The cached stack of name (exact text), loaded and cached under that text on the first
  /// request: tried as the stack directory followed by name, as name itself and as the temporary
  /// stack directory followed by name (see CStk::LoadStk). With reload set the file is loaded
  /// again into a new instance that replaces the cached one and is returned; the replaced
  /// instance stays valid until the catalogue is destroyed. NULL, with the cache unchanged, when
  /// name is NULL or the stack cannot be loaded.
  CStk* GetStkByName(const char* name, bool reload);

  /// The cached stack of a stack name read from a file (a saved session's trace or document),
  /// which must not lead out of the stack folders: like GetStkByName without reload, but each of
  /// the three forms is tried only where it lies inside the stack directory or the temporary
  /// stack directory, and a stack already cached under name is handed out only when it was
  /// loaded from inside them. NULL, reading nothing, for a NULL name, a name that leads out of
  /// both folders ("../x.stk", an absolute path elsewhere, a plain name found only in the working
  /// folder) and a stack that cannot be loaded.
  CStk* GetStoredStkByName(const char* name);

  /// A new instance of the stack name (CStk::LoadStk), not cached: the caller releases it with
  /// CStk::DeleteInstance. NULL when name is NULL or the stack cannot be loaded.
  CStk* CreateStkInstanceByName(const char* name);

 protected:
  /// Deletes every cached and replaced stack.
  virtual ~CStkManager();

 private:
  struct StkRelease {
    void operator()(CStk* stack) const;
  };
  using StkPtr = std::unique_ptr<CStk, StkRelease>;

  int Init();
  /// A new instance loaded from the first path form of name that loads; with foldersOnly, only
  /// from the forms that lie inside the stack folders.
  StkPtr LoadFromForms(const char* name, bool foldersOnly);
  /// GetStkByName and GetStoredStkByName.
  CStk* Lookup(const char* name, bool reload, bool foldersOnly);
  /// True when path lies inside the stack directory or the temporary stack directory.
  bool InsideStackFolders(const std::string& path) const;

  CDirManager* m_pDirManager;
  CProtocolManager* m_pProtocolManager;
  std::list<std::string> m_names;         // fixed after Init
  std::map<std::string, StkPtr> m_cache;  // NULL for a listed stack not loaded yet
  std::vector<StkPtr> m_replaced;         // instances replaced by a reload, still in use elsewhere
  std::mutex m_lock;                      // guards m_cache and m_replaced
};
