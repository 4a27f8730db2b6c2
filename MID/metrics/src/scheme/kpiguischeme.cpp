/*
 * Keeps KPI items grouped under scheme names, as a map from each name to a heap record that owns a
 * list of heap entries; the CKpiItem pointers in them are only borrowed. The first entry added
 * under a name creates its record, and removing the last one deletes it again. Removal and
 * destruction free the entries, so pointers to them held elsewhere dangle afterwards.
 */
#include "metrics/kpiguischeme.h"

#include <algorithm>
#include <cstring>

namespace {

void DeleteScheme(_SKpiGuiSchemeConfigItem* scheme) {
  for (SKpiItemPos* entry : *scheme->entries) delete entry;
  delete scheme->entries;
  delete scheme;
}

}  // namespace

CKpiGuiSchemeConfig::CKpiGuiSchemeConfig() = default;

CKpiGuiSchemeConfig::~CKpiGuiSchemeConfig() {
  for (auto& [name, scheme] : m_schemes) DeleteScheme(scheme);
}

_SKpiGuiSchemeConfigItem* CKpiGuiSchemeConfig::AddSchemeEntry(CKpiItem* item, std::string scheme, int layout,
                                                              int position) {
  // The record holds 127 characters; a longer name is refused rather than cut, so that two
  // names never end up as one scheme.
  if (scheme.size() >= _SKpiGuiSchemeConfigItem::kNameSize || scheme.find('\0') != std::string::npos)
    return nullptr;
  auto* entry = new SKpiItemPos{};
  entry->item = item;
  entry->position = position;
  auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) {
    auto* record = new _SKpiGuiSchemeConfigItem{};
    record->entries = new std::list<SKpiItemPos*>;
    // The layout comes from the call that creates the scheme; later calls with the same name leave
    // it as it is.
    record->layout = layout;
    std::memcpy(record->name, scheme.c_str(), scheme.size() + 1);
    it = m_schemes.emplace(std::move(scheme), record).first;
  }
  it->second->entries->push_back(entry);
  return it->second;
}

int CKpiGuiSchemeConfig::RemoveScheme(std::string scheme) {
  auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) return -1;
  DeleteScheme(it->second);
  m_schemes.erase(it);
  return 0;
}

int CKpiGuiSchemeConfig::RemoveSchemeEntry(std::string scheme, SKpiItemPos* entry) {
  auto it = m_schemes.find(scheme);
  if (it == m_schemes.end()) return -1;
  std::list<SKpiItemPos*>& entries = *it->second->entries;
  // Entries are matched by address; one that is not in the list is not deleted, and the call still
  // returns 0.
  if (auto found = std::find(entries.begin(), entries.end(), entry); found != entries.end()) {
    delete *found;
    entries.erase(found);
  }
  if (entries.empty()) {
    DeleteScheme(it->second);
    m_schemes.erase(it);
  }
  return 0;
}

int CKpiGuiSchemeConfig::GetSchemes(std::map<std::string, _SKpiGuiSchemeConfigItem*>*& out) {
  out = &m_schemes;
  return 0;
}
