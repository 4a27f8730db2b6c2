#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "platform/export.h"

class CCtiFile;
class CDinFile;
class CDirManager;
class IDecReassemble;
struct _CTI_FILE_HDR_Struct;

/// One entry of the protocol catalogue: a compiled protocol (a .cti with its .din) or a
/// reassembly module. Owned by the catalogue; the GUI reads it.
struct _SProtocolInfo {
  char name[260];  ///< file name without its extension, NUL-terminated
  _CTI_FILE_HDR_Struct*
      ctiHeader;                ///< the .cti header inside ctiFile; NULL for a module or an unreadable header
  CCtiFile* ctiFile;            ///< the catalogue file (protocols; NULL for modules)
  CDinFile* dinFile;            ///< the program file (protocols; NULL for modules)
  uint8_t ctiLoaded;            ///< 1 once the .cti was read in full
  uint8_t dinLoaded;            ///< 1 once the full read of the .din was attempted
  void* reasmModule;            ///< the module's library handle (modules; NULL for protocols)
  IDecReassemble* reasmObject;  ///< the module's own object from its factory (modules; NULL for protocols)
};

/// The catalogue of everything a stack can name: the compiled protocols of the protocol
/// directory ("*.cti", each with the ".din" of the same name) and the reassembly modules of the
/// reassembly directory ("*.so", each exporting "CreateInstance"). It reads only file headers
/// when it is made and a protocol's files in full the first time they are asked for. Every
/// operation may be called from any thread; the lazy reads are serialised inside.
class TALVEX_EXPORT CProtocolManager {
 public:
  /// The process-wide catalogue over the installation's directories, made and scanned on the
  /// first call (safe from any thread); it lives until process exit.
  static CProtocolManager* CreateInstance();

  /// A catalogue over the directories of the process-wide CDirManager, scanned at once.
  CProtocolManager();
  /// A catalogue over the directories of dirs (which must outlive it), scanned at once; tests
  /// make catalogues of their own trees this way.
  explicit CProtocolManager(CDirManager* dirs);

  CProtocolManager(const CProtocolManager&) = delete;
  CProtocolManager& operator=(const CProtocolManager&) = delete;

  /// out = the catalogue grouped by organisation: a protocol under its .cti header's organisation
  /// text ("No orgnization", written into the header, when that is empty), a module under
  /// "Reassemble"; a protocol whose .cti header could not be read is left out. The view is filled
  /// on the first call and owned by the catalogue. Always 0.
  int GetAllCtiFileHeaderInfo(std::multimap<std::string, _SProtocolInfo*>*& out);

  /// The catalogue file of the protocol name, read in full on the first call. NULL when the name
  /// is unknown, names a reassembly module, or its .cti cannot be read in full (a stack must not
  /// run on a catalogue without nodes).
  CCtiFile* GetCtiFile(const std::string& name);

  /// The program file of the protocol name, read in full on the first call; NULL when the name is
  /// unknown or names a module. A program that cannot be read leaves the object without content
  /// (CDinFile::GetDinInputInfo gives NULL).
  CDinFile* GetDinFile(const std::string& name);

  /// The library handle of the reassembly module name; NULL when the name is unknown or names a
  /// protocol.
  void* GetReassembleModule(const std::string& name);

  /// Keeps a module object bound to a stack protocol for the life of the process: such objects
  /// are never released, since a pipeline may still hold them after their stack is gone.
  static void KeepBoundReassembleObject(IDecReassemble* object);

 protected:
  /// Deletes every entry's files, releases the modules' own objects and closes their libraries.
  virtual ~CProtocolManager();

 private:
  int Init();
  _SProtocolInfo* Find(const std::string& name);

  CDirManager* m_pDirManager;
  std::map<std::string, std::unique_ptr<_SProtocolInfo>> m_entries;  // by name; fixed after Init
  std::multimap<std::string, _SProtocolInfo*> m_grouped;  // filled by the first GetAllCtiFileHeaderInfo
  bool m_groupedFilled = false;
  std::set<std::string> m_unreadableCti;  // protocols whose full .cti read failed
  std::mutex m_lock;                      // guards the lazy reads, the flags and m_grouped
};
