/*
 * Holds the editable state of two column lists: one refuses to hide or remove certain column
 * types, the other keeps hidden columns aside until an access code has been typed.
 */
#include "viewparts/columncfgmodel.h"

#include <algorithm>
#include <utility>

MoColumnCfgModel::MoColumnCfgModel(const std::vector<_SMoColumn*>& columns) {
  for (const _SMoColumn* c : columns)
    if (c != nullptr) Append(*c);
}

bool MoColumnCfgModel::MayHide(const _SMoColumn& column) const {
  return column.type != MO_COLUMN_FRAME_NO && column.type != MO_COLUMN_TIME_STAMP;
}

// The range test comes first, so an out-of-range row is refused before At is called.
bool MoColumnCfgModel::MayRemove(size_t row) const {
  return row < Count() && At(row).type == MO_COLUMN_IE_VALUE;
}

bool MoColumnCfgModel::Remove(size_t row) {
  if (!MayRemove(row)) return false;
  m_columns.erase(m_columns.begin() + std::ptrdiff_t(row));
  m_modified = true;
  return true;
}

// A code that is not exactly seven letters from a to z is replaced by the default one.
MtColumnCfgModel::MtColumnCfgModel(const std::vector<_SMtColumn*>& columns, std::string accessCode)
    : m_accessCode(IsValidAccessCode(accessCode) ? std::move(accessCode) : kDefaultAccessCode) {
  for (const _SMtColumn* c : columns) {
    if (c == nullptr) continue;
    if (c->shown)
      Append(*c);
    else
      m_hidden.push_back(*c);
  }
}

bool MtColumnCfgModel::IsValidAccessCode(const std::string& code) {
  return code.size() == 7 &&
         std::all_of(code.begin(), code.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

// Returns true only for the character that completes the code; the hidden columns are then
// appended behind the shown ones. The loop changes copies, so m_hidden itself stays as it was.
bool MtColumnCfgModel::Type(char c) {
  if (!Collecting()) return false;
  m_typed.push_back(c);
  if (m_typed != m_accessCode) return false;
  for (_SMtColumn hidden : m_hidden) {
    hidden.shown = 1;
    Append(hidden);
  }
  m_modified = true;
  return true;
}
