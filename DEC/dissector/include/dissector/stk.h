#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dissector/protocol.h"
#include "platform/export.h"

class CDirManager;
class CProtocolManager;
class CStkManager;
class CStkXmlWrapper;
struct _SXmlProtocolNode;
struct _DecAppCfgIeInfo;

/// One protocol stack made ready for decoding: the protocols of a stack file, index = protocol
/// id = position of the "protocol" element, each bound to its catalogue and program or to a
/// reassembly module, with the selectors built from the file. Made only through CStkManager.
/// A stack holds decode state, so one instance is used by one decoder at a time.
class TALVEX_EXPORT CStk {
 public:
  /// Destroys the stack, its protocols and its parsed records.
  void DeleteInstance();

  /// Loads the stack file name: tried as the stack directory followed by name, as name itself and
  /// as the temporary stack directory followed by name; the first that loads wins, and the stack
  /// takes name (as given) as its name. A full path loads wherever it lies (a stack saved
  /// elsewhere); names read from files go through CStkManager::GetStoredStkByName, which keeps
  /// them inside the stack folders. 0; NULL name: 0 and the stack stays as it was; -1, leaving
  /// the stack empty, when no form loads (missing or malformed file, a "din" protocol whose
  /// catalogue or program cannot be had, a protocol name of 1024 characters or more). Content of
  /// an earlier load stays allocated until the stack is destroyed, so pointers handed out before
  /// stay valid.
  int LoadStk(const char* name);

  /// The name under which the stack was loaded; empty before.
  const char* GetStkName() const { return m_name.c_str(); }
  /// Number of protocols.
  uint32_t GetTotalProtocolNum() const { return m_current.count; }
  /// The protocol where decoding starts: the first that no next-protocol entry names.
  CProtocol* GetRootProtocol() { return m_current.root; }
  /// The first element of the protocol array (index = protocol id); NULL when empty.
  CProtocol* GetProtocolArray() { return m_current.protocols.get(); }
  /// The protocol of that id; NULL when id is not below the count.
  CProtocol* GetProtocolById(uint32_t id) { return FindProtocolById(id); }
  /// The same lookup, for the decoder.
  CProtocol* FindProtocolById(uint32_t id) const {
    return id < m_current.count ? &m_current.protocols[id] : nullptr;
  }
  /// The first protocol of that name; NULL when none.
  CProtocol* GetProtocolByName(const char* name) const;
  /// count and list = the protocols without next-protocol entries, in id order; the list belongs
  /// to the stack (NULL when empty). Always 0.
  int GetLeafProtocol(int& count, CProtocol**& list);
  /// The root record of the parsed file; NULL when empty.
  _SXmlProtocolNode* GetSXmlProtocoRootNode() const { return m_current.rootRecord; }

  /// Reads the IE selection file fileName of the configuration directory (see decappcfg.h) and
  /// resolves every record of ies (key = unique IE name) against this stack: its protocol id (the
  /// first protocol of the named protocol name) and the IE id of its IE name in that protocol's
  /// catalogue (0xFFFFFFFF, no failure, when the catalogue has no such identifier). 0 when every
  /// record was named by the file and resolved; -1, leaving the records partly filled, when the
  /// file cannot be read or is not well-formed, an entry lacks "unique_ie_name" or names an IE
  /// that is not a key of ies, a record is not named by the file, a text does not fit its
  /// 64-character field, a protocol is not in the stack or has no catalogue (type "reasm"), or a
  /// record pointer is NULL. Needs a running CXercesCtrler.
  int ParseDecAppIeCfgFile(const char* fileName, std::map<std::string, _DecAppCfgIeInfo*>& ies);

  CStk(const CStk&) = delete;
  CStk& operator=(const CStk&) = delete;

 protected:
  /// An empty stack over the process-wide directories and protocol catalogue.
  static CStk* CreateInstance();
  /// An empty stack over these directories and this protocol catalogue.
  static CStk* CreateInstance(CDirManager* dirs, CProtocolManager* protocols);
  virtual ~CStk();

 private:
  friend class CStkManager;
  CStk(CDirManager* dirs, CProtocolManager* protocols);

  struct WrapperRelease {
    void operator()(CStkXmlWrapper* wrapper) const;
  };
  // Everything one successful load builds.
  struct Content {
    std::unique_ptr<CStkXmlWrapper, WrapperRelease> wrapper;  // its arena holds the records
    ProtocolArray protocols;
    uint32_t count = 0;
    CProtocol* root = nullptr;
    _SXmlProtocolNode* rootRecord = nullptr;
    _SXmlProtocolNode* records = nullptr;
    std::map<std::string, CProtocol*> byName;  // the first protocol of a name
    std::vector<CProtocol*> leaves;
  };

  /// Loads one path form: parse and build. 0 or -1.
  int LoadStkInternal(const std::string& path);
  /// Empties the stack; what was loaded is kept aside until destruction.
  void ClearAll();

  std::string m_name;
  CDirManager* m_pDirManager;
  CProtocolManager* m_pProtocolManager;
  Content m_current;
  std::vector<Content> m_retired;  // earlier loads, still referenced by whoever took pointers
};
