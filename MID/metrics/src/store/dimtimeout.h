#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Nucleus/timeoutkey.h"
#include "platform/export.h"

class CKpiItem;

/// The time-out key of one dimension value: its list place and latest time, and its key.
struct SDimValueTimeoutKey : public ITimeOutKey {
  explicit SDimValueTimeoutKey(std::string key) : m_key(std::move(key)) {}
  uint64_t m_use = 0;      // when it was used last, in the store's count of uses (next to the time)
  bool m_touched = false;  // used since the list was last brought up to date
  bool m_listed = false;   // in the manager's list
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
  /// The key's value is used at time, as the store's use number use (counting every use of every
  /// manager's values): the key becomes the newest. Only a tick reads the list, so the key takes
  /// its place there when a tick next settles it, among the keys used since in the order of their
  /// last use, as if each had been moved to the tail at every use. A use may be told late, before
  /// the tick.
  void Touch(SDimValueTimeoutKey* key, const _STimeVal& time, uint64_t use) {
    key->setLatestTime(time);
    key->m_use = use;
    if (!key->m_touched) {
      key->m_touched = true;
      m_touched.push_back(key);
      m_touchedListed += key->m_listed;
    }
  }
  /// Moves the keys used since the last tick to the tail, in the order of their last use.
  void Settle();
  /// Settles the list, then drops the expired values and then the oldest values beyond the
  /// maximum number. A tick that would drop nothing leaves the list to a later tick.
  void tickCallback(const _STimeVal& now) override;

  const std::set<CKpiItem*>& Items() const { return m_items; }

 private:
  void Drop(ITimeOutKey* key);
  // Whether a tick at now, settling the list, would drop a value.
  bool WouldDrop(const _STimeVal& now);

  std::map<std::string, std::unique_ptr<SDimValueTimeoutKey>> m_keys;
  std::set<CKpiItem*> m_items;
  int m_maxNumber = kDefaultMaxNumber;
  std::vector<SDimValueTimeoutKey*> m_touched;  // used since the list was settled, owned by m_keys
  size_t m_touchedListed = 0;                   // those of them in the list
};
