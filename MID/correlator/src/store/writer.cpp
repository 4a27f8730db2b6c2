// The writer thread's side of the store: one handler per request kind. Rows are written with
// the numbers the tables give them (0, 1, 2 ... in the order they come); the results of the
// writes are not looked at, and a call whose row cannot be written is still released.
#include <cstring>

#include "calls/call.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/callio.h"
#include "store/calliotask.h"
#include "store/tables.h"

namespace {

// Texts of the tables are at most 255 characters.
constexpr size_t kMaxText = 255;

std::vector<CAppRecordColumn*> Pointers(const std::vector<std::unique_ptr<CAppRecordColumn>>& row) {
  std::vector<CAppRecordColumn*> out;
  out.reserve(row.size());
  for (const auto& c : row) out.push_back(c.get());
  return out;
}

void SetText(CAppRecordColumn& column, const std::string& text) {
  const std::string cut = text.substr(0, std::min(text.size(), kMaxText));
  _unRecordColumnData v{};
  v.value.text = cut.c_str();
  column.copyData(APP_RECORD_DATA_STRING, v);
}

void SetU32(CAppRecordColumn& column, uint32_t n) {
  _unRecordColumnData v{};
  v.value.u32 = n;
  column.copyData(APP_RECORD_DATA_UINT32, v);
}

// Makes the columns of a table's row on its first write, from the table's definitions.
void MakeRow(std::vector<std::unique_ptr<CAppRecordColumn>>& row, const std::vector<_SRecordDataDef>& defs) {
  if (!row.empty()) return;
  for (const _SRecordDataDef& def : defs) {
    auto column = std::make_unique<CAppRecordColumn>();
    if (def.type == APP_RECORD_DATA_STRING)
      SetText(*column, "");
    else
      SetU32(*column, 0);
    row.push_back(std::move(column));
  }
}

std::string DefName(const _SRecordDataDef& def) {
  return std::string(def.name, strnlen(def.name, sizeof def.name));
}

}  // namespace

void CCallIO::HandleRequest(const _SCallIoRequest& request) {
  std::unique_ptr<std::map<std::string, std::string>> networkElement(request.networkElement);
  std::unique_ptr<std::map<std::string, uint32_t>> direction(request.direction);
  if (request.instance == nullptr) {
    if (request.call) request.call->Release();
    return;
  }
  _SCallTraceInstance& instance = *request.instance;
  switch (request.kind) {
    case CALL_IO_WRITE_CALL:
      WriteCallRow(instance, request.call);
      break;
    case CALL_IO_WRITE_NE:
      WriteNeRow(instance, std::move(networkElement));
      break;
    case CALL_IO_WRITE_DIRECTION:
      WriteDirectionRow(instance, std::move(direction));
      break;
    case CALL_IO_WRITE_COLUMN_DEFS:
      WriteColumnDefRows(instance);
      break;
    case CALL_IO_FLUSH:
      for (auto* io : {&instance.neIO, &instance.dirIO, &instance.colDefIO, &instance.callIO})
        if (*io) (*io)->Flush();
      break;
    case CALL_IO_WRITE_INDEX:
      WriteIndexRow(instance, request.internalId, request.callId);
      break;
    default:
      if (request.call) request.call->Release();
      break;
  }
}

void CCallIO::WriteCallRow(_SCallTraceInstance& instance, ICall* call) {
  if (call == nullptr) return;
  auto* own = dynamic_cast<CCall*>(call);
  // Written without the queued-calls lock, which the views and the pipeline thread's counts wait
  // for; the row counts as the call leaves the queued calls, so no count sees it twice.
  const bool written = own && instance.callIO;
  if (written) instance.callIO->WriteRecord(own->GetCallId(), own->RecordColumns());
  const uint64_t stored = written ? instance.callIO->GetTotalRecordNo() : 0;
  {
    std::lock_guard queued(m_queuedCallsLock);
    if (written) instance.storedCalls = stored;
    instance.queuedCalls.Remove(call->GetCallId(), call);
  }
  call->Release();
}

void CCallIO::WriteNeRow(_SCallTraceInstance& instance,
                         std::unique_ptr<std::map<std::string, std::string>> values) {
  if (!instance.neIO || values == nullptr) return;
  const std::vector<_SRecordDataDef> defs = TableColumnDefs(instance, NE_TABLE);
  MakeRow(instance.neRow, defs);
  for (size_t i = 0; i < defs.size() && i < instance.neRow.size(); ++i) {
    auto it = values->find(DefName(defs[i]));
    SetText(*instance.neRow[i], it == values->end() ? std::string() : it->second);
  }
  instance.neIO->WriteRecord(instance.neRowCount++, Pointers(instance.neRow));
}

void CCallIO::WriteDirectionRow(_SCallTraceInstance& instance,
                                std::unique_ptr<std::map<std::string, uint32_t>> values) {
  if (!instance.dirIO || values == nullptr) return;
  const std::vector<_SRecordDataDef> defs = TableColumnDefs(instance, DIR_TABLE);
  MakeRow(instance.dirRow, defs);
  for (size_t i = 0; i < defs.size() && i < instance.dirRow.size(); ++i) {
    auto it = values->find(DefName(defs[i]));
    SetU32(*instance.dirRow[i], it == values->end() ? 0 : it->second);
  }
  instance.dirIO->WriteRecord(instance.dirRowCount++, Pointers(instance.dirRow));
}

void CCallIO::WriteColumnDefRows(_SCallTraceInstance& instance) {
  if (!instance.colDefIO) return;
  const std::vector<_SRecordDataDef> defs = TableColumnDefs(instance, COLUMN_DEF_TABLE);
  MakeRow(instance.colDefRow, defs);
  for (const auto& [column, para] : instance.columnIeDefs) {
    for (size_t i = 0; i < defs.size() && i < instance.colDefRow.size(); ++i) {
      const std::string name = DefName(defs[i]);
      if (name == kColumnNameColumn)
        SetText(*instance.colDefRow[i], column);
      else if (name == kProtocolIdColumn)
        SetU32(*instance.colDefRow[i], para ? para->protocolId : CORR_NO_ID);
      else if (name == kIeIdColumn)
        SetU32(*instance.colDefRow[i], para ? para->ieId : CORR_NO_ID);
    }
    instance.colDefIO->WriteRecord(instance.colDefRowCount++, Pointers(instance.colDefRow));
  }
}

void CCallIO::WriteIndexRow(_SCallTraceInstance& instance, int32_t internalId, uint32_t callId) {
  if (!instance.indexIO) return;
  // One row per call: its columns and their pointers are made once.
  if (instance.indexRow.empty()) {
    MakeRow(instance.indexRow, TableColumnDefs(instance, INDEX_TABLE));
    instance.indexRowColumns = Pointers(instance.indexRow);
  }
  if (instance.indexRow.empty()) return;
  SetU32(*instance.indexRow[0], callId);
  instance.indexIO->WriteRecord(uint64_t(uint32_t(internalId)), instance.indexRowColumns);
}
