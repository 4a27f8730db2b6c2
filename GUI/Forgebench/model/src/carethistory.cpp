/*
 * Keeps a bounded list of caret positions with a cursor, m_current, that Back and Forward move;
 * recording appends an entry and puts the cursor on it.
 */
#include "forgebench/carethistory.h"

#include <cstdlib>

void CCaretHistory::Record(SCaretPos pos, bool selection) {
  if (!selection && !m_entries.empty() && std::abs(pos.line - m_entries.back().line) < kMinDistance) return;
  if (m_entries.size() >= kMaxEntries) m_entries.pop_front();
  m_entries.push_back(pos);
  m_valid = true;
  m_current = m_entries.size() - 1;
}

std::optional<SCaretPos> CCaretHistory::Back() {
  if (!m_valid) return std::nullopt;
  // At the oldest entry the cursor stays, so the same position is returned again.
  if (m_current > 0) --m_current;
  return m_entries[m_current];
}

std::optional<SCaretPos> CCaretHistory::Forward() {
  if (!m_valid || m_current + 1 >= m_entries.size()) return std::nullopt;
  return m_entries[++m_current];
}
