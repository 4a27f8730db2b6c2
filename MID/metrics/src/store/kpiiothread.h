#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "Nucleus/jexthread.h"
#include "Nucleus/timevalue.h"
#include "formula/cellmath.h"
#include "kpitables.h"
#include "platform/event.h"
#include "recordstore/recordcolumn.h"

class CCommitCrew;
class CKpiIO;
class SessionInterface;
struct SDimValue2KpiValue;
struct SDimValueRowColumns;

/// What a writer entry carries.
enum _EKpiIOMsgKind : int32_t {
  KPI_IO_ITEM_ROW = 1,    ///< CKpiItemDbIO*, row
  KPI_IO_ITEM_FLUSH = 2,  ///< CKpiItemDbIO*
  KPI_IO_DIM_ROW = 3,     ///< CKpiDimTableIO*, row
  KPI_IO_INDEX_ROW = 4,   ///< SDimValue2KpiValue* (one reference), row
  KPI_IO_BATCH = 5,       ///< CKpiIOBatch*: entries of the kinds above, in order
  /// A batch entry only: CKpiItemDbIO*, a dimension value's row and index row, which the writer
  /// builds from the value's row columns.
  KPI_IO_VALUE_ROW = 6,
  /// A message only, the last one: the writer has all there is and ends at once.
  KPI_IO_STOP = 7,
};

class CKpiIOBatch;

/// The data of a writer message: kind KPI_IO_BATCH and the batch, which becomes the writer's, or
/// KPI_IO_STOP.
struct SKpiIOMsg {
  int32_t kind;
  CKpiIOBatch* batch;
};
static_assert(sizeof(SKpiIOMsg) <= 64);

/// Writer entries that travel to the writer in one message and come back once written, with
/// their rows and columns, to be filled again: the columns are the batch's, handed out in turn
/// whatever the rows' widths, so in a steady run the pipeline thread allocates nothing for a row.
/// Owned by one thread at a time.
class CKpiIOBatch {
 public:
  /// One entry, a cache line: what the pipeline thread writes for a value row and the writer
  /// reads of it lie in one line.
  struct alignas(64) Entry {
    _EKpiIOMsgKind kind;
    bool kpiPresent = false;  // KPI_IO_VALUE_ROW: the KPI value's mark
    void* table;
    // KPI_IO_VALUE_ROW: the value (no reference of its own), the row columns, the KPI value, the
    // row's time and its record number in the value table.
    SDimValue2KpiValue* value = nullptr;
    const SDimValueRowColumns* columns = nullptr;
    kpi_cell::Value kpi{};
    _STimeVal time{0, 0};
    /// KPI_IO_VALUE_ROW: the record number; the other kinds: the row's place in the batch's rows.
    uint64_t record = 0;
  };
  static_assert(sizeof(Entry) == 64);

  CKpiIOBatch() = default;
  CKpiIOBatch(const CKpiIOBatch&) = delete;
  CKpiIOBatch& operator=(const CKpiIOBatch&) = delete;

  /// Appends an entry whose row has width columns, left as an earlier use left them: the caller
  /// assigns every one.
  KpiRow& Add(_EKpiIOMsgKind kind, void* table, size_t width);
  /// The row of an entry that Add appended.
  KpiRow& Row(const Entry& entry) { return m_rows[entry.record].row; }
  /// Appends an entry without columns; the caller sets its fields.
  Entry& AddEntry(_EKpiIOMsgKind kind, void* table) {
    if (m_used == m_entries.size()) [[unlikely]]
      m_entries.emplace_back();
    Entry& entry = m_entries[m_used++];
    entry.kind = kind;
    entry.table = table;
    return entry;
  }
  /// Room for this many entries without growing.
  void Reserve(size_t entries) { m_entries.reserve(entries); }
  std::span<Entry> Entries() { return {m_entries.data(), m_used}; }
  size_t Size() const { return m_used; }
  /// Forgets the entries; their rows and columns stay for the next use.
  void Clear() {
    m_used = 0;
    m_rowsUsed = 0;
    m_columnsUsed = 0;
  }
  /// Gives back the references of index entries that will not be written, and clears.
  void Abandon();
  /// The batch's number among those handed to the writer, counted from 1.
  uint64_t Sequence() const { return m_sequence; }
  void SetSequence(uint64_t sequence) { m_sequence = sequence; }

 private:
  // A row and the batch's column that it starts at.
  struct RowPlace {
    KpiRow row;
    size_t first = SIZE_MAX;
  };
  std::vector<Entry> m_entries;
  size_t m_used = 0;
  std::vector<RowPlace> m_rows;  // the rows of the entries that have one, in order
  size_t m_rowsUsed = 0;
  std::deque<CAppRecordColumn> m_columns;  // the rows' columns; a deque keeps them in place as it grows
  size_t m_columnsUsed = 0;
  uint64_t m_sequence = 0;
};

/// The writer of one KPI store: takes rows from the pipeline thread in order and writes them to
/// their tables; when stopped it writes out the queue, flushes every table and reports the flush
/// progress to the session window.
class CKpiIOThread final : public CJEXThread {
 public:
  /// The size of a writer message.
  static constexpr int kMsgSize = 64;

  CKpiIOThread(SessionInterface* session, CKpiIO* store);
  ~CKpiIOThread() override;

  void SetSession(SessionInterface* session) { m_session.store(session, std::memory_order_release); }
  /// An empty batch: one the writer has handed back, else a new one.
  std::unique_ptr<CKpiIOBatch> TakeBatch();
  /// Hands the batch's entries to the writer, which writes them in order, counts the batch
  /// written with the store and hands it back. False when it could not be handed over: its rows
  /// are lost.
  bool Send(std::unique_ptr<CKpiIOBatch> batch);
  /// Lets the queue run dry, flush everything and end; waits for the thread. 0.
  int Stop();
  int Slot5(int, int) {
    m_slot5 = true;
    return 0;
  }

  int run() override;

 private:
  // Puts a message of the data in the queue; false when none could be had.
  bool Post(const SKpiIOMsg& data);
  void Handle(CKpiIOBatch& batch, CKpiIOBatch::Entry& entry);
  void WriteValueRow(const CKpiIOBatch::Entry& entry);
  void FlushAll();

  // Whether the queue holds a message the writer has not taken, without asking the queue.
  bool Posted() const { return m_posted.load(std::memory_order_acquire) != m_taken; }

  // While batches come, the writer looks for them this often on its own instead of waiting on
  // the queue, and goes back to waiting after this many looks found none.
  static constexpr std::chrono::milliseconds kPause{2};
  static constexpr int kIdleLooks = 25;

  std::atomic<bool> m_stop{false};
  std::atomic<uint64_t> m_posted{0};  // messages put in the queue (pipeline thread)
  uint64_t m_taken = 0;               // messages taken from it (writer thread)
  Event m_stopping;                   // set by Stop: ends a look's pause at once
  std::atomic<bool> m_stopped{false};
  bool m_slot5 = false;
  CKpiIO* m_store;
  std::atomic<SessionInterface*> m_session;
  std::mutex m_returnLock;
  std::vector<std::unique_ptr<CKpiIOBatch>> m_returned;  // written batches, for reuse
  // The writer's own row and index column for the rows it builds.
  std::deque<CAppRecordColumn> m_rowColumns;
  KpiRow m_row;
  CAppRecordColumn m_indexColumn;
  KpiRow m_indexRow{&m_indexColumn};
  std::unique_ptr<CCommitCrew> m_crew;  // the writer's, made when it starts
};
