/*
 * Edits a working copy of the colour rules held behind an IMOColorConfigInterface and writes it
 * back in one go. The constructor copies each rule and remembers the builder's own object beside
 * it. Add and Delete touch only the copies; Apply then carries the changes over, sorted by
 * protocol depth.
 */
#include "viewparts/colorthememodel.h"

#include <algorithm>
#include <cstring>

void CopyMOColorCfg(const CMOColorCfg& from, CMOColorCfg& to) {
  to.sourceType = from.sourceType;
  // For other source types the target's stack fields keep their old values.
  if (from.sourceType == MO_COLOR_SOURCE_STACK) {
    to.stackId = from.stackId;
    to.protocolId = from.protocolId;
    to.ieId = from.ieId;
    to.protocolName = from.protocolName;
    std::memcpy(to.targetValue, from.targetValue, sizeof to.targetValue);
  }
  to.highlighted = from.highlighted;
  to.bold = from.bold;
  to.textColour = from.textColour;
  to.backgroundColour = from.backgroundColour;
}

ColorThemeModel::ColorThemeModel(IMOColorConfigInterface* rules) : m_rules(rules) {
  std::vector<CMOColorCfg*>* list = nullptr;
  if (m_rules == nullptr || m_rules->GetMOColorCfgList(list) != 0 || list == nullptr) return;
  for (CMOColorCfg* rule : *list) {
    if (rule == nullptr) continue;
    Entry entry;
    CopyMOColorCfg(*rule, entry.rule);
    entry.builderRule = rule;
    m_entries.push_back(std::move(entry));
  }
}

ColorThemeModel::AddResult ColorThemeModel::Add(const CMOColorCfg& rule) {
  // Only protocolId is compared, so a rule that differs just in its colours still counts as a
  // duplicate.
  for (const Entry& e : m_entries)
    if (e.rule.protocolId == rule.protocolId) return AddResult::Duplicate;
  Entry entry;
  CopyMOColorCfg(rule, entry.rule);
  m_entries.push_back(std::move(entry));
  m_modified = true;
  return AddResult::Added;
}

bool ColorThemeModel::Delete(size_t row) {
  if (row >= m_entries.size()) return false;
  // Kept until Apply, because the builder's object still has to be deleted through the interface.
  m_removed.push_back(std::move(m_entries[row]));
  m_entries.erase(m_entries.begin() + std::ptrdiff_t(row));
  m_modified = true;
  return true;
}

bool ColorThemeModel::Apply(const std::function<int(uint32_t protocolId)>& depthOf) {
  if (!m_modified || m_rules == nullptr) return false;
  // Stable, so rules of equal depth keep their row order: depths 2, 1, 2 put the rows in the order
  // 1, 0, 2. depthOf must give the same answer for a protocol throughout the sort.
  std::stable_sort(m_entries.begin(), m_entries.end(), [&](const Entry& a, const Entry& b) {
    return depthOf(a.rule.protocolId) < depthOf(b.rule.protocolId);
  });
  for (const Entry& e : m_removed)
    if (e.builderRule != nullptr) m_rules->DeleteMOColorCfg(e.builderRule);
  m_removed.clear();
  // Each kept rule is deleted and created anew, so that the order of creation follows the sorted
  // rows.
  for (Entry& e : m_entries) {
    if (e.builderRule != nullptr) m_rules->DeleteMOColorCfg(e.builderRule);
    e.builderRule = m_rules->CreateMOColorCfg();
    if (e.builderRule != nullptr) CopyMOColorCfg(e.rule, *e.builderRule);
  }
  m_modified = false;
  return true;
}

std::string ColorThemeModel::SourceText(const CMOColorCfg& rule) {
  return "By Protocol/" + rule.protocolName;
}
