#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Nucleus/timevalue.h"
#include "dimtimeout.h"
#include "frameplan.h"
#include "kpiiothread.h"
#include "kpitables.h"
#include "metrics/kpiconfigtarget.h"
#include "metrics/kpiio.h"

class CKpiGuiSchemeConfig;
class CKPIProcessorNode;
struct SDimValue2KpiValue;

/// A session's KPI store: the groups and items of the loaded definitions, the global dimensions,
/// the item and dimension tables with their writer thread, the dimensions' time-out managers and
/// the view-scheme set. Loading, frames and ticks run on one thread at a time (the pipeline's);
/// reads come from any thread.
class TALVEX_EXPORT CKpiIO final : public IKpiIO, public IKpiConfigTarget {
 public:
  CKpiIO();
  ~CKpiIO();
  CKpiIO(const CKpiIO&) = delete;
  CKpiIO& operator=(const CKpiIO&) = delete;

  /// The configuration folder holding "KPI/" (ending with "/"); empty: the installation's.
  void SetConfDir(std::string dir) { m_confDir = std::move(dir); }

  // IKpiIO
  int Start() override;
  int Stop() override;
  void Release() override;
  void Reset() override;
  int ReadKpiRecord(std::string item, uint64_t record, KpiRecordMap*& out) override;
  int GetKpiGroups(std::list<CKpiGroup*>*& out) override;
  IKpiGuiSchemeConfig* GetGuiSchemeConfig() override;
  int LoadKpiConfigs(int flag, SessionInterface* session, _SSessionApp* app) override;
  int ReadDimRecord(std::string table, uint64_t record, KpiRecordMap*& out) override;
  uint64_t GetDimRecordCount(std::string table) override;
  uint64_t GetKpiRecordCount(std::string item) override;
  int ReadDimValueRecords(std::string item, CMeasValue* dimension, std::vector<CAppRecordColumn*>* values,
                          uint64_t occurrence, KpiRecordMap*& out) override;
  int ReadDimValueRecord(std::string item, CMeasValue* dimension, std::string key, uint64_t occurrence,
                         KpiRecordMap*& out) override;
  CKpiItem* FindKpiItem(std::string item) override;

  // IKpiConfigTarget
  bool AddGlobalDimension(std::unique_ptr<CMeasValue>& value) override;
  CMeasValue* FindGlobalDimension(const std::string& name, bool markInUse) override;
  void SetDimensionLimits(const std::string& name, int timeoutSeconds, int maxNumber) override;
  void RegisterDimensionItem(const std::string& name, CKpiItem* item) override;
  CKpiItem* FindKpiItem(const std::string& name) override;
  void AddKpiItem(CKpiItem* item) override;
  void RemoveKpiItem(CKpiItem* item) override;

  // Inside the engine.
  void SetProcessorNode(CKPIProcessorNode* node) { m_node = node; }
  SessionInterface* Session() const { return m_session; }
  void SetCurrentTime(const _STimeVal& now) { m_now = now; }
  /// The next number of the store's count of dimension-value uses, which orders them in their
  /// time-out managers.
  uint64_t NextUse() { return ++m_uses; }
  /// Puts what summing items keep in the plan into their cells (before anything reads them).
  void FlushSums() {
    if (m_planStale) return;
    m_plan.Flush();
    m_plan.WriteGlobals();
  }
  const _STimeVal& CurrentTime() const { return m_now; }
  /// Builds every item's value table and dimension tables; 0.
  int BuildItemTables();
  /// Reads a value-table record of the item (all ones: the last) into out, emptied first.
  int ReadKpiRecordInto(const std::string& item, uint64_t record, KpiRecordMap* out);
  /// Queues the rows of the item (at an interval's end, or per computed frame).
  void WriteItemRows(CKpiItemDbIO* table);
  /// The row of the item table's next record, width columns, for the caller to fill.
  KpiRow& QueueItemRow(CKpiItemDbIO* table, size_t width);
  void QueueDimRow(CKpiDimTableIO* table);
  void QueueIndexRow(SDimValue2KpiValue* value, uint64_t record);
  /// Hands the rows queued so far to the writer, in one message (the node does it after each
  /// message and tick, mostly with none queued).
  void SendQueuedRows() {
    if (m_batch && m_batch->Size() != 0) HandOver();
  }
  /// Writer thread: the batch numbered sequence and all before it are written.
  void BatchWritten(uint64_t sequence) { m_batchesWritten.store(sequence, std::memory_order_release); }
  /// Brings up to date the dimension tables all of whose dimensions this message filled (marked
  /// in the plan's global dimensions).
  void UpdateDimTables();
  /// A message of a frame plan (CKpiFramePlan::fastRoot), all its globals filled: gathers it
  /// under its root combination when that is ready in this epoch, and marks its sources as seen
  /// (and their numbers pending); false (nothing done but the root's number) otherwise.
  bool GatherMessage();
  void OnIntervalTick(const _STimeVal& now);
  void TickDimTimeouts(const _STimeVal& now);
  /// The run ends: items with an open interval evaluate their final formula and write its rows.
  void CloseIntervals();
  CDimValueTimeOutKeyManager* GetDimTimeoutManager(const std::string& name, bool create);

  /// The global dimensions in name order, with their in-use marks.
  struct GlobalDimension {
    std::unique_ptr<CMeasValue> value;
    bool inUse = false;
  };
  std::map<std::string, GlobalDimension>& GlobalDimensions() { return m_globals; }
  const std::list<CKpiGroup*>& Groups() const { return m_groups; }
  const std::map<std::string, std::unique_ptr<CKpiDimTableIO>>& DimTables() const { return m_dimTables; }
  /// What every frame does, laid out again after the definitions changed.
  CKpiFramePlan& Plan() {
    if (m_planStale) {
      m_plan.Build(*this);
      m_planStale = false;
    }
    return m_plan;
  }

  /// The tables the writer flushes at its end (dimension tables, item tables, name order).
  struct Tables {
    std::vector<CKpiDimTableIO*> dims;
    std::vector<CKpiItemDbIO*> items;
  };
  Tables TablesForFlush();

 private:
  /// Rows queued before the writer gets them: a tick of many values goes out in parts of this
  /// many.
  static constexpr size_t kBatchRows = 4096;

  KpiRow& QueueRow(_EKpiIOMsgKind kind, void* table, size_t width);
  // The batch rows are queued in: a full one goes to the writer first.
  CKpiIOBatch& Batch() {
    if (m_batch && m_batch->Size() < kBatchRows) [[likely]]
      return *m_batch;
    return NextBatch();
  }
  CKpiIOBatch& NextBatch();
  // SendQueuedRows with rows queued.
  void HandOver();
  // The dimension value's row (and index row) for the writer to build, record r of the table.
  // kpi: the cell of the value's own KPI value.
  void QueueValueRow(CKpiItemDbIO* table, SDimValue2KpiValue& value, const CAppRecordColumn& kpi,
                     uint64_t record);
  // The value's current row columns made anew, when it has none or its columns changed.
  const SDimValueRowColumns* NewRowColumns(SDimValue2KpiValue& value);
  // A summing table's value of the slot is used by this message: true when the slot holds it
  // still, so that only its use is noted.
  bool UseSummed(CKpiFramePlan::Table& planned, uint32_t slot);
  // After SetCurrDimMeasValue made the slot's value current: notes its use, or makes the item
  // run its formula when the value cannot sum.
  void EnterSummed(CKpiFramePlan::Table& planned, uint32_t slot);
  void NoteUse(CKpiFramePlan::Table& planned, uint32_t slot);
  // A use of the set's ready combination by every table over it.
  void NoteSetUse(CKpiFramePlan::DimSet& set, uint32_t combo);
  void MarkGathering();
  // The table's value of this message's combination of its dimensions, made current.
  void UpdateDimTable(CKpiFramePlan::Table& planned, uint32_t combo);
  void StopThread();
  void Clear();
  CKpiItemDbIO* ItemTable(const std::string& item);

  _STimeVal m_now{0, 0};
  uint64_t m_uses = 0;  // dimension-value uses so far
  // Read by every message: beside the time and the use count.
  bool m_planStale = true;  // set by every change of the groups, items, globals or tables
  std::list<CKpiGroup*> m_groups;
  std::map<std::string, CKpiItem*> m_items;
  std::unique_ptr<CKpiGuiSchemeConfig> m_schemes;
  SessionInterface* m_session = nullptr;
  std::map<std::string, GlobalDimension> m_globals;
  std::map<std::string, std::unique_ptr<CKpiItemDbIO>> m_itemTables;
  std::map<std::string, std::unique_ptr<CKpiDimTableIO>> m_dimTables;
  std::unique_ptr<CKpiIOThread> m_thread;
  std::unique_ptr<CKpiIOBatch> m_batch;  // rows queued, not yet handed to the writer
  uint64_t m_batchesHanded = 0;          // batches handed to the writer; m_batch is the next
  size_t m_batchEntries = 0;             // entries of the largest batch handed over
  std::atomic<uint64_t> m_batchesWritten{0};
  bool m_loaded = false;
  std::map<std::string, std::unique_ptr<CDimValueTimeOutKeyManager>> m_managers;
  CKPIProcessorNode* m_node = nullptr;
  std::string m_confDir;
  CKpiFramePlan m_plan;
};

// In the node's message, without a call.
[[gnu::always_inline]] inline bool CKpiIO::GatherMessage() {
  CKpiFramePlan& plan = m_plan;
  if (plan.cellAddends) return false;
  uint64_t* const record = plan.gathering.Find(plan.slotEpoch);
  if (!record) return false;
  // The addends for the tables under the combination (and the items without a table); the
  // sources there (or not) as the node's Sum marks them.
  uint64_t* sum = plan.gathering.Gather(record, m_uses, m_now);
  m_uses += plan.usesPerMessage;
  for (CKpiFramePlan::SumSource& source : plan.sources) {
    for (size_t k = 0; k < 3; ++k) sum[k] += source.now3[k];
    sum += 3;
    if (!source.now) continue;
    source.seen = true;
    if (source.numberNow) {
      source.number = source.frameNumber;
      source.pending = true;
    }
  }
  plan.dirty = true;
  return true;
}
