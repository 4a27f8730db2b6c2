/*
 * Sets up the columns an instance starts with and turns its column maps into the definitions from
 * which the writer builds its rows. The constructor fills the maps, later declarations add to
 * them, and TableColumnDefs reads them afresh on each call. The writer pairs definitions with the
 * columns of a row by position, so a table's set of columns must not change once its first row has
 * been made.
 */
#include "store/tables.h"

#include <algorithm>
#include <cstring>

#include "calls/call.h"
#include "calls/callpool.h"
#include "correlator/calltrace.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"

namespace {

_SRecordDataDef Def(const std::string& name, uint16_t type, uint16_t flags = 0) {
  _SRecordDataDef def;
  // Zeroing first supplies the terminator, since the copy below leaves at least the last byte of
  // the name untouched.
  std::memset(&def, 0, sizeof def);
  std::memcpy(def.name, name.data(), std::min(name.size(), sizeof def.name - 1));
  def.flags = flags;
  def.type = type;
  return def;
}

}  // namespace

_SCallTraceInstance::_SCallTraceInstance(std::string instanceName, SessionInterface* instanceSession)
    : name(std::move(instanceName)), session(instanceSession) {
  columnTypes = {{kFrameListColumn, APP_RECORD_DATA_BLOB},
                 {kCallIdColumn, APP_RECORD_DATA_UINT32},
                 {kCallStatusColumn, APP_RECORD_DATA_CHAR},
                 {kCallDurationColumn, APP_RECORD_DATA_DURATION}};
  columnVisible = {{kFrameListColumn, false},
                   {kCallIdColumn, true},
                   {kCallStatusColumn, true},
                   {kCallDurationColumn, true}};
  // No IE feeds these two, so they carry CORR_NO_ID in both ids and still get a row in the
  // column-definition table.
  for (const char* column : {kCallIdColumn, kFrameListColumn}) {
    auto none = std::make_unique<_SCorrParaDef>();
    none->protocolId = none->ieId = CORR_NO_ID;
    columnIeDefs[column] = std::move(none);
  }
  for (const char* column : {kDestIeColumn, kDestProtocolColumn, kSourceIeColumn, kSourceProtocolColumn})
    dirColumns[column] = column;
  indexColumns[kIndexCallIdColumn] = kIndexCallIdColumn;
}

_SCallTraceInstance::~_SCallTraceInstance() {
  if (callPool) callPool->Close();
  // The instance holds a reference of its own to each of these two calls and gives it back here.
  if (reusedCall) reusedCall->Release();
  if (handedOut) handedOut->Release();
  for (auto* io : {&callIO, &neIO, &dirIO, &colDefIO, &indexIO})
    if (*io) (*io)->CloseAll();
}

std::vector<_SRecordDataDef> TableColumnDefs(const _SCallTraceInstance& instance, _ECallTable table) {
  std::vector<_SRecordDataDef> defs;
  switch (table) {
    case CALL_TABLE:
      for (const auto& [name, type] : instance.columnTypes) {
        auto visible = instance.columnVisible.find(name);
        // The bool becomes bit 0 of the flags: 1 for visible, 0 for hidden or for a column without
        // a visibility entry.
        defs.push_back(Def(name, uint16_t(type), visible != instance.columnVisible.end() && visible->second));
      }
      break;
    case NE_TABLE:
      for (const auto& [name, same] : instance.neColumns) defs.push_back(Def(name, APP_RECORD_DATA_STRING));
      break;
    case DIR_TABLE:
      for (const auto& [name, same] : instance.dirColumns) defs.push_back(Def(name, APP_RECORD_DATA_UINT32));
      break;
    case COLUMN_DEF_TABLE:
      // Listed by hand in ascending name order, the order the maps give the other tables.
      defs = {Def(kColumnNameColumn, APP_RECORD_DATA_STRING), Def(kIeIdColumn, APP_RECORD_DATA_UINT32),
              Def(kProtocolIdColumn, APP_RECORD_DATA_UINT32)};
      break;
    case INDEX_TABLE:
      for (const auto& [name, same] : instance.indexColumns)
        defs.push_back(Def(name, APP_RECORD_DATA_UINT32));
      break;
    default:
      break;
  }
  return defs;
}
