#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "metrics/kpiitem.h"
#include "platform/export.h"

class CAppRecordColumn;
class CDimValueTimeOutKeyManager;
class CKpiIO;
class CMeasValue;
class CSessionAppRecordIO;
class SessionInterface;

using KpiRow = std::vector<CAppRecordColumn*>;
using KpiRecordMap = std::map<std::string, CAppRecordColumn*>;

/// The series name of a dimension value's index table: the key with every byte outside
/// [A-Za-z0-9._-] written as "%XX", and a long result cut and completed by a hash of the whole
/// key, so that any key names one file in the session's KPI folder. Writing and reading both
/// name index tables through it.
TALVEX_EXPORT std::string DimValueSeriesName(std::string_view key);

/// The value-table record number an index row holds; all ones for a row of another shape.
TALVEX_EXPORT uint64_t IndexRecord(const std::vector<CAppRecordColumn*>& row);

/// The value table of one item: one row per interval end (per value met for a
/// dimension-indexed item) with a copy of each of the item's columns in name order. Written by the
/// writer thread; read by the pipeline thread and GUI threads, one at a time.
class TALVEX_EXPORT CKpiItemDbIO {
 public:
  CKpiItemDbIO();
  /// Closes the record IO.
  ~CKpiItemDbIO();
  CKpiItemDbIO(const CKpiItemDbIO&) = delete;
  CKpiItemDbIO& operator=(const CKpiItemDbIO&) = delete;

  /// Opens the series for reading in a saved session (-1 when it is not there), else makes it
  /// for writing; gives the item this table. 0 or -1.
  int Init(SessionInterface* session, CKpiIO* store, CKpiItem* item);
  CKpiItem* Item() const { return m_item; }

  /// Rows handed to the writer so far (pipeline thread): the record number of the next one.
  uint64_t QueuedRows() const { return m_queued; }
  void CountQueuedRow() { ++m_queued; }
  /// Writer thread: writes the row as the next record; 0 or -1.
  int WriteRow(const KpiRow& row);
  int Flush();
  /// The table's record IO, for the writer's flush at its end.
  CSessionAppRecordIO* RecordIO() const { return m_io.get(); }
  /// Records of the table (the writer's count while it writes).
  uint64_t RecordCount();
  /// Reads a record (all ones: the last) into out, emptied first, column name -> column; the
  /// columns stay valid until the next read of this table. 0 or -1.
  int Read(uint64_t record, KpiRecordMap& out);
  /// The same into the table's own output map, shared by the GUI's readers.
  int ReadShared(uint64_t record, KpiRecordMap*& out);

 private:
  int ReadLocked(uint64_t record, KpiRecordMap& out);

  CKpiItem* m_item = nullptr;
  std::unique_ptr<CSessionAppRecordIO> m_io;
  std::atomic<uint64_t> m_written{0};
  uint64_t m_queued = 0;
  KpiRecordMap m_out;
  std::vector<std::string> m_names;  // the column names, name order
  std::mutex m_readLock;             // one reader at a time: the record IO's and m_out's
};

/// One dimension table of an item: one row per dimension-value combination met, a copy of each
/// of its dimensions' values in name order.
class TALVEX_EXPORT CKpiDimTableIO {
 public:
  /// The text of one value at most, and of all values of a key at most.
  static constexpr int kValueText = 1024;
  static constexpr size_t kKeyText = 4095;

  CKpiDimTableIO();
  ~CKpiDimTableIO();
  CKpiDimTableIO(const CKpiDimTableIO&) = delete;
  CKpiDimTableIO& operator=(const CKpiDimTableIO&) = delete;

  /// Series name item + "_" + each dimension name; opened for reading in a saved session (-1
  /// when missing), else made for writing. 0 or -1.
  int Init(SessionInterface* session, CKpiIO* store, CKpiItem* item,
           const std::map<std::string, CMeasValue*>& dimensions);
  const std::string& SeriesName() const { return m_seriesName; }
  const std::string& JoinedNames() const { return m_joinedNames; }
  CKpiItem* Item() const { return m_item; }
  const std::map<std::string, CMeasValue*>& Dimensions() const { return m_dimensions; }

  /// Series name + the text of the current dimension values: the dimension-value key.
  std::string FormatCurrentValues();
  /// Enters the key; true when it was not met before.
  bool AddKey(const std::string& key) { return m_keys.insert(key).second; }

  /// What the table keeps per combination of values met: its key and the item's cache of it.
  struct KeyEntry {
    std::string key;
    CKpiItem::DimKeyCache cache;
  };
  /// The entry of the current dimension values, found by their bytes: the key is formatted (and
  /// entered) only for a combination not met before; isNew: the key is new to the table.
  KeyEntry& CurrentKey(bool& isNew);
  /// The time-out manager of the table's values, made on first use.
  CDimValueTimeOutKeyManager* Manager(CKpiIO* store);
  /// A copy of each dimension's current value into the row's columns, name order.
  void CopyCurrentValues(KpiRow& row) const;

  int WriteRow(const KpiRow& row);
  int Flush();
  CSessionAppRecordIO* RecordIO() const { return m_io.get(); }
  uint64_t RecordCount();
  /// Reads a record as given into the table's output map; -1 also for a record of another width.
  int ReadShared(uint64_t record, KpiRecordMap*& out);

 private:
  std::string m_seriesName;
  CKpiItem* m_item = nullptr;
  std::map<std::string, CMeasValue*> m_dimensions;  // the global dimensions' values, not owned
  std::unique_ptr<CSessionAppRecordIO> m_io;
  std::unordered_set<std::string> m_keys;
  // Hashed always: the standard hash of strings has small tables searched by comparing keys.
  struct BytesHash {
    size_t operator()(const std::string& bytes) const noexcept {
      return std::hash<std::string_view>{}(bytes);
    }
  };
  std::unordered_map<std::string, KeyEntry, BytesHash> m_byBytes;  // current values' bytes -> entry
  std::string m_bytes;                                             // the current values' bytes, reused
  CDimValueTimeOutKeyManager* m_manager = nullptr;
  KpiRecordMap m_out;
  std::atomic<uint64_t> m_written{0};
  std::string m_joinedNames;
  std::mutex m_readLock;
};

/// The dimension-value text of values (each at most kValueText characters, all at most kKeyText).
TALVEX_EXPORT std::string DimValueText(const std::vector<const CAppRecordColumn*>& values);
