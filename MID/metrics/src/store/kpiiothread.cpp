#include "kpiiothread.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <latch>
#include <thread>

#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "kpistore.h"
#include "metrics/dimvalue.h"
#include "metrics/kpiitem.h"
#include "platform/winmsg.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "rowcells.h"

KpiRow& CKpiIOBatch::Add(_EKpiIOMsgKind kind, void* table, size_t width) {
  if (m_used == m_entries.size()) m_entries.push_back({kind, table, {}});
  Entry& entry = m_entries[m_used++];
  entry.kind = kind;
  entry.table = table;
  KpiRow& row = entry.row;
  // In a steady run the batch's rows come again as wide as before: the row still holds them.
  if (entry.first != m_columnsUsed || row.size() != width) {
    while (m_columns.size() < m_columnsUsed + width) m_columns.emplace_back();
    row.clear();
    for (size_t i = 0; i < width; ++i) row.push_back(&m_columns[m_columnsUsed + i]);
    entry.first = m_columnsUsed;
  }
  m_columnsUsed += width;
  return row;
}

CKpiIOBatch::Entry& CKpiIOBatch::AddEntry(_EKpiIOMsgKind kind, void* table) {
  if (m_used == m_entries.size()) m_entries.push_back({kind, table, {}});
  Entry& entry = m_entries[m_used++];
  entry.kind = kind;
  entry.table = table;
  return entry;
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

bool CKpiIOThread::Send(std::unique_ptr<CKpiIOBatch> batch) {
  SessionInterface* session = m_session.load(std::memory_order_acquire);
  CMsgMgrInterface* manager = session ? session->GetMsgMgr() : nullptr;
  if (!manager) manager = CMsgMgr::instance();
  CJEXMessage* msg = manager->AllocMsg(kMsgSize);
  if (!msg) {  // out of memory: the rows are lost, not leaked
    batch->Abandon();
    std::lock_guard lock(m_returnLock);
    m_returned.push_back(std::move(batch));
    return false;
  }
  const SKpiIOMsg data{KPI_IO_BATCH, batch.release()};
  std::memcpy(msg->DataPtr(), &data, sizeof data);
  putq(msg);
  return true;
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

void CKpiIOThread::Handle(CKpiIOBatch::Entry& entry) {
  switch (entry.kind) {
    case KPI_IO_ITEM_ROW:
      static_cast<CKpiItemDbIO*>(entry.table)->WriteRow(entry.row);
      break;
    case KPI_IO_ITEM_FLUSH:
      static_cast<CKpiItemDbIO*>(entry.table)->Flush();
      break;
    case KPI_IO_VALUE_ROW:
      WriteValueRow(entry);
      break;
    case KPI_IO_DIM_ROW:
      static_cast<CKpiDimTableIO*>(entry.table)->WriteRow(entry.row);
      break;
    case KPI_IO_INDEX_ROW: {
      auto* value = static_cast<SDimValue2KpiValue*>(entry.table);
      if (value->m_indexTable && value->m_indexTable->WriteRecord(value->m_indexRecords, entry.row) == 0)
        ++value->m_indexRecords;
      value->Release();
      break;
    }
    default:
      break;
  }
}

namespace {

// Flushing makes every table durable on its own and waits for the disk each time; several at
// once let the file system write them together. Progress counts the flushes done, in order.
constexpr size_t kFlushThreads = 64;

// One table's flush: with commit false it only writes the table out and starts the disk on it.
using TableFlush = std::function<void(bool commit)>;

class CParallelFlush {
 public:
  explicit CParallelFlush(std::function<void()> done) : m_done(std::move(done)) {}

  // Starts the disk on every table, then, once all are under way, commits each, several at a
  // time, so that the commits mostly wait for writes already started; returns when all are done.
  void Run(const std::vector<TableFlush>& flushes) {
    const size_t workers = std::min(kFlushThreads, flushes.size());
    std::latch started{ptrdiff_t(workers)};
    std::atomic<size_t> nextStart{0};
    std::atomic<size_t> next{0};
    auto work = [&] {
      for (size_t i; (i = nextStart.fetch_add(1, std::memory_order_relaxed)) < flushes.size();)
        flushes[i](false);
      started.arrive_and_wait();
      for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < flushes.size();) {
        flushes[i](true);
        std::lock_guard lock(m_lock);
        m_done();
      }
    };
    std::vector<std::thread> threads;
    for (size_t t = 1; t < workers; ++t) threads.emplace_back(work);
    work();
    for (std::thread& thread : threads) thread.join();
  }

 private:
  std::function<void()> m_done;
  std::mutex m_lock;
};

}  // namespace

void CKpiIOThread::FlushAll() {
  SessionInterface* session = m_session.load(std::memory_order_acquire);
  CKpiIO::Tables tables = m_store->TablesForFlush();
  size_t values = 0;
  for (CKpiItemDbIO* table : tables.items) {
    CKpiItem* item = table->Item();
    item->EnterProtectDim2AllKpiValuesMap();
    // Every queued row is written: dropped values close their index tables now.
    item->ReapDroppedDimValues();
    values += item->GetDimension2KpiValues()->size();
    item->LeaveProtectDim2AllKpiValuesMap();
  }
  const size_t total = tables.dims.size() + tables.items.size() + values;
  size_t count = 0;
  // The percentage in whole numbers of the flushes done, so that the last one gives 100.
  CParallelFlush flush([&] {
    ++count;
    if (session && total)
      PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, LPARAM(count * 100 / total));
  });
  if (total) {
    // Every table in one run, so that all the waits overlap: the index tables of each item's
    // values are held in place by the item's lock, taken in table order.
    std::vector<TableFlush> flushes;
    for (CKpiDimTableIO* table : tables.dims)
      flushes.push_back([table](bool commit) { commit ? table->Flush() : table->StartFlush(); });
    for (CKpiItemDbIO* table : tables.items)
      flushes.push_back([table](bool commit) { commit ? table->Flush() : table->StartFlush(); });
    for (CKpiItemDbIO* table : tables.items) {
      CKpiItem* item = table->Item();
      item->EnterProtectDim2AllKpiValuesMap();
      for (auto& [key, value] : *item->GetDimension2KpiValues()) {
        CSessionAppRecordIO* index = value->m_indexTable.get();
        flushes.push_back([index](bool commit) {
          if (index) commit ? index->Flush() : index->StartFlush();
        });
      }
    }
    flush.Run(flushes);
    for (CKpiItemDbIO* table : tables.items) table->Item()->LeaveProtectDim2AllKpiValuesMap();
  }
  if (session) PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, 100);
}

int CKpiIOThread::run() {
  for (;;) {
    CJEXMessage* msg = nullptr;
    const auto asked = std::chrono::steady_clock::now();
    if (getq(msg) != 0) {
      if (m_stop.load(std::memory_order_acquire)) break;
      continue;
    }
    // A message that was not waiting in the queue woke the writer.
    const bool woken = std::chrono::steady_clock::now() - asked > kWaited;
    SKpiIOMsg data;
    std::memcpy(&data, msg->DataPtr(), sizeof data);
    msg->release();
    if (data.kind != KPI_IO_BATCH) continue;
    std::unique_ptr<CKpiIOBatch> batch(data.batch);
    for (CKpiIOBatch::Entry& entry : batch->Entries()) Handle(entry);
    m_store->BatchWritten(batch->Sequence());
    batch->Clear();
    {
      std::lock_guard lock(m_returnLock);
      m_returned.push_back(std::move(batch));
    }
    // Woken, the writer pauses before its next look: while it has not found the queue empty, the
    // pipeline's hand-overs need not wake it, so a run faster than real time wakes it once for
    // several batches, written one after the other after the pause, instead of once a tick.
    if (woken && !m_stop.load(std::memory_order_acquire)) std::this_thread::sleep_for(kPause);
  }
  FlushAll();
  m_stopped.store(true, std::memory_order_release);
  return 0;
}

int CKpiIOThread::Stop() {
  m_stop.store(true, std::memory_order_release);
  join();
  return 0;
}
