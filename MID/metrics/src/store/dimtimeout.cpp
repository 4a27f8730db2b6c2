#include "dimtimeout.h"

#include <algorithm>

#include "metrics/kpiitem.h"

SDimValueTimeoutKey* CDimValueTimeOutKeyManager::GetKey(const std::string& key, bool create) {
  auto it = m_keys.find(key);
  if (it != m_keys.end()) return it->second.get();
  if (!create) return nullptr;
  return m_keys.emplace(key, std::make_unique<SDimValueTimeoutKey>(key)).first->second.get();
}

void CDimValueTimeOutKeyManager::Drop(ITimeOutKey* key) {
  const std::string& name = static_cast<SDimValueTimeoutKey*>(key)->m_key;
  for (CKpiItem* item : m_items) {
    item->EnterProtectDim2AllKpiValuesMap();
    item->DropDimValue(name);
    item->LeaveProtectDim2AllKpiValuesMap();
  }
  removeTimeoutKey(key);
}

void CDimValueTimeOutKeyManager::Settle() {
  std::sort(m_touched.begin(), m_touched.end(),
            [](const SDimValueTimeoutKey* a, const SDimValueTimeoutKey* b) { return a->m_use < b->m_use; });
  for (SDimValueTimeoutKey* key : m_touched) {
    addTimeoutKey(key);
    key->m_touched = false;
  }
  m_touched.clear();
}

void CDimValueTimeOutKeyManager::tickCallback(const _STimeVal& now) {
  Settle();
  ITimeOutKey* oldest = nullptr;
  while (getTimeoutKeys(oldest) &&
         int64_t(now.tv_sec) >= int64_t(oldest->getLatestTime().tv_sec) + getTimeOutSeconds())
    Drop(oldest);
  while (getTotalKeyNumber() > m_maxNumber && getTimeoutKeys(oldest)) Drop(oldest);
}
