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
  static_cast<SDimValueTimeoutKey*>(key)->m_listed = false;
}

void CDimValueTimeOutKeyManager::Settle() {
  std::sort(m_touched.begin(), m_touched.end(),
            [](const SDimValueTimeoutKey* a, const SDimValueTimeoutKey* b) { return a->m_use < b->m_use; });
  for (SDimValueTimeoutKey* key : m_touched) {
    addTimeoutKey(key);
    key->m_touched = false;
    key->m_listed = true;
  }
  m_touched.clear();
  m_touchedListed = 0;
}

bool CDimValueTimeOutKeyManager::WouldDrop(const _STimeVal& now) {
  // New keys, or more keys than the maximum: settled, the list shows which go.
  if (m_touchedListed < m_touched.size() || getTotalKeyNumber() > m_maxNumber) return true;
  // The oldest key once settled: the list's first untouched key, which is older than every
  // touched one, else the touched key used first.
  const SDimValueTimeoutKey* oldest = nullptr;
  if (m_touchedListed < size_t(getTotalKeyNumber())) {
    ITimeOutKey* key = nullptr;
    getTimeoutKeys(key);
    while (key && static_cast<SDimValueTimeoutKey*>(key)->m_touched) key = key->getNextKey();
    oldest = static_cast<SDimValueTimeoutKey*>(key);
  } else {
    for (const SDimValueTimeoutKey* key : m_touched)
      if (!oldest || key->m_use < oldest->m_use) oldest = key;
  }
  return oldest && int64_t(now.tv_sec) >= int64_t(oldest->getLatestTime().tv_sec) + getTimeOutSeconds();
}

void CDimValueTimeOutKeyManager::tickCallback(const _STimeVal& now) {
  // Settling at a later tick puts the keys in the same order: the keys touched by then sorted by
  // their last use behind the untouched ones.
  if (!m_touched.empty() && !WouldDrop(now)) return;
  Settle();
  ITimeOutKey* oldest = nullptr;
  while (getTimeoutKeys(oldest) &&
         int64_t(now.tv_sec) >= int64_t(oldest->getLatestTime().tv_sec) + getTimeOutSeconds())
    Drop(oldest);
  while (getTotalKeyNumber() > m_maxNumber && getTimeoutKeys(oldest)) Drop(oldest);
}
