#pragma once

#include <list>
#include <string>

#include "platform/export.h"

class CKpiItem;

/// One kpi_group of a definition file: a name, a description and its items (owned, file order).
class TALVEX_EXPORT CKpiGroup {
 public:
  CKpiGroup();
  /// Deletes the items.
  ~CKpiGroup();
  CKpiGroup(const CKpiGroup&) = delete;
  CKpiGroup& operator=(const CKpiGroup&) = delete;

  void SetGroupName(std::string name) { m_name = std::move(name); }
  std::string GetGroupName() const { return m_name; }
  void SetDescription(std::string text) { m_description = std::move(text); }
  std::string GetDescription() const { return m_description; }
  /// Hands out the group's own item list; 0.
  int GetAllKpiItems(std::list<CKpiItem*>*& out) {
    out = &m_items;
    return 0;
  }

 private:
  std::string m_name;
  std::string m_description;
  std::list<CKpiItem*> m_items;
};
