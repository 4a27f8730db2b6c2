#include "kpiiothread.h"

#include <cstring>

#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "kpistore.h"
#include "metrics/dimvalue.h"
#include "metrics/kpiitem.h"
#include "platform/winmsg.h"
#include "recordstore/sessionrecordio.h"

CKpiIOThread::CKpiIOThread(SessionInterface* session, CKpiIO* store)
    : CJEXThread(16384), m_store(store), m_session(session) {}

CKpiIOThread::~CKpiIOThread() { Stop(); }

void CKpiIOThread::Queue(_EKpiIOMsgKind kind, void* table, KpiRow* row) {
  SessionInterface* session = m_session.load(std::memory_order_acquire);
  CMsgMgrInterface* manager = session ? session->GetMsgMgr() : nullptr;
  if (!manager) manager = CMsgMgr::instance();
  CJEXMessage* msg = manager->AllocMsg(kMsgSize);
  if (!msg) {  // out of memory: the row is lost, not leaked
    FreeKpiRow(row);
    if (kind == KPI_IO_INDEX_ROW) static_cast<SDimValue2KpiValue*>(table)->Release();
    return;
  }
  const SKpiIOMsg data{kind, table, row};
  std::memcpy(msg->DataPtr(), &data, sizeof data);
  putq(msg);
}

void CKpiIOThread::Handle(SKpiIOMsg& msg) {
  switch (msg.kind) {
    case KPI_IO_ITEM_ROW:
      static_cast<CKpiItemDbIO*>(msg.table)->WriteRow(*msg.row);
      break;
    case KPI_IO_ITEM_FLUSH:
      static_cast<CKpiItemDbIO*>(msg.table)->Flush();
      break;
    case KPI_IO_DIM_ROW:
      static_cast<CKpiDimTableIO*>(msg.table)->WriteRow(*msg.row);
      break;
    case KPI_IO_INDEX_ROW: {
      auto* value = static_cast<SDimValue2KpiValue*>(msg.table);
      if (value->m_indexTable && value->m_indexTable->WriteRecord(value->m_indexRecords, *msg.row) == 0)
        ++value->m_indexRecords;
      FreeKpiRow(msg.row);
      msg.row = nullptr;
      value->Release();
      break;
    }
    default:
      break;
  }
  FreeKpiRow(msg.row);
}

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
  auto progress = [&] {
    ++count;
    if (session && total)
      PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, LPARAM(count * 100 / total));
  };
  if (total) {
    for (CKpiDimTableIO* table : tables.dims) {
      table->Flush();
      progress();
    }
    for (CKpiItemDbIO* table : tables.items) {
      table->Flush();
      progress();
      CKpiItem* item = table->Item();
      item->EnterProtectDim2AllKpiValuesMap();
      for (auto& [key, value] : *item->GetDimension2KpiValues()) {
        if (value->m_indexTable) value->m_indexTable->Flush();
        progress();
      }
      item->LeaveProtectDim2AllKpiValuesMap();
    }
  }
  if (session) PostMessage(session->GetHwnd(), WM_PIPELINE_PROGRESS, 0, 100);
}

int CKpiIOThread::run() {
  for (;;) {
    CJEXMessage* msg = nullptr;
    if (getq(msg) != 0) {
      if (m_stop.load(std::memory_order_acquire)) break;
      continue;
    }
    SKpiIOMsg data;
    std::memcpy(&data, msg->DataPtr(), sizeof data);
    Handle(data);
    msg->release();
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
