#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>
#include <vector>

class CAppRecordColumn;
class CKpiGroup;
class CKpiItem;
class CMeasValue;
class IKpiGuiSchemeConfig;
class SessionInterface;
struct _SSessionApp;

/// A session's KPI store, made by metrics' factory of component_id::KPI_STORE: the KPI groups and
/// items of the loaded definitions, their value and dimension tables with the writer thread, and
/// the session's view-scheme set. Filled by the KPI node on the pipeline thread, read by the GUI.
/// Item and table names are passed by value; a record number of all ones means the last record
/// where said.
class IKpiIO {
 public:
  /// Makes the writer thread when there is none and starts it; 0.
  virtual int Start() = 0;
  /// Stops the writer thread after it wrote everything queued and flushed the tables; 0.
  virtual int Stop() = 0;
  /// Stops the writer thread and destroys the store.
  virtual void Release() = 0;
  /// Empties the store (new writer thread, empty scheme set, no groups, items, tables,
  /// dimensions or time-out managers); it stays usable and is filled again by LoadKpiConfigs.
  virtual void Reset() = 0;
  /// Reads a record of the item's value table (all ones: the last) into out, column name to
  /// column, valid until the next read of that item; -1 for an unknown item or a failed read.
  virtual int ReadKpiRecord(std::string item, uint64_t record,
                            std::map<std::string, CAppRecordColumn*>*& out) = 0;
  /// out = the store's own group list; 0.
  virtual int GetKpiGroups(std::list<CKpiGroup*>*& out) = 0;
  /// The session's view-scheme set.
  virtual IKpiGuiSchemeConfig* GetGuiSchemeConfig() = 0;
  /// Resets the store and loads the KPI definition file of every instance of the application
  /// (flag unused; the kernel passes 1); 0, or -1 when a file cannot be read or a table built.
  virtual int LoadKpiConfigs(int flag, SessionInterface* session, _SSessionApp* app) = 0;
  /// Reads a record of a dimension table into out; -1 for an unknown table or a failed read.
  virtual int ReadDimRecord(std::string table, uint64_t record,
                            std::map<std::string, CAppRecordColumn*>*& out) = 0;
  /// Records of the dimension table; all ones when the table is unknown.
  virtual uint64_t GetDimRecordCount(std::string table) = 0;
  /// Records of the item's value table; all ones when the item is unknown.
  virtual uint64_t GetKpiRecordCount(std::string item) = 0;
  /// Reads the item's value record of an occurrence (all ones: the last) of a dimension value,
  /// given by the dimension and its values; -1 when the item or the value is unknown.
  virtual int ReadDimValueRecords(std::string item, CMeasValue* dimension,
                                  std::vector<CAppRecordColumn*>* values, uint64_t occurrence,
                                  std::map<std::string, CAppRecordColumn*>*& out) = 0;
  /// The same with the dimension value's key given; the dimension is not used.
  virtual int ReadDimValueRecord(std::string item, CMeasValue* dimension, std::string key,
                                 uint64_t occurrence, std::map<std::string, CAppRecordColumn*>*& out) = 0;
  /// The item of that name; NULL when there is none.
  virtual CKpiItem* FindKpiItem(std::string item) = 0;

 protected:
  ~IKpiIO() = default;
};
