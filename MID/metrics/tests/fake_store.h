#pragma once

#include <list>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "metrics/kpiconfigtarget.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"

namespace metrics_test {

/// A KPI store reduced to what the definition reader fills: global dimensions, the item map and
/// the dimensions' time-out managers (their limits and registered items). It owns the groups.
class FakeKpiStore final : public IKpiConfigTarget {
 public:
  struct Global {
    std::unique_ptr<CMeasValue> value;
    bool inUse = false;
  };
  struct Manager {
    int timeoutSeconds = 30;  // what a new manager starts with
    int maxNumber = 30;
    std::set<CKpiItem*> items;
  };

  ~FakeKpiStore() {
    for (CKpiGroup* group : groups) delete group;
  }

  bool AddGlobalDimension(std::unique_ptr<CMeasValue>& value) override {
    auto [it, added] = globals.try_emplace(value->getColumnName());
    if (added) it->second.value = std::move(value);
    return added;
  }
  CMeasValue* FindGlobalDimension(const std::string& name, bool markInUse) override {
    auto it = globals.find(name);
    if (it == globals.end()) return nullptr;
    it->second.inUse |= markInUse;
    return it->second.value.get();
  }
  void SetDimensionLimits(const std::string& name, int timeoutSeconds, int maxNumber) override {
    managers[name].timeoutSeconds = timeoutSeconds;
    managers[name].maxNumber = maxNumber;
  }
  void RegisterDimensionItem(const std::string& name, CKpiItem* item) override {
    managers[name].items.insert(item);
  }
  CKpiItem* FindKpiItem(const std::string& name) override {
    auto it = items.find(name);
    return it == items.end() ? nullptr : it->second;
  }
  void AddKpiItem(CKpiItem* item) override { items[item->GetItemName()] = item; }
  void RemoveKpiItem(CKpiItem* item) override {
    std::erase_if(items, [item](const auto& entry) { return entry.second == item; });
    for (auto& [name, manager] : managers) manager.items.erase(item);
  }

  /// The item of that name in the groups, or NULL.
  CKpiItem* Item(const std::string& name) const {
    for (CKpiGroup* group : groups) {
      std::list<CKpiItem*>* list = nullptr;
      group->GetAllKpiItems(list);
      for (CKpiItem* item : *list)
        if (item->GetItemName() == name) return item;
    }
    return nullptr;
  }

  std::map<std::string, Global> globals;
  std::map<std::string, Manager> managers;
  std::map<std::string, CKpiItem*> items;
  std::list<CKpiGroup*> groups;
};

}  // namespace metrics_test
