// Column lists and colour rules of a view builder. The builder owns every record its lists point
// at; records come from new and go back through delete here and in the destructor only.

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "dissector/ctifile.h"
#include "dissector/multistkdec.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "presenter/decviewbuilder.h"

namespace {

// Indexed by MO_COLUMN_* value, so the order must follow that enum. Entry 3, MO_COLUMN_IE_VALUE,
// is null because such a column takes its name from the catalogue, and it must not reach SetName,
// which would build a string_view from a null pointer.
constexpr const char* kMoNames[] = {"Message No.", "Time Stamp", "Last Message", nullptr, "Last Protocol"};
constexpr const char* kMtNames[] = {"Message Tree",  "Value",      "Comments",
                                    "Decimal Value", "Bin Value",  "Internal Name",
                                    "Internal ID",   "Context ID", "Parent Context ID"};

// Cuts the name to the field and terminates it. A 64-byte field keeps at most 63 characters, so a
// longer catalogue comment loses its end.
template <size_t N>
void SetName(char (&field)[N], std::string_view name) {
  const size_t n = std::min(name.size(), N - 1);
  std::memcpy(field, name.data(), n);
  field[n] = '\0';
}

// Zeroes the stack, protocol and IE ids. It must not be called with MO_COLUMN_IE_VALUE, whose
// table entry is null.
_SMoColumn MoColumn(uint32_t type) {
  _SMoColumn c{};
  c.type = type;
  SetName(c.name, kMoNames[type]);
  c.enabled = 1;
  return c;
}

_SMtColumn MtColumn(uint32_t type, bool shown) {
  _SMtColumn c{};
  c.type = type;
  SetName(c.name, kMtNames[type]);
  c.enabled = 1;
  c.shown = shown;
  return c;
}

// Stores a heap copy, so the list never points at the caller's record. When the allocation fails
// it returns false and leaves the list as it was.
template <class T>
bool Append(std::vector<T*>& list, const T& record) {
  T* copy = new (std::nothrow) T(record);
  if (copy == nullptr) return false;
  list.push_back(copy);
  return true;
}

}  // namespace

void CDecViewBuilder::AddDefaultColumns() {
  for (uint32_t type :
       {MO_COLUMN_FRAME_NO, MO_COLUMN_TIME_STAMP, MO_COLUMN_LAST_MESSAGE, MO_COLUMN_LAST_PROTOCOL})
    Append(m_moColumns, MoColumn(type));
  // Types 0 to 4 are offered in the ordinary dialog and 5 to 8 only in its hidden mode, yet all
  // start enabled.
  for (uint32_t type = MT_COLUMN_TREE; type <= MT_COLUMN_PARENT_CONTEXT_ID; ++type)
    Append(m_mtColumns, MtColumn(type, type <= MT_COLUMN_BIN_VALUE));
}

// Hands out the builder's own vectors, not copies. The vectors stay in place when new columns are
// applied, but record pointers taken from them earlier may then be dangling.
void CDecViewBuilder::GetMtMoColumnInfoRef(std::vector<_SMoColumn*>*& moColumns,
                                           std::vector<_SMtColumn*>*& mtColumns) {
  moColumns = &m_moColumns;
  mtColumns = &m_mtColumns;
}

// Names and enabled flags do not count. Two time stamp columns are equal even with different
// time-format numbers in stackId, while IE columns must also agree in stack, protocol and IE.
bool CDecViewBuilder::IsEqualMoColumn(const _SMoColumn& a, const _SMoColumn& b) {
  if (a.type != b.type) return false;
  if (a.type != MO_COLUMN_IE_VALUE) return true;
  return a.stackId == b.stackId && a.protocolId == b.protocolId && a.ieId == b.ieId;
}

// Returns -1 both for a column equal to a listed one and when memory runs out; the list is
// unchanged in either case.
int CDecViewBuilder::AddMoColumn(const _SMoColumn& column) {
  for (const _SMoColumn* listed : m_moColumns)
    if (IsEqualMoColumn(*listed, column)) return -1;
  return Append(m_moColumns, column) ? 0 : -1;
}

int CDecViewBuilder::AddMtColumn(const _SMtColumn& column) { return Append(m_mtColumns, column) ? 0 : -1; }

int CDecViewBuilder::DelMoColumn(_SMoColumn*) { return 0; }

int CDecViewBuilder::DelMtColumn(_SMtColumn*) { return 0; }

// Replaces the whole list with copies in the given order, without looking for duplicates. A null
// list empties it, and null entries are skipped.
int CDecViewBuilder::ApplyNewMoColumn(std::vector<_SMoColumn*>* columns) {
  // Copies first: the given records may be the builder's own.
  std::vector<_SMoColumn*> fresh;
  if (columns != nullptr)
    for (const _SMoColumn* c : *columns)
      if (c != nullptr && !Append(fresh, *c)) {
        // The old list has not been touched yet, so freeing the partial copies leaves the builder
        // as it was.
        for (_SMoColumn* f : fresh) delete f;
        return -1;
      }
  for (_SMoColumn* old : m_moColumns) delete old;
  m_moColumns = std::move(fresh);
  return 0;
}

int CDecViewBuilder::ApplyNewMtColumn(std::vector<_SMtColumn*>* columns) {
  std::vector<_SMtColumn*> fresh;
  if (columns != nullptr)
    for (const _SMtColumn* c : *columns)
      if (c != nullptr && !Append(fresh, *c)) {
        for (_SMtColumn* f : fresh) delete f;
        return -1;
      }
  // Only shown columns are replaced. Hidden records move over as they are, behind the new ones, so
  // their addresses stay valid and they must not be deleted here.
  for (_SMtColumn* old : m_mtColumns) {
    if (old->shown)
      delete old;
    else
      fresh.push_back(old);
  }
  m_mtColumns = std::move(fresh);
  return 0;
}

// Rewrites the name inside the given record. For an IE column the name is the node's internal
// unique name, else its comments, else the fixed text, which is also used when the stack, protocol
// or catalogue cannot be found.
int CDecViewBuilder::GetMoColumnName(_SMoColumn* column) {
  if (column == nullptr) return -1;
  if (column->type == MO_COLUMN_IE_VALUE) {
    CStk* stk = m_pDecoder->GetStk(column->stackId);
    CProtocol* protocol = stk != nullptr ? stk->GetProtocolById(column->protocolId) : nullptr;
    CCtiFile* cti = protocol != nullptr ? protocol->GetCtiFile() : nullptr;
    const _CtiNodeInfo* node = cti != nullptr ? cti->FindNodeByID(column->ieId) : nullptr;
    const char* name = MO_IE_NAME_NOT_DEFINED;
    if (node != nullptr && node->internalUniqueName != nullptr && node->internalUniqueName[0] != '\0')
      name = node->internalUniqueName;
    else if (node != nullptr && node->comments != nullptr && node->comments[0] != '\0')
      name = node->comments;
    SetName(column->name, name);
  } else if (column->type < std::size(kMoNames)) {
    SetName(column->name, kMoNames[column->type]);
  }
  // An unknown type keeps the name it had and still gives 0.
  return 0;
}

int CDecViewBuilder::GetMtColumnName(_SMtColumn* column) {
  if (column == nullptr) return -1;
  if (column->type < std::size(kMtNames)) SetName(column->name, kMtNames[column->type]);
  return 0;
}

CMOColorCfg* CDecViewBuilder::CreateMOColorCfg() {
  auto* rule = new (std::nothrow) CMOColorCfg();
  if (rule != nullptr) m_colorRules.push_back(rule);
  return rule;
}

// The rule is looked up by address, so an equal copy is not accepted. The list entry goes before
// the record is freed.
int CDecViewBuilder::DeleteMOColorCfg(CMOColorCfg* rule) {
  auto it = std::find(m_colorRules.begin(), m_colorRules.end(), rule);
  if (rule == nullptr || it == m_colorRules.end()) return -1;
  m_colorRules.erase(it);
  delete rule;
  return 0;
}

int CDecViewBuilder::GetMOColorCfgList(std::vector<CMOColorCfg*>*& out) {
  out = &m_colorRules;
  return 0;
}

bool CDecViewBuilder::IsExisted(CMOColorCfg& rule) {
  if (rule.sourceType != MO_COLOR_SOURCE_STACK) return false;
  for (const CMOColorCfg* listed : m_colorRules) {
    // strncmp stops at the end of the 64-byte field, so a target value that fills it without a NUL
    // is still compared within bounds.
    if (listed->sourceType == MO_COLOR_SOURCE_STACK && listed->stackId == rule.stackId &&
        listed->protocolId == rule.protocolId && listed->ieId == rule.ieId &&
        listed->protocolName == rule.protocolName &&
        std::strncmp(listed->targetValue, rule.targetValue, sizeof rule.targetValue) == 0)
      return true;
  }
  return false;
}
