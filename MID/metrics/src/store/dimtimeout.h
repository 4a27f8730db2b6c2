#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "Nucleus/timeoutkey.h"
#include "platform/export.h"

class CKpiItem;

/// The time-out key of one dimension value: its list place and latest time, and its key.
struct SDimValueTimeoutKey : public ITimeOutKey {
  explicit SDimValueTimeoutKey(std::string key) : m_key(std::move(key)) {}
  std::string m_key;
};

/// The idle values of one dimension (or of one combination of dimensions): at each tick the
/// values not used for the time-out, and then the oldest beyond the maximum number, leave the
/// registered items. Keys stay in the key map and are used again when a value comes back.
/// Pipeline thread only.
class TALVEX_EXPORT CDimValueTimeOutKeyManager : public CTimeOutKeyManager {
 public:
  static constexpr int kDefaultMaxNumber = 30;

  /// Registers an item whose values of this dimension expire here (once).
  void AddItem(CKpiItem* item) { m_items.insert(item); }
  /// Forgets an item (it is being destroyed).
  void RemoveItem(CKpiItem* item) { m_items.erase(item); }
  void SetMaxNumber(int number) { m_maxNumber = number; }
  int GetMaxNumber() const { return m_maxNumber; }
  /// The key object of a dimension-value key; made when missing and create is set, else NULL.
  SDimValueTimeoutKey* GetKey(const std::string& key, bool create);
  /// Drops the expired values, then the oldest values beyond the maximum number.
  void tickCallback(const _STimeVal& now) override;

  const std::set<CKpiItem*>& Items() const { return m_items; }

 private:
  void Drop(ITimeOutKey* key);

  std::map<std::string, std::unique_ptr<SDimValueTimeoutKey>> m_keys;
  std::set<CKpiItem*> m_items;
  int m_maxNumber = kDefaultMaxNumber;
};
