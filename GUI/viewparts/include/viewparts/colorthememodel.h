#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/export.h"
#include "presenter/viewcolumns.h"

/// Copies a colour rule as the colour dialogs do: the source type; for rules of a stack also stack
/// id, protocol id, IE id, protocol name and target value; always the flags and the colours.
TALVEX_EXPORT void CopyMOColorCfg(const CMOColorCfg& from, CMOColorCfg& to);

/// What the message-overview colour-theme dialog edits, without widgets: copies of a view
/// builder's colour rules, one per protocol, and the rules removed since the last apply. Apply
/// writes them back in stack order.
class TALVEX_EXPORT ColorThemeModel {
 public:
  struct Entry {
    CMOColorCfg rule;                    ///< the edited copy
    CMOColorCfg* builderRule = nullptr;  ///< the builder's rule it came from; NULL for a new one
  };
  enum class AddResult { Added, Duplicate };

  /// Copies of every rule of rules, in its order (rules may be NULL: no rules).
  explicit ColorThemeModel(IMOColorConfigInterface* rules);

  const std::vector<Entry>& Entries() const { return m_entries; }
  bool IsModified() const { return m_modified; }

  /// Appends rule unless a listed rule has its protocol id.
  AddResult Add(const CMOColorCfg& rule);
  /// Moves the entry of row to the removed list; false for a row that is not listed.
  bool Delete(size_t row);
  /// When modified: orders the rules so that every rule comes after the rules of its protocol's
  /// ancestors (a stable sort by depth: depthOf gives a protocol's number of ancestors, 0 for one
  /// not in the stack), deletes from the builder the rules of the removed and listed entries,
  /// creates a builder rule for each entry in the new order and clears the modified flag. False,
  /// changing nothing, when nothing was modified.
  bool Apply(const std::function<int(uint32_t protocolId)>& depthOf);

  /// The text of the rule list's first column: "By Protocol/<protocol name>".
  static std::string SourceText(const CMOColorCfg& rule);

 private:
  IMOColorConfigInterface* m_rules;  // not owned
  std::vector<Entry> m_entries;
  std::vector<Entry> m_removed;
  bool m_modified = false;
};
