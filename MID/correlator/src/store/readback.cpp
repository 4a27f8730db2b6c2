// Reading back what a run wrote, for a saved session opened for viewing: the call table's
// columns, the direction definitions, the network elements and the column IE definitions. A
// walk over a table reads rows from 0 until one cannot be read and keeps what it read.
#include <cstring>

#include "Nucleus/session.h"
#include "dissector/ctifile.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/callio.h"
#include "store/tables.h"

namespace {

// The name field may fill its array without a terminator, so the length is bounded by the array
// size.
std::string DefName(const _SRecordDataDef& def) {
  return std::string(def.name, strnlen(def.name, sizeof def.name));
}

// Calls f(row, names) for every row of the table, names being the table's column names.
template <typename F>
void ForEachRow(CSessionAppRecordIO* io, F&& f) {
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  // A table that was not opened, or whose definitions cannot be read, counts as one without rows:
  // f is not called.
  if (io == nullptr || io->GetRecordDataDef(count, defs) != 0) return;
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) names.push_back(DefName(defs[i]));
  std::vector<CAppRecordColumn*>* row = nullptr;
  // Row and names are matched by position, so the callbacks stop at the shorter of the two. The
  // first failed read ends the walk without an error, and what f has stored by then stays.
  for (uint64_t n = 0; io->ReadRecord(n, row) == 0 && row != nullptr; ++n) f(*row, names);
}

// The row's u32 values by column name.
std::map<std::string, uint32_t> Numbers(const std::vector<CAppRecordColumn*>& row,
                                        const std::vector<std::string>& names) {
  // Columns that are null or of another type get no entry, so a caller can tell a missing value
  // from a stored 0 with count.
  std::map<std::string, uint32_t> out;
  for (size_t i = 0; i < row.size() && i < names.size(); ++i)
    if (row[i] && row[i]->GetType() == APP_RECORD_DATA_UINT32) out[names[i]] = row[i]->GetValue().u32;
  return out;
}

_SCorrParaDef Para(uint32_t protocolId, uint32_t ieId) {
  _SCorrParaDef para;
  para.protocolId = protocolId;
  para.ieId = ieId;
  return para;
}

// The IE's catalogue node in the session's first stack; NULL when it has none.
_CtiNodeInfo* FindCtiNode(SessionInterface* session, uint32_t protocolId, uint32_t ieId) {
  // Only the first stack is searched. A missing stack, protocol or catalogue file gives NULL, just
  // as an unknown IE does.
  std::vector<CStk*>* stacks = nullptr;
  if (session == nullptr || session->GetStkList(stacks) != 0 || stacks == nullptr || stacks->empty() ||
      (*stacks)[0] == nullptr)
    return nullptr;
  CProtocol* protocol = (*stacks)[0]->GetProtocolById(protocolId);
  CCtiFile* cti = protocol ? protocol->GetCtiFile() : nullptr;
  return cti ? cti->FindNodeByID(ieId) : nullptr;
}

}  // namespace

int CCallIO::ReadColumnTypes(_SCallTraceInstance& instance) {
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  // The call table must be open here, as callIO is used without a check, unlike in the other
  // readers.
  if (instance.callIO->GetRecordDataDef(count, defs) != 0) return -1;
  for (int i = 0; i < count; ++i) {
    const std::string name = DefName(defs[i]);
    // The table's definitions overwrite the types and visibility the instance was constructed
    // with; a column the table lacks keeps its entry.
    instance.columnTypes[name] = defs[i].type;
    instance.columnVisible[name] = (defs[i].flags & 1) != 0;
  }
  return 0;
}

void CCallIO::ReadDirections(_SCallTraceInstance& instance) {
  ForEachRow(instance.dirIO.get(),
             [&](const std::vector<CAppRecordColumn*>& row, const std::vector<std::string>& names) {
               // The lookups below use operator[], so an id that is missing from the row becomes 0
               // and the row still yields a direction.
               std::map<std::string, uint32_t> ids = Numbers(row, names);
               instance.directionStore.emplace_back(Para(ids[kSourceProtocolColumn], ids[kSourceIeColumn]),
                                                    Para(ids[kDestProtocolColumn], ids[kDestIeColumn]));
               // The list points into directionStore, so elements there must keep their addresses
               // while later rows are appended.
               instance.directions.push_back(&instance.directionStore.back());
             });
}

void CCallIO::ReadNetworkElements(_SCallTraceInstance& instance) {
  if (!instance.neIO) return;
  // Columns already declared are kept and act as a filter on the rows below; only when there are
  // none does the table itself supply them, each name mapped to itself.
  if (instance.neColumns.empty()) {
    int count = 0;
    const _SRecordDataDef* defs = nullptr;
    if (instance.neIO->GetRecordDataDef(count, defs) == 0)
      for (int i = 0; i < count; ++i) instance.neColumns[DefName(defs[i])] = DefName(defs[i]);
  }
  ForEachRow(instance.neIO.get(),
             [&](const std::vector<CAppRecordColumn*>& row, const std::vector<std::string>& names) {
               for (size_t i = 0; i < row.size() && i < names.size(); ++i) {
                 if (row[i] == nullptr || instance.neColumns.count(names[i]) == 0) continue;
                 // A reference to the map's slot, so that the element made for the first row is
                 // found again by later rows: one element per column, not per row.
                 CNetworkElement*& element = instance.networkElements[names[i]];
                 if (element == nullptr) element = &instance.networkElementStore.emplace_back(names[i]);
                 const std::string value = row[i]->GetText() ? row[i]->GetText() : "";
                 // Keyed by the value itself, so repeats collapse: a column holding A, B, A over
                 // three rows ends with two entries. A null text is kept as an empty value.
                 element->values[value] = value;
               }
             });
}

void CCallIO::ReadColumnIeDefs(_SCallTraceInstance& instance) {
  ForEachRow(instance.colDefIO.get(), [&](const std::vector<CAppRecordColumn*>& row,
                                          const std::vector<std::string>& names) {
    // Points into the current row's text; it is copied into the definition before the next row is
    // read.
    const char* column = nullptr;
    for (size_t i = 0; i < row.size() && i < names.size(); ++i)
      if (names[i] == kColumnNameColumn && row[i] && row[i]->GetType() == APP_RECORD_DATA_STRING)
        column = row[i]->GetText();
    const std::map<std::string, uint32_t> ids = Numbers(row, names);
    if (column == nullptr || !ids.count(kProtocolIdColumn) || !ids.count(kIeIdColumn)) return;
    auto def = std::make_unique<_SCorrParaDef>(Para(ids.at(kProtocolIdColumn), ids.at(kIeIdColumn)));
    def->name = column;
    // The writer stores CORR_NO_ID for a column that no IE feeds; such a definition is kept, but
    // without a catalogue lookup.
    if (def->protocolId != CORR_NO_ID && def->ieId != CORR_NO_ID)
      def->node = FindCtiNode(instance.session, def->protocolId, def->ieId);
    // When a column occurs in several rows, the last one replaces the earlier definitions.
    instance.columnIeDefs[column] = std::move(def);
  });
}
