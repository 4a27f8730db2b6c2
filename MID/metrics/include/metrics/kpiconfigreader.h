#pragma once

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

class CKpiGroup;
class CKpiItem;
class IKpiConfigTarget;
class SessionInterface;

/// Reads the KPI definition files of one load, "<conf>/KPI/<instance>.xml" each, into groups and
/// items and into the store's global dimensions, item map and dimension time-out managers.
/// Definitions it cannot take are reported through the notifier with the file and line and left
/// out; the files themselves are never written.
class TALVEX_EXPORT CKpiConfigReader {
 public:
  /// A reader for one load into target. confDir is the configuration folder holding "KPI/"
  /// (ending with "/"); empty: the installation's (CDirManager::GetConfDir). NULL when the XML
  /// parser cannot be made.
  static std::unique_ptr<CKpiConfigReader> Create(IKpiConfigTarget* target, std::string confDir = {});
  ~CKpiConfigReader();
  CKpiConfigReader(const CKpiConfigReader&) = delete;
  CKpiConfigReader& operator=(const CKpiConfigReader&) = delete;

  /// Reads the definition file of instanceName, appending its groups to groups. session gives the
  /// stack whose IEs the definitions' IE names are checked against (may be NULL). 0, or -1 when
  /// the instance name cannot name a file, or the file is missing, does not parse or has no root
  /// element; groups read before a failure stay in the list.
  int ReadFile(const char* instanceName, SessionInterface* session, std::list<CKpiGroup*>* groups);

  /// After the last file of the load: takes out of their groups, out of the store and deletes the
  /// items read by this reader that name a dimension no global dimension defines (the files may
  /// define dimensions in any order). The number of items dropped.
  int CheckItemDimensions();

  /// The path of an instance's definition file; empty when the name cannot name one.
  std::string DefinitionPath(const std::string& instanceName) const;

 private:
  struct ReadItem {
    CKpiItem* item;
    CKpiGroup* group;
    std::string file;
    int line;
  };
  struct Parser;
  class Walk;

  CKpiConfigReader(IKpiConfigTarget* target, std::string confDir);

  IKpiConfigTarget* m_target;
  std::string m_confDir;
  std::unique_ptr<Parser> m_parser;
  std::vector<ReadItem> m_read;  // items taken by this reader, for CheckItemDimensions
};
