#include "kpiiothread.h"

#include <cstring>
#include <functional>
#include <latch>
#include <mutex>

#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "commitcrew.h"
#include "kpistore.h"
#include "metrics/dimvalue.h"
#include "metrics/kpiitem.h"
#include "platform/winmsg.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "rowcells.h"

KpiRow& CKpiIOBatch::Add(_EKpiIOMsgKind kind, void* table, size_t width) {
  Entry& entry = AddEntry(kind, table);
  if (m_rowsUsed == m_rows.size()) m_rows.emplace_back();
  entry.record = m_rowsUsed;
  RowPlace& at = m_rows[m_rowsUsed++];
  KpiRow& row = at.row;
  // In a steady run the batch's rows come again as wide as before: the row still holds them.
  if (at.first != m_columnsUsed || row.size() != width) {
    while (m_columns.size() < m_columnsUsed + width) m_columns.emplace_back();
    row.clear();
    for (size_t i = 0; i < width; ++i) row.push_back(&m_columns[m_columnsUsed + i]);
    at.first = m_columnsUsed;
  }
  m_columnsUsed += width;
  return row;
}

void CKpiIOBatch::Abandon() {
  for (Entry& entry : Entries())
    if (entry.kind == KPI_IO_INDEX_ROW) static_cast<SDimValue2KpiValue*>(entry.table)->Release();
  Clear();
}

CKpiIOThread::CKpiIOThread(SessionInterface* session, CKpiIO* store)
    : CJEXThread(16384), m_store(store), m_session(session) {}

CKpiIOThread::~CKpiIOThread() { Stop(); }

std::unique_ptr<CKpiIOBatch> CKpiIOThread::TakeBatch() {
  std::lock_guard lock(m_returnLock);
  if (m_returned.empty()) return std::make_unique<CKpiIOBatch>();
  std::unique_ptr<CKpiIOBatch> batch = std::move(m_returned.back());
  m_returned.pop_back();
  return batch;
}

bool CKpiIOThread::Post(const SKpiIOMsg& data) {
  SessionInterface* session = m_session.load(std::memory_order_acquire);
  CMsgMgrInterface* manager = session ? session->GetMsgMgr() : nullptr;
  if (!manager) manager = CMsgMgr::instance();
  CJEXMessage* msg = manager->AllocMsg(kMsgSize);
  if (!msg) return false;
  std::memcpy(msg->DataPtr(), &data, sizeof data);
  putq(msg);
  m_posted.fetch_add(1, std::memory_order_release);
  return true;
}

bool CKpiIOThread::Send(std::unique_ptr<CKpiIOBatch> batch) {
  if (Post({KPI_IO_BATCH, batch.get()})) {
    batch.release();  // the writer's now
    return true;
  }
  // Out of memory: the rows are lost, not leaked.
  batch->Abandon();
  std::lock_guard lock(m_returnLock);
  m_returned.push_back(std::move(batch));
  return false;
}

void CKpiIOThread::WriteValueRow(const CKpiIOBatch::Entry& entry) {
  const std::vector<CAppRecordColumn>& columns = entry.columns->columns;
  if (m_row.size() != columns.size()) {
    while (m_rowColumns.size() < columns.size()) m_rowColumns.emplace_back();
    m_row.clear();
    for (size_t i = 0; i < columns.size(); ++i) m_row.push_back(&m_rowColumns[i]);
  }
  for (size_t i = 0; i < columns.size(); ++i) {
    if (i == entry.columns->kpiColumn)
      kpi_row::Store(*m_row[i], entry.kpi, entry.kpiPresent);
    else if (columns[i].GetType() == APP_RECORD_DATA_TIMESTAMP)
      kpi_row::SetTime(*m_row[i], entry.time);
    else
      kpi_row::CopyCell(*m_row[i], columns[i]);
  }
  static_cast<CKpiItemDbIO*>(entry.table)->WriteRow(m_row);
  // The index column is defined as a uint32 and the record store writes a column only by its
  // definition's type, so the record number is written as one: a value table does not reach
  // 2^32 rows, and a number that does not fit is left out rather than cut.
  SDimValue2KpiValue* value = entry.value;
  if (entry.record > UINT32_MAX || !value->m_indexTable) return;
  _unRecordColumnValue number = kpi_cell::ZeroValue();
  number.u32 = uint32_t(entry.record);
  kpi_row::Store(m_indexColumn, {APP_RECORD_DATA_UINT32, number}, true);
  if (value->m_indexTable->WriteRecord(value->m_indexRecords, m_indexRow) == 0) ++value->m_indexRecords;
}

void CKpiIOThread::Handle(CKpiIOBatch& batch, CKpiIOBatch::Entry& entry) {
  switch (entry.kind) {
    case KPI_IO_ITEM_ROW:
      static_cast<CKpiItemDbIO*>(entry.table)->WriteRow(batch.Row(entry));
      break;
    case KPI_IO_ITEM_FLUSH:
      static_cast<CKpiItemDbIO*>(entry.table)->Flush();
      break;
    case KPI_IO_VALUE_ROW:
      WriteValueRow(entry);
      break;
    case KPI_IO_DIM_ROW:
      static_cast<CKpiDimTableIO*>(entry.table)->WriteRow(batch.Row(entry));
      break;
    case KPI_IO_INDEX_ROW: {
      auto* value = static_cast<SDimValue2KpiValue*>(entry.table);
      if (value->m_indexTable &&
          value->m_indexTable->WriteRecord(value->m_indexRecords, batch.Row(entry)) == 0)
        ++value->m_indexRecords;
      value->Release();
      break;
    }
    default:
      break;
  }
}

namespace {

// Committing tables one by one waits for the disk each time; several at once let the file
// system write them together. More threads cost more than their commits gain.
constexpr size_t kFlushThreads = 32;

// Starts the disk on every table, then, once all are under way, commits each, several at a time,
// so that the commits mostly wait for writes already started; done after each commit, one at a
// time; returns when all are done. The crew's threads and the caller share the tables.
void CommitAll(const std::vector<CSessionAppRecordIO*>& tables, const std::function<void()>& done,
               CCommitCrew& crew) {
  if (tables.empty()) return;
  std::latch started{ptrdiff_t(crew.Helpers() + 1)};
  std::atomic<size_t> nextStart{0};
  std::atomic<size_t> next{0};
  std::mutex lock;
  crew.Run([&] {
    for (size_t i; (i = nextStart.fetch_add(1, std::memory_order_relaxed)) < tables.size();)
      if (tables[i]) tables[i]->StartFlush();
    started.arrive_and_wait();
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < tables.size();) {
      if (tables[i]) tables[i]->Flush();
      std::lock_guard hold(lock);
      done();
    }
  });
}

}  // namespace

void CKpiIOThread::FlushAll() {
  SessionInterface* session = m_session.load(std::memory_order_acquire);
  CKpiIO::Tables tables = m_store->TablesForFlush();
  for (CKpiItemDbIO* table : tables.items) {
    CKpiItem* item = table->Item();
    item->EnterProtectDim2AllKpiValuesMap();
    // Every queued row is written: dropped values close their index tables now.
    item->ReapDroppedDimValues();
    item->LeaveProtectDim2AllKpiValuesMap();
  }
  // Dimension tables, then each item table followed by its values' index tables, which the
  // item's lock holds in place (taken in table order).
  std::vector<CSessionAppRecordIO*> flushes;
  for (CKpiDimTableIO* table : tables.dims) flushes.push_back(table->RecordIO());
  for (CKpiItemDbIO* table : tables.items) {
    flushes.push_back(table->RecordIO());
    CKpiItem* item = table->Item();
    item->EnterProtectDim2AllKpiValuesMap();
    for (auto& [key, value] : *item->GetDimension2KpiValues()) flushes.push_back(value->m_indexTable.get());
  }
  const size_t total = flushes.size();
  size_t count = 0;
  // The percentage in whole numbers of the flushes done, so that the last one gives 100.
  CommitAll(
      flushes,
      [&] {
        ++count;
        if (session) PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, LPARAM(count * 100 / total));
      },
      *m_crew);
  for (CKpiItemDbIO* table : tables.items) table->Item()->LeaveProtectDim2AllKpiValuesMap();
  if (session) PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, 100);
}

int CKpiIOThread::run() {
  // The threads that commit the tables at the end start now, on this thread, while the run has
  // just begun: at the end they are there at once.
  m_crew = std::make_unique<CCommitCrew>(kFlushThreads - 1);
  int idle = kIdleLooks;  // looks since the last message; waiting on the queue from the start
  for (;;) {
    // A writer that does not ask the queue while it is empty stays marked awake in it, so that
    // the pipeline's hand-overs wake no one: while batches come the writer looks on its own, and
    // only after a while without any does it wait on the queue to be woken by the next one.
    if (!Posted() && !m_stop.load(std::memory_order_acquire) && idle < kIdleLooks) {
      ++idle;
      m_stopping.Wait(kPause);
      continue;
    }
    CJEXMessage* msg = nullptr;
    if (getq(msg) != 0) {
      if (m_stop.load(std::memory_order_acquire)) break;
      continue;
    }
    ++m_taken;
    idle = 0;
    SKpiIOMsg data;
    std::memcpy(&data, msg->DataPtr(), sizeof data);
    msg->release();
    // Put after every batch by the one thread that hands them over: nothing is left to write.
    if (data.kind == KPI_IO_STOP) break;
    if (data.kind != KPI_IO_BATCH) continue;
    std::unique_ptr<CKpiIOBatch> batch(data.batch);
    for (CKpiIOBatch::Entry& entry : batch->Entries()) Handle(*batch, entry);
    m_store->BatchWritten(batch->Sequence());
    batch->Clear();
    std::lock_guard lock(m_returnLock);
    m_returned.push_back(std::move(batch));
  }
  FlushAll();
  m_stopped.store(true, std::memory_order_release);
  return 0;
}

int CKpiIOThread::Stop() {
  // Without the message the writer sees the flag after its wait on the empty queue ends.
  if (!m_stop.exchange(true, std::memory_order_acq_rel)) {
    Post({KPI_IO_STOP, nullptr});
    m_stopping.Set();
  }
  join();
  return 0;
}
