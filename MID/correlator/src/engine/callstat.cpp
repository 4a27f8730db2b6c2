/*
 * Holds one state of the call state machine: which child a key value leads to, and which
 * parameters its actions use. While the rules load, AddParaSet copies each set, declares its
 * columns in the store and resolves it for later use. AddTransition fills a map by value and, for
 * numbers, a second one by plain number, which RemoveTransition keeps in step. Lookups fall back
 * to the default child.
 */
#include "engine/callstat.h"

#include <tuple>

#include "dissector/ctifile.h"
#include "engine/icce.h"
#include "store/callio.h"

namespace {

constexpr int32_t kReportPara = 10;  // action_report_para
constexpr int32_t kUpdateNe = 12;    // action_update_ne

}  // namespace

CCorrValue ParaValue(const _SCorrParaDef& para) {
  // A null payload gives an empty span, whatever payloadLength says.
  return CCorrValue::FromIe(para.value,
                            std::span<const uint8_t>(para.payload, para.payload ? para.payloadLength : 0));
}

int32_t CCallStat::AddParaSet(const CCorrParaSet* set, int32_t action) {
  if (set == nullptr) return -1;
  // The same set may stand under two different actions; only a repeat under one action is refused,
  // before anything reaches the store.
  for (const auto& [code, entry] : m_paraSets)
    if (code == action && entry.set == *set) return -1;
  CCorrParaSet copy(set->GetName());
  const std::string instance = m_engine->GetName();
  for (const auto& [ref, para] : set->Params()) {
    copy.Insert(para);
    if (m_store == nullptr) continue;
    if (action == kReportPara) {
      // A parameter whose IE gives no column type has no column: nothing is stored for it.
      const int32_t type = GetColumnType(para);
      if (type <= 0) continue;
      m_store->SetColumnType(instance, para.name, type, para.guiVisible != 0);
      m_store->AddColumnIeDef(instance, para.name, &para);
    } else if (action == kUpdateNe) {
      m_store->AddNeColumn(instance, para.name);
    }
  }
  // Resolve runs once the entry sits in the map, because params holds pointers into the entry's
  // own set and multimap nodes do not move.
  m_paraSets
      .emplace(std::piecewise_construct, std::forward_as_tuple(action),
               std::forward_as_tuple(std::move(copy), action))
      ->second.Resolve();
  return 0;
}

void _SCallParaEntry::Resolve() {
  params.clear();
  keyOrder.clear();
  keyable = set.Size() > 0;
  for (const auto& [ref, para] : set.Params()) {
    keyable = keyable && para.protocolId != CORR_NO_ID;
    params.push_back(&para);
  }
  // A key keeps the first value of each name, in name order.
  std::map<std::string, uint32_t> firsts;
  // emplace ignores a name already present. Parameters named B, A, B give A at place 1 and B at
  // place 0, so keyOrder becomes 1, 0.
  for (uint32_t i = 0; i < params.size(); ++i) firsts.emplace(params[i]->name, i);
  for (const auto& [name, place] : firsts) keyOrder.push_back(place);
}

int32_t CCallStat::DelParaSet(const CCorrParaSet* set, int32_t action) {
  if (set == nullptr) return -1;
  for (auto it = m_paraSets.begin(); it != m_paraSets.end(); ++it)
    if (it->first == action && it->second.set == *set) {
      m_paraSets.erase(it);
      return 0;
    }
  return -1;
}

int32_t CCallStat::SetKeyIe(const _SCorrParaDef* key) {
  // A null key leaves the earlier one in place and still returns 0.
  if (key) m_key = *key;
  return 0;
}

int32_t CCallStat::AddTransition(const _SCorrParaDef* value, ICallStat* child) {
  if (value == nullptr) return -1;
  CCorrValue key = ParaValue(*value);
  const _SCorrValueItem* first = key.First();
  const bool number = first != nullptr && first->type == CORR_VALUE_NUMBER;
  // Taken before the key is moved into the map, since first points into it.
  const uint32_t n = number ? first->value : 0;
  if (!m_transitions.emplace(std::move(key), child).second) return -1;
  if (number) m_numberChildren.emplace(n, child);
  return 0;
}

int32_t CCallStat::RemoveTransition(const _SCorrParaDef* value) {
  if (value == nullptr) return -1;
  // The child state belongs to the engine's array (and may be the child of other states): the
  // transition goes, the state stays.
  const CCorrValue key = ParaValue(*value);
  if (!m_transitions.erase(key)) return -1;
  if (const _SCorrValueItem* first = key.First(); first && first->type == CORR_VALUE_NUMBER)
    m_numberChildren.erase(first->value);
  return 0;
}

ICallStat* CCallStat::FindChild(const CCorrValue& value) const {
  auto it = m_transitions.find(value);
  return it != m_transitions.end() ? it->second : m_defaultChild;
}

int32_t CCallStat::GetColumnType(const _SCorrParaDef& para) {
  // Without a catalogue node, only the packet time, which belongs to no protocol, has a column.
  if (para.node == nullptr) return para.protocolId == CORR_NO_ID && para.ieId == CORR_IE_PACKET_TIME ? 8 : 0;
  switch (para.node->nodeType) {
    case 4:
    case 7:
    case 8:
      return 7;
    case 5:
      return 6;
    case 6:
    case 16:
    case 17:
      return 10;
    case 9:
      return 1;
    case 10:
    case 15:
      return 5;
    case 11:
    case 12:
    case 13:
    case 14:
      return 14;
    case 18:
      return 13;
    default:
      return 0;
  }
}
