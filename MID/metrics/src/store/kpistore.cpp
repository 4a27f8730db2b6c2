#include "kpistore.h"

#include <algorithm>

#include "Nucleus/session.h"
#include "Nucleus/sessionapp.h"
#include "cellnumbers.h"
#include "formula/cellmath.h"
#include "metrics/dimvalue.h"
#include "metrics/kpiconfigreader.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiguischeme.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "rowcells.h"

namespace {

template <typename F>
void ForEachItem(const std::list<CKpiGroup*>& groups, F&& f) {
  for (CKpiGroup* group : groups) {
    std::list<CKpiItem*>* items = nullptr;
    group->GetAllKpiItems(items);
    for (CKpiItem* item : *items) f(item);
  }
}

using kpi_row::CopyCell;
using kpi_row::SetTime;
using kpi_row::Zero;

}  // namespace

CKpiIO::CKpiIO() : m_schemes(std::make_unique<CKpiGuiSchemeConfig>()) {}

CKpiIO::~CKpiIO() {
  StopThread();
  Clear();
}

int CKpiIO::Start() {
  if (!m_thread) m_thread = std::make_unique<CKpiIOThread>(m_session, this);
  m_thread->activate();
  return 0;
}

void CKpiIO::StopThread() {
  SendQueuedRows();
  if (m_thread) m_thread->Stop();
}

int CKpiIO::Stop() {
  StopThread();
  return 0;
}

void CKpiIO::Release() { delete this; }

void CKpiIO::Clear() {
  if (m_batch) m_batch->Abandon();  // rows of tables about to go; none when a writer ran
  for (CKpiGroup* group : m_groups) delete group;
  m_groups.clear();
  m_items.clear();
  m_itemTables.clear();
  m_dimTables.clear();
  m_globals.clear();
  m_managers.clear();
  m_loaded = false;
  m_planStale = true;
}

void CKpiIO::Reset() {
  if (m_thread) {
    StopThread();
    m_thread.reset();
    Start();
  }
  m_schemes = std::make_unique<CKpiGuiSchemeConfig>();
  Clear();
}

int CKpiIO::LoadKpiConfigs(int, SessionInterface* session, _SSessionApp* app) {
  Reset();
  m_session = session;
  std::unique_ptr<CKpiConfigReader> reader = CKpiConfigReader::Create(this, m_confDir);
  if (!reader) return -1;
  if (app) {
    for (auto& [name, instance] : app->instances)
      if (reader->ReadFile(name.c_str(), session, &m_groups) != 0) return -1;
  }
  reader->CheckItemDimensions();
  if (BuildItemTables() != 0) return -1;
  if (m_thread)
    m_thread->SetSession(session);
  else
    m_thread = std::make_unique<CKpiIOThread>(session, this);
  m_loaded = true;
  return 0;
}

int CKpiIO::BuildItemTables() {
  m_planStale = true;
  ForEachItem(m_groups, [&](CKpiItem* item) {
    item->UpdateDimensionMeasValue(this);
    auto table = std::make_unique<CKpiItemDbIO>();
    table->Init(m_session, this, item);
    m_itemTables[item->GetItemName()] = std::move(table);
  });
  ForEachItem(m_groups, [&](CKpiItem* item) {
    CKpiItem::ColumnMap* dims = nullptr;
    item->GetDimensions(dims);
    if (dims->empty()) return;
    auto add = [&](const std::map<std::string, CMeasValue*>& over) {
      auto table = std::make_unique<CKpiDimTableIO>();
      table->Init(m_session, this, item, over);
      const std::string name = table->SeriesName();
      m_dimTables[name] = std::move(table);
    };
    if (item->GetDimLogOperator() == LOG_OPERATOR_OR || dims->size() == 1) {
      for (auto& [name, value] : *dims) add({{name, value}});
      return;
    }
    add(*dims);
    // The values of a combination live as long and as many as those of its dimensions allow: a
    // manager of the fixed 30 values would drop all but 30 combinations at every tick, each then
    // coming back as a new record that closes and reopens its index table.
    std::string joined;
    int timeout = 0, maxNumber = 0;
    for (auto& [name, value] : *dims) {
      joined += (joined.empty() ? "" : "_") + name;
      if (CDimValueTimeOutKeyManager* own = GetDimTimeoutManager(name, false)) {
        timeout = std::max(timeout, own->getTimeOutSeconds());
        maxNumber = std::max(maxNumber, own->GetMaxNumber());
      }
    }
    if (!GetDimTimeoutManager(joined, false) && timeout > 0 && maxNumber > 0) {
      CDimValueTimeOutKeyManager* manager = GetDimTimeoutManager(joined, true);
      manager->setTimeOutSeconds(timeout);
      manager->SetMaxNumber(maxNumber);
    }
  });
  return 0;
}

CKpiItemDbIO* CKpiIO::ItemTable(const std::string& item) {
  auto it = m_itemTables.find(item);
  return it == m_itemTables.end() ? nullptr : it->second.get();
}

int CKpiIO::ReadKpiRecord(std::string item, uint64_t record, KpiRecordMap*& out) {
  CKpiItemDbIO* table = ItemTable(item);
  if (!table) return -1;
  return table->ReadShared(record, out);
}

int CKpiIO::ReadKpiRecordInto(const std::string& item, uint64_t record, KpiRecordMap* out) {
  CKpiItemDbIO* table = ItemTable(item);
  if (!table || !out) return -1;
  return table->Read(record, *out);
}

int CKpiIO::GetKpiGroups(std::list<CKpiGroup*>*& out) {
  out = &m_groups;
  return 0;
}

IKpiGuiSchemeConfig* CKpiIO::GetGuiSchemeConfig() { return m_schemes.get(); }

int CKpiIO::ReadDimRecord(std::string table, uint64_t record, KpiRecordMap*& out) {
  auto it = m_dimTables.find(table);
  if (it == m_dimTables.end()) return -1;
  return it->second->ReadShared(record, out);
}

uint64_t CKpiIO::GetDimRecordCount(std::string table) {
  auto it = m_dimTables.find(table);
  return it == m_dimTables.end() ? RECORD_NONE : it->second->RecordCount();
}

uint64_t CKpiIO::GetKpiRecordCount(std::string item) {
  CKpiItemDbIO* table = ItemTable(item);
  return table ? table->RecordCount() : RECORD_NONE;
}

int CKpiIO::ReadDimValueRecords(std::string item, CMeasValue* dimension,
                                std::vector<CAppRecordColumn*>* values, uint64_t occurrence,
                                KpiRecordMap*& out) {
  if (!ItemTable(item) || !dimension) return -1;
  std::vector<const CAppRecordColumn*> texts;
  if (values)
    for (CAppRecordColumn* value : *values) texts.push_back(value);
  return ReadDimValueRecord(item, dimension, item + "_" + dimension->getColumnName() + DimValueText(texts),
                            occurrence, out);
}

int CKpiIO::ReadDimValueRecord(std::string item, CMeasValue*, std::string key, uint64_t occurrence,
                               KpiRecordMap*& out) {
  CKpiItemDbIO* table = ItemTable(item);
  if (!table) return -1;
  CKpiItem* owner = table->Item();
  uint64_t record = RECORD_NONE;
  bool found = false;
  owner->EnterProtectDim2AllKpiValuesMap();
  CKpiItem::DimValueMap* all = owner->GetDimension2KpiValues();
  if (auto it = all->find(key); it != all->end()) {
    found = true;
    SDimValue2KpiValue* value = it->second;
    std::vector<CAppRecordColumn*>* row = nullptr;
    if (value->m_indexTable) {
      uint64_t at = occurrence;
      if (at == RECORD_NONE) at = value->m_indexTable->GetTotalRecordNo() - 1;
      if (value->m_indexTable->ReadRecord(at, row) == 0 && row) record = IndexRecord(*row);
    }
  }
  owner->LeaveProtectDim2AllKpiValuesMap();
  if (!found) {
    // A value no longer in memory: its index table, read and closed again. Outside a saved
    // session only an existing table is read, so that a read leaves no new table behind.
    auto index = std::make_unique<CSessionAppRecordIO>();
    if (index->Open(DimValueSeriesName(key).c_str(), m_session, APP_RECORD_FILE_KPI_TABLE, true) != 0)
      return -1;
    uint64_t at = occurrence;
    if (at == RECORD_NONE) at = index->GetTotalRecordNo() - 1;
    std::vector<CAppRecordColumn*>* row = nullptr;
    if (index->ReadRecord(at, row) == 0 && row && !row->empty()) record = IndexRecord(*row);
    index->CloseAll();
  }
  if (record == RECORD_NONE) return -1;
  return ReadKpiRecord(item, record, out);
}

CKpiItem* CKpiIO::FindKpiItem(std::string item) {
  auto it = m_items.find(item);
  return it == m_items.end() ? nullptr : it->second;
}

bool CKpiIO::AddGlobalDimension(std::unique_ptr<CMeasValue>& value) {
  auto [it, added] = m_globals.try_emplace(value->getColumnName());
  if (added) it->second.value = std::move(value);
  m_planStale = true;
  return added;
}

CMeasValue* CKpiIO::FindGlobalDimension(const std::string& name, bool markInUse) {
  auto it = m_globals.find(name);
  if (it == m_globals.end()) return nullptr;
  if (markInUse && !it->second.inUse) {
    it->second.inUse = true;
    m_planStale = true;
  }
  return it->second.value.get();
}

void CKpiIO::SetDimensionLimits(const std::string& name, int timeoutSeconds, int maxNumber) {
  CDimValueTimeOutKeyManager* manager = GetDimTimeoutManager(name, true);
  manager->setTimeOutSeconds(timeoutSeconds);
  manager->SetMaxNumber(maxNumber);
}

void CKpiIO::RegisterDimensionItem(const std::string& name, CKpiItem* item) {
  GetDimTimeoutManager(name, true)->AddItem(item);
}

CKpiItem* CKpiIO::FindKpiItem(const std::string& name) {
  auto it = m_items.find(name);
  return it == m_items.end() ? nullptr : it->second;
}

void CKpiIO::AddKpiItem(CKpiItem* item) {
  m_items[item->GetItemName()] = item;
  m_planStale = true;
}

void CKpiIO::RemoveKpiItem(CKpiItem* item) {
  std::erase_if(m_items, [item](const auto& entry) { return entry.second == item; });
  m_planStale = true;
  for (auto& [name, manager] : m_managers) manager->RemoveItem(item);
}

CDimValueTimeOutKeyManager* CKpiIO::GetDimTimeoutManager(const std::string& name, bool create) {
  auto it = m_managers.find(name);
  if (it != m_managers.end()) return it->second.get();
  if (!create) return nullptr;
  return m_managers.emplace(name, std::make_unique<CDimValueTimeOutKeyManager>()).first->second.get();
}

CKpiIOBatch& CKpiIO::NextBatch() {
  if (m_batch) HandOver();  // full
  m_batch = m_thread ? m_thread->TakeBatch() : std::make_unique<CKpiIOBatch>();
  // A new batch takes room for as many entries as the batches had before, instead of growing
  // (moving every entry) while a tick fills it.
  m_batch->Reserve(m_batchEntries);
  return *m_batch;
}

KpiRow& CKpiIO::QueueRow(_EKpiIOMsgKind kind, void* table, size_t width) {
  return Batch().Add(kind, table, width);
}

void CKpiIO::HandOver() {
  // A batch that is lost leaves its number to the next one, so that the values its rows referred
  // to count as written once that one is.
  m_batch->SetSequence(m_batchesHanded + 1);
  m_batchEntries = std::max(m_batchEntries, m_batch->Size());
  if (m_thread) {
    if (m_thread->Send(std::move(m_batch))) ++m_batchesHanded;
  } else {
    m_batch->Abandon();
  }
}

const SDimValueRowColumns* CKpiIO::NewRowColumns(SDimValue2KpiValue& value) {
  std::vector<std::unique_ptr<const SDimValueRowColumns>>& made = value.m_rowColumns;
  // Earlier row columns stay while rows queued with them wait.
  if (value.m_lastBatch <= m_batchesWritten.load(std::memory_order_acquire)) made.clear();
  auto columns = std::make_unique<SDimValueRowColumns>();
  for (auto& [name, copy] : value.m_kpiValues) {
    if (copy == value.m_ownValue) columns->kpiColumn = columns->columns.size();
    columns->columns.push_back(*copy->getValue());
  }
  value.m_currentColumns = columns.get();
  made.push_back(std::move(columns));
  return value.m_currentColumns;
}

[[gnu::always_inline]] inline void CKpiIO::QueueValueRow(CKpiItemDbIO* table, SDimValue2KpiValue& value,
                                                         const CAppRecordColumn& kpi, uint64_t record) {
  // The value's columns are made with it; only a value that comes back takes some anew.
  const SDimValueRowColumns* columns = value.m_currentColumns ? value.m_currentColumns : NewRowColumns(value);
  table->CountQueuedRow();
  CKpiIOBatch::Entry& entry = Batch().AddEntry(KPI_IO_VALUE_ROW, table);
  entry.value = &value;
  entry.columns = columns;
  entry.kpi = kpi_cell::ValueOf(kpi);
  entry.kpiPresent = kpi.IsPresent();
  entry.time = m_now;
  entry.record = record;
  value.m_lastBatch = m_batchesHanded + 1;  // the batch the entry is in
}

KpiRow& CKpiIO::QueueItemRow(CKpiItemDbIO* table, size_t width) {
  table->CountQueuedRow();
  return QueueRow(KPI_IO_ITEM_ROW, table, width);
}

void CKpiIO::QueueDimRow(CKpiDimTableIO* table) {
  table->CopyCurrentValues(QueueRow(KPI_IO_DIM_ROW, table, table->Dimensions().size()));
}

void CKpiIO::QueueIndexRow(SDimValue2KpiValue* value, uint64_t record) {
  // The index column is defined as a uint32 and the record store writes a column only by its
  // definition's type, so the record number is written as one: a value table does not reach
  // 2^32 rows, and a number that does not fit is left out rather than cut.
  if (record > UINT32_MAX) return;
  value->AddRef();
  CAppRecordColumn& column = *QueueRow(KPI_IO_INDEX_ROW, value, 1)[0];
  _unRecordColumnValue number = kpi_cell::ZeroValue();
  number.u32 = uint32_t(record);
  kpi_cell::Store(column, {APP_RECORD_DATA_UINT32, number});
  if (!column.IsPresent()) column.SetPresent(true);
}

void CKpiIO::WriteItemRows(CKpiItemDbIO* table) {
  static const CAppRecordColumn kNoValue;
  if (!m_planStale) m_plan.WriteGlobals();  // rows copy them
  CKpiItem* item = table->Item();
  SetTime(*item->GetTimeStampMeasValue()->getValue(), m_now);
  const bool reset = item->GetResetAction();
  item->ClearOpenInterval();
  ++m_plan.epoch;  // a new interval: values enter it again
  CKpiItem::ColumnMap* dims = nullptr;
  item->GetDimensions(dims);
  if (item->GetDimIndexed() && !dims->empty()) {
    // Rows of the values met in the interval; an item that met none has nothing to write.
    const CKpiItem::DimValueList& tick = item->GetCurrTickDimension2KpiValues();
    if (tick.empty()) return;
    uint64_t record = table->QueuedRows();
    item->SetWrittenBatches(&m_batchesWritten);
    for (SDimValue2KpiValue* value : tick) {
      // A KPI value of a fixed size (but a time, which the row's time would replace): the writer
      // builds the rows from the value's row columns, so that only the value's own cells are
      // touched here.
      if (value->m_ownValue) {
        CAppRecordColumn& kpi = *value->m_ownValue->getValue();
        const _eAppRecordDataType type = kpi.GetType();
        if (kpi_row::FixedSize(type) && type != APP_RECORD_DATA_TIMESTAMP) {
          QueueValueRow(table, *value, kpi, record++);
          if (reset) Zero(kpi);
          continue;
        }
      }
      std::vector<CAppRecordColumn*>& cells = value->m_cells;
      if (cells.size() != value->m_kpiValues.size()) {
        cells.clear();
        for (auto& [name, copy] : value->m_kpiValues) cells.push_back(copy->getValue());
      }
      KpiRow& row = QueueItemRow(table, cells.size());
      for (size_t column = 0; column < cells.size(); ++column) {
        if (cells[column]->GetType() == APP_RECORD_DATA_TIMESTAMP) SetTime(*cells[column], m_now);
        CopyCell(*row[column], *cells[column]);
      }
      if (reset)
        if (value->m_ownValue) Zero(*value->m_ownValue->getValue());
      QueueIndexRow(value, record++);
    }
    item->ClearCurrTickDimValues();
    return;
  }
  CKpiItem::ColumnMap* columns = nullptr;
  item->getAllColumns(columns);
  KpiRow& row = QueueItemRow(table, columns->size());
  size_t column = 0;
  for (auto& [name, cell] : *columns) *row[column++] = cell ? *cell->getValue() : kNoValue;
  // Only the KPI value starts again; the time and the dimensions are what they are.
  if (reset) Zero(*item->getKpiMeasValue()->getValue());
}

[[gnu::always_inline]] inline void CKpiIO::NoteUse(CKpiFramePlan::Table& planned, uint32_t slot) {
  CKpiFramePlan::Table::Slot& at = planned.byCombo[slot];
  if (!at.listed) {
    at.listed = true;
    planned.used.push_back(slot);
  }
  at.lastUse = NextUse();
  at.lastTime = m_now;
  m_plan.SumOf(planned, slot) += m_plan.AddendNow(m_plan.summed[planned.sums]);
  m_plan.dirty = true;
}

[[gnu::always_inline]] inline void CKpiIO::NoteSetUse(CKpiFramePlan::DimSet& set, uint32_t combo) {
  CKpiFramePlan::DimSet::Hot& use = set.hot[combo];
  if (!use.listed) {
    use.listed = true;
    set.used.push_back(combo);
  }
  // One use number per table, as if each had noted its own.
  const size_t width = set.adders.size();
  m_uses += width;
  use.last = m_uses;
  use.time = m_now;
  uint64_t* sums = set.sums.data() + size_t(combo) * width;
  const CKpiFramePlan::DimSet::Adder* adder = set.adders.data();
  if (!m_plan.cellAddends)
    for (size_t i = 0; i < width; ++i) sums[i] += adder[i].factor * *adder[i].now;
  else
    for (size_t i = 0; i < width; ++i) sums[i] += m_plan.AddendNow(m_plan.summed[adder[i].summed]);
  m_plan.dirty = true;
}

[[gnu::always_inline]] inline bool CKpiIO::UseSummed(CKpiFramePlan::Table& planned, uint32_t slot) {
  CKpiFramePlan::Table::Slot& at = planned.byCombo[slot];
  CKpiItem* item = planned.item;
  if (!at.entry || !at.cache.value || at.cache.drops != item->Drops()) return false;
  // The first use in an interval enters the value in the interval's values.
  if (at.interval != item->IntervalsEnded()) {
    item->EnterInterval(at.cache.value);
    at.interval = item->IntervalsEnded();
  }
  NoteUse(planned, slot);
  return true;
}

void CKpiIO::UpdateDimTables() {
  CKpiFramePlan& plan = Plan();
  size_t noted = 0;  // sets whose combination was ready
  for (size_t s : plan.setOrder) {
    CKpiFramePlan::DimSet& set = plan.sets[s];
    if (!plan.Complete(set)) continue;
    if (!set.combos.Fixed()) plan.WriteGlobals();  // its cells are read
    const uint32_t combo = plan.Number(set);
    if (combo < set.hot.size() && set.hot[combo].ready == plan.epoch) {
      NoteSetUse(set, combo);
      if (++noted == plan.sets.size() && plan.fastRoot != SIZE_MAX) MarkGathering();
      continue;
    }
    bool ready = combo != CDimComboIndex::kNone;
    for (size_t t : set.tables) {
      CKpiFramePlan::Table& planned = plan.tables[t];
      // A combination met before is the table's slot at once.
      if (planned.sums != SIZE_MAX && combo < planned.byCombo.size() && UseSummed(planned, combo)) continue;
      ready = false;
      UpdateDimTable(planned, combo);
    }
    if (!ready) continue;
    if (set.hot.size() <= combo) set.hot.resize(size_t(combo) + 1);
    plan.SumOf(plan.tables[set.tables.back()], combo);  // the combination's sums are there
    set.hot[combo].ready = plan.epoch;
    // Every table noted its use: as ready as a set that was.
    if (++noted == plan.sets.size() && plan.fastRoot != SIZE_MAX) MarkGathering();
  }
}

void CKpiIO::MarkGathering() {
  // Every set's combination of this message is ready: the next messages of the root's
  // combination only gather until the slot epoch changes.
  m_plan.gathering.Mark(m_plan.sets[m_plan.fastRoot].current, m_plan.slotEpoch);
}

void CKpiIO::UpdateDimTable(CKpiFramePlan::Table& planned, uint32_t combo) {
  CKpiFramePlan& plan = m_plan;
  ++plan.epoch;  // slots change
  ++plan.slotEpoch;
  CKpiDimTableIO* table = planned.table;
  if (!planned.manager) planned.manager = table->Manager(this);
  const bool sums = planned.sums != SIZE_MAX;
  plan.WriteGlobals();  // a value may be made from them, a key formatted
  if (combo < planned.byCombo.size() && planned.byCombo[combo].entry) {
    CKpiFramePlan::Table::Slot& slot = planned.byCombo[combo];
    planned.item->SetCurrDimMeasValue(m_session, slot.entry->key, planned.manager, slot.cache, this, !sums);
    if (sums) EnterSummed(planned, combo);
    return;
  }
  // A new combination, or values without a number: found by their bytes.
  bool isNew = false;
  CKpiDimTableIO::KeyEntry& entry = table->CurrentKey(isNew);
  if (combo != CDimComboIndex::kNone) {
    if (planned.byCombo.size() <= combo) planned.byCombo.resize(size_t(combo) + 1);
    planned.byCombo[combo].entry = &entry;
    planned.item->SetCurrDimMeasValue(m_session, entry.key, planned.manager, planned.byCombo[combo].cache,
                                      this, !sums);
    if (sums) EnterSummed(planned, combo);
  } else {
    // Sums are kept per numbered combination only.
    if (sums) plan.StopSumming(plan.summed[planned.sums]);
    planned.item->SetCurrDimMeasValue(m_session, entry.key, planned.manager, entry.cache, this);
  }
  if (isNew) QueueDimRow(table);
}

void CKpiIO::EnterSummed(CKpiFramePlan::Table& planned, uint32_t slot) {
  CKpiFramePlan::Table::Slot& at = planned.byCombo[slot];
  CKpiItem* item = planned.item;
  SDimValue2KpiValue* value = at.cache.drops == item->Drops() ? at.cache.value : nullptr;
  if (!value) return;
  if (!value->m_ownValue || !kpi_number::IsInteger(value->m_ownValue->getValue()->GetType())) {
    m_plan.StopSumming(m_plan.summed[planned.sums]);
    if (value->m_timeoutKey) planned.manager->Touch(value->m_timeoutKey, m_now, NextUse());
    return;
  }
  at.interval = item->IntervalsEnded();
  // The sum stands for its formula: no current value is kept for it.
  item->ClearCurrDim2KpiValue();
  NoteUse(planned, slot);
}

void CKpiIO::OnIntervalTick(const _STimeVal& now) {
  m_now = now;
  FlushSums();
  for (auto& [name, table] : m_itemTables)
    if (table->Item()->ComputeTickCallbackKPIValue() == 0) WriteItemRows(table.get());
}

void CKpiIO::CloseIntervals() {
  FlushSums();
  for (auto& [name, table] : m_itemTables)
    if (table->Item()->ComputeTickCallbackKPIValue(true) == 0) WriteItemRows(table.get());
}

void CKpiIO::TickDimTimeouts(const _STimeVal& now) {
  m_now = now;
  FlushSums();
  for (auto& [name, manager] : m_managers) manager->tickCallback(now);
  ++m_plan.epoch;  // values may have been dropped
  if (!m_planStale) m_plan.SeeDrops();
  for (auto& [name, table] : m_itemTables) {
    CKpiItem* item = table->Item();
    item->EnterProtectDim2AllKpiValuesMap();
    item->ReapDroppedDimValues();
    item->LeaveProtectDim2AllKpiValuesMap();
  }
}

CKpiIO::Tables CKpiIO::TablesForFlush() {
  Tables tables;
  for (auto& [name, table] : m_dimTables) tables.dims.push_back(table.get());
  for (auto& [name, table] : m_itemTables) tables.items.push_back(table.get());
  return tables;
}
