#include "engine/callstat.h"

#include "dissector/ctifile.h"
#include "engine/icce.h"
#include "store/callio.h"

namespace {

constexpr int32_t kReportPara = 10;  // action_report_para
constexpr int32_t kUpdateNe = 12;    // action_update_ne

}  // namespace

CCorrValue ParaValue(const _SCorrParaDef& para) {
  return CCorrValue::FromIe(para.value,
                            std::span<const uint8_t>(para.payload, para.payload ? para.payloadLength : 0));
}

int32_t CCallStat::AddParaSet(const CCorrParaSet* set, int32_t action) {
  if (set == nullptr) return -1;
  for (const auto& [code, entry] : m_paraSets)
    if (code == action && entry.set == *set) return -1;
  _SCallParaEntry entry{CCorrParaSet(set->GetName()), action};
  const std::string instance = m_engine->GetName();
  for (const auto& [ref, para] : set->Params()) {
    entry.set.Insert(para);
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
  m_paraSets.emplace(action, std::move(entry));
  return 0;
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
  if (key) m_key = *key;
  return 0;
}

int32_t CCallStat::AddTransition(const _SCorrParaDef* value, ICallStat* child) {
  if (value == nullptr) return -1;
  return m_transitions.emplace(ParaValue(*value), child).second ? 0 : -1;
}

int32_t CCallStat::RemoveTransition(const _SCorrParaDef* value) {
  if (value == nullptr) return -1;
  // The child state belongs to the engine's array (and may be the child of other states): the
  // transition goes, the state stays.
  return m_transitions.erase(ParaValue(*value)) ? 0 : -1;
}

ICallStat* CCallStat::FindChild(const CCorrValue& value) const {
  auto it = m_transitions.find(value);
  return it != m_transitions.end() ? it->second : m_defaultChild;
}

int32_t CCallStat::GetColumnType(const _SCorrParaDef& para) {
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
