#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "metrics/measvalue.h"
#include "platform/export.h"
#include "recordstore/recordcolumn.h"

class CSessionAppRecordIO;
struct SDimValueTimeoutKey;

/// A dimension value's columns as its value-table rows hold them, name order, from which the writer
/// thread builds each row: the KPI value's column and the times are the row's own. Made on the
/// pipeline thread and never changed after, so that the writer reads it while the value goes on.
struct SDimValueRowColumns {
  std::vector<CAppRecordColumn> columns;
  size_t kpiColumn = SIZE_MAX;
};

/// The record of one value of an item's dimensions: a copy of every column of the item for that
/// value and the index table listing the value-table rows written for it.
///
/// Reference counted across threads: the item's all-values map holds the first reference and each
/// row queued for the index table one more, except the rows the writer builds from the value's
/// row columns: those wait in the writer batch numbered m_lastBatch at most. The last Release, on whichever
/// thread, flushes, closes and frees the index table and frees the values.
struct TALVEX_EXPORT SDimValue2KpiValue {
  /// One reference, no values, no index table.
  SDimValue2KpiValue();
  SDimValue2KpiValue(const SDimValue2KpiValue&) = delete;
  SDimValue2KpiValue& operator=(const SDimValue2KpiValue&) = delete;

  /// Takes one more reference; the count after it.
  long AddRef();
  /// Gives one reference back and destroys the object with the last one; the count after it
  /// (0: the object is gone).
  long Release();
  /// The references held now.
  long RefCount() const { return m_refCount.load(std::memory_order_acquire); }

  // What every frame and every interval's end read of the value comes first, together; what the
  // writer thread changes comes last.
  SDimValueTimeoutKey* m_timeoutKey = nullptr;  ///< its key; owned by the time-out manager
  CMeasValue* m_ownValue = nullptr;             ///< the copy of the item's KPI value in m_kpiValues, or NULL
  /// The row columns its next rows refer to (the last of m_rowColumns); NULL when there are
  /// none or its columns changed since they were made (pipeline thread).
  const SDimValueRowColumns* m_currentColumns = nullptr;
  uint64_t m_lastBatch = 0;  ///< the writer batch that holds its last row built by the writer
  /// Its place in its item's current-interval values when they were last put in key order, and
  /// the number of that ordering (pipeline thread).
  uint64_t m_tickOrdering = 0;
  uint32_t m_tickRank = 0;
  bool m_inInterval = false;  ///< in its item's current-interval map (pipeline thread)
  /// Where the item's own copy of its KPI value lives (m_ownValue, unless a caller put another
  /// there): its cell follows the fields above in the next cache line, which an interval's end
  /// reads with them.
  CMeasValue m_ownCopy;
  std::string m_key;                               ///< its dimension-value key
  std::map<std::string, CMeasValue*> m_kpiValues;  ///< column name -> copy, owned but m_ownCopy
  /// The cells of m_kpiValues in name order, for the rows: made again whenever the map's size
  /// differs.
  std::vector<CAppRecordColumn*> m_cells;
  /// The row columns its queued rows refer to (pipeline thread).
  std::vector<std::unique_ptr<const SDimValueRowColumns>> m_rowColumns;
  /// Whether a row queued for it may still be unwritten, given the batches the writer has written.
  bool Pending(uint64_t batchesWritten) const { return RefCount() > 1 || m_lastBatch > batchesWritten; }
  /// What the writer thread changes starts a cache line of its own, so that the pipeline
  /// thread's reads of the fields above do not wait for the writer's writes.
  alignas(64) std::unique_ptr<CSessionAppRecordIO> m_indexTable;  ///< the value's index table
  uint64_t m_indexRecords = 0;                                    ///< index records written

 private:
  ~SDimValue2KpiValue();
  std::atomic<long> m_refCount{1};
};
