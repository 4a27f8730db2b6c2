/*
 * Hides and restores rows or columns of a splitter without destroying their panes. Hiding moves
 * the line's pane ids and size record just behind the shown ones and lowers the count; showing
 * raises the count again, so the line hidden last returns first, at the end.
 */
#include "viewparts/mysplitterwndex.h"

#include "guitoolkit/controlid.h"

bool CMySplitterWndEx::HideColumn(int column) { return Hide(true, column); }
bool CMySplitterWndEx::AddColumnShow() { return Show(true); }
bool CMySplitterWndEx::HideRow(int row) { return Hide(false, row); }
bool CMySplitterWndEx::AddRowShow() { return Show(false); }

bool CMySplitterWndEx::Hide(bool columns, int line) {
  int& shown = columns ? m_nCols : m_nRows;
  // Panes of hidden rows (columns) are renumbered too, so that they fit when shown again.
  const int across = columns ? m_nMaxRows : m_nMaxCols;
  // The last remaining line cannot be hidden.
  if (shown <= 1 || line < 0 || line >= shown) return false;
  // The pane at (line, other) in the direction worked on.
  auto pane = [&](int at, int other) { return columns ? GetPane(other, at) : GetPane(at, other); };
  auto id = [&](int at, int other) {
    return int(columns ? IdFromRowCol(other, at) : IdFromRowCol(at, other));
  };

  int activeRow = 0, activeCol = 0;
  const bool moveActive = GetActivePane(&activeRow, &activeCol) && (columns ? activeCol : activeRow) == line;
  if (moveActive) {
    const int next = line + 1 < shown ? line + 1 : 0;
    columns ? SetActivePane(activeRow, next) : SetActivePane(next, activeCol);
  }
  for (int other = 0; other < across; ++other) {
    QWidget* hidden = pane(line, other);
    // The panes are gathered before ids change, because GetPane looks them up by id. Hiding column
    // 0 of 3 gives its pane the id of column 2, and the other two move down to 0 and 1.
    std::vector<QWidget*> after;
    for (int at = line + 1; at < shown; ++at) after.push_back(pane(at, other));
    if (hidden) {
      hidden->hide();
      gui::SetControlId(hidden, id(shown - 1, other));
    }
    for (size_t i = 0; i < after.size(); ++i)
      if (after[i]) gui::SetControlId(after[i], id(line + int(i), other));
  }
  std::vector<CRowColInfo>& info = columns ? m_pColInfo : m_pRowInfo;
  // The sizes move with the panes: the hidden one's record, its current size kept, waits just past
  // the shown ones.
  const CRowColInfo kept = info[size_t(line)];
  info.erase(info.begin() + line);
  // With three shown lines A, B, C and a hidden D, hiding A gives B, C, A, D.
  info.insert(info.begin() + shown - 1, kept);
  --shown;
  RecalcLayout();
  return true;
}

bool CMySplitterWndEx::Show(bool columns) {
  int& shown = columns ? m_nCols : m_nRows;
  if (shown >= (columns ? m_nMaxCols : m_nMaxRows)) return false;
  CRowColInfo& info = (columns ? m_pColInfo : m_pRowInfo)[size_t(shown)];
  // The size kept from before hiding becomes the wanted size, so that the layout restores it.
  info.nIdealSize = info.nCurSize;
  ++shown;
  RecalcLayout();
  return true;
}

// Counts 0, 1 and 2 ask for a height one less, one more and one less, with the minimum moved the
// opposite way; from 3 on nothing happens. The caller keeps the counter between calls.
void CMySplitterWndEx::NudgeFirstRow(int& paintCount) {
  if (paintCount >= 3) return;
  int current = 0, minimum = 0;
  GetRowInfo(0, current, minimum);
  if (paintCount % 2 == 0)
    SetRowInfo(0, current - 1, minimum + 1);
  else
    SetRowInfo(0, current + 1, minimum - 1);
  ++paintCount;
  RecalcLayout();
}
