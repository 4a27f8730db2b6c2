#pragma once

#include <memory>
#include <string>

class CKpiItem;
class CMeasValue;

/// What the definition reader and the items need of the KPI store they are loaded into: its
/// global dimensions, its item map and the time-out managers of its dimensions.
class IKpiConfigTarget {
 public:
  /// Enters a global dimension under its column name, not in use, and takes it over (value is
  /// then empty). False, leaving value with the caller, when a dimension of that name exists.
  virtual bool AddGlobalDimension(std::unique_ptr<CMeasValue>& value) = 0;
  /// The global dimension of that name, or NULL; with markInUse it is marked as used by an item.
  virtual CMeasValue* FindGlobalDimension(const std::string& name, bool markInUse) = 0;
  /// Gets or makes the time-out manager of the dimension and gives it the time-out in seconds and
  /// the maximum number of live values.
  virtual void SetDimensionLimits(const std::string& name, int timeoutSeconds, int maxNumber) = 0;
  /// Gets or makes the time-out manager of the dimension and registers the item with it.
  virtual void RegisterDimensionItem(const std::string& name, CKpiItem* item) = 0;
  /// The item of that name in the store's item map, or NULL.
  virtual CKpiItem* FindKpiItem(const std::string& name) = 0;
  /// Enters the item in the item map under its name (the group owns it).
  virtual void AddKpiItem(CKpiItem* item) = 0;
  /// Takes the item out of the item map and out of every time-out manager it is registered with.
  virtual void RemoveKpiItem(CKpiItem* item) = 0;

 protected:
  ~IKpiConfigTarget() = default;
};
