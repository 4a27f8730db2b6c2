/*
 * Divides its area into a grid of panes with bars between them that the mouse can drag. A pane's
 * position is held in its control id, as an offset from AFX_IDW_PANE_FIRST with 16 columns to a
 * row, and both layout and lookup rely on it. CreateStatic must come first because it makes the
 * row and column records that CreateView fills. Place turns the ideal sizes into current sizes and
 * start positions, which the hit test and dragging then use.
 */
#include "guitoolkit/splitterwnd.h"

#include <QMouseEvent>
#include <algorithm>

#include "guitoolkit/controlid.h"

// Without tracking, move events come only while a button is held, and the cursor could not change
// when hovering over a bar.
CGuiSplitterWnd::CGuiSplitterWnd() : CWnd(this) { setMouseTracking(true); }

CGuiSplitterWnd::~CGuiSplitterWnd() = default;

bool CGuiSplitterWnd::CreateStatic(QWidget* parent, int rows, int cols, UINT id) {
  // Pane ids leave room for 16 columns in a row, so a wider grid would make ids of different cells
  // collide.
  if (rows < 1 || cols < 1 || rows > 16 || cols > 16) return false;
  setParent(parent);
  gui::SetControlId(this, int(id));
  m_nRows = m_nMaxRows = rows;
  m_nCols = m_nMaxCols = cols;
  m_pRowInfo.assign(size_t(rows), {});
  m_pColInfo.assign(size_t(cols), {});
  return true;
}

bool CGuiSplitterWnd::CreateView(int row, int col, QWidget* pane, QSize size) {
  if (!pane || row < 0 || col < 0 || row >= m_nMaxRows || col >= m_nMaxCols) return false;
  pane->setParent(this);
  gui::SetControlId(pane, int(IdFromRowCol(row, col)));
  // Sizes belong to the whole column and row, so the last pane created in a column sets its ideal
  // width, and likewise for the height of a row.
  m_pColInfo[size_t(col)].nIdealSize = size.width();
  m_pRowInfo[size_t(row)].nIdealSize = size.height();
  if (!m_active) m_active = pane;
  RecalcLayout();
  return true;
}

QWidget* CGuiSplitterWnd::GetPane(int row, int col) const {
  if (row < 0 || col < 0 || row >= 16 || col >= 16) return nullptr;
  const QString name = gui::ControlName(int(IdFromRowCol(row, col)));
  for (QObject* child : children())
    if (child->isWidgetType() && child->objectName() == name) return static_cast<QWidget*>(child);
  return nullptr;
}

// Decodes the position from the id: an offset of 18 is row 1, column 2. Without an active pane,
// row and col are not written.
QWidget* CGuiSplitterWnd::GetActivePane(int* row, int* col) const {
  if (!m_active) return nullptr;
  const int at = gui::ControlId(m_active) - int(AFX_IDW_PANE_FIRST);
  if (row) *row = at / 16;
  if (col) *col = at % 16;
  return m_active;
}

void CGuiSplitterWnd::SetActivePane(int row, int col) {
  if (QWidget* pane = GetPane(row, col)) {
    m_active = pane;
    // A pane that is not visible still becomes the active one, but is not given the focus.
    if (pane->isVisible()) pane->setFocus();
  }
}

// Only records the sizes; they show at the next RecalcLayout.
void CGuiSplitterWnd::SetColumnInfo(int col, int ideal, int min) {
  if (col < 0 || col >= m_nMaxCols) return;
  m_pColInfo[size_t(col)].nIdealSize = ideal;
  m_pColInfo[size_t(col)].nMinSize = min;
}

// An index out of range leaves cur and min untouched, so callers should set them beforehand.
void CGuiSplitterWnd::GetColumnInfo(int col, int& cur, int& min) const {
  if (col < 0 || col >= m_nMaxCols) return;
  cur = m_pColInfo[size_t(col)].nCurSize;
  min = m_pColInfo[size_t(col)].nMinSize;
}

void CGuiSplitterWnd::SetRowInfo(int row, int ideal, int min) {
  if (row < 0 || row >= m_nMaxRows) return;
  m_pRowInfo[size_t(row)].nIdealSize = ideal;
  m_pRowInfo[size_t(row)].nMinSize = min;
}

void CGuiSplitterWnd::GetRowInfo(int row, int& cur, int& min) const {
  if (row < 0 || row >= m_nMaxRows) return;
  cur = m_pRowInfo[size_t(row)].nCurSize;
  min = m_pRowInfo[size_t(row)].nMinSize;
}

// Gives each record its ideal size as far as the space lasts, and the last one all that is left.
// With a bar of 4, a length of 300 and ideals 100 and 80, the sizes are 100 and 196 and the starts
// 0, 104 and 304. Entry i + 1 lies just past the bar after record i, which BarAt depends on.
// Minimum sizes play no part here.
std::vector<int> CGuiSplitterWnd::Place(std::vector<CRowColInfo>& info, int shown, int length) {
  std::vector<int> start(size_t(shown) + 1, 0);
  int left = length;
  for (int i = 0; i < shown; ++i) {
    CRowColInfo& one = info[size_t(i)];
    const bool last = i == shown - 1;
    one.nCurSize = std::max(0, last ? left : std::min(one.nIdealSize, left));
    left -= one.nCurSize + (last ? 0 : kBarSize);
    start[size_t(i) + 1] = start[size_t(i)] + one.nCurSize + kBarSize;
  }
  return start;
}

void CGuiSplitterWnd::RecalcLayout() {
  m_colStart = Place(m_pColInfo, m_nCols, width());
  m_rowStart = Place(m_pRowInfo, m_nRows, height());
  for (QObject* child : children()) {
    if (!child->isWidgetType()) continue;
    auto* pane = static_cast<QWidget*>(child);
    const int at = gui::ControlId(pane) - int(AFX_IDW_PANE_FIRST);
    const int row = at / 16, col = at % 16;
    // The test for a negative offset is needed because division rounds towards zero: -5 / 16 is 0
    // and would pass for row 0.
    if (at < 0 || row >= m_nRows || col >= m_nCols) {
      pane->hide();
      continue;
    }
    pane->setGeometry(m_colStart[size_t(col)], m_rowStart[size_t(row)], m_pColInfo[size_t(col)].nCurSize,
                      m_pRowInfo[size_t(row)].nCurSize);
    pane->show();
  }
}

void CGuiSplitterWnd::resizeEvent(QResizeEvent*) { RecalcLayout(); }

// Returns the index of the record before the bar, or -1 with column unchanged. Column bars are
// tested first, so where two bars cross the column bar wins.
int CGuiSplitterWnd::BarAt(const QPoint& at, bool& column) const {
  for (int i = 0; i + 1 < m_nCols && i + 1 < int(m_colStart.size()); ++i)
    if (at.x() >= m_colStart[size_t(i) + 1] - kBarSize && at.x() < m_colStart[size_t(i) + 1]) {
      column = true;
      return i;
    }
  for (int i = 0; i + 1 < m_nRows && i + 1 < int(m_rowStart.size()); ++i)
    if (at.y() >= m_rowStart[size_t(i) + 1] - kBarSize && at.y() < m_rowStart[size_t(i) + 1]) {
      column = false;
      return i;
    }
  return -1;
}

void CGuiSplitterWnd::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) m_dragBar = BarAt(event->position().toPoint(), m_dragColumn);
}

void CGuiSplitterWnd::mouseMoveEvent(QMouseEvent* event) {
  const QPoint at = event->position().toPoint();
  if (m_dragBar < 0) {
    bool column = false;
    if (BarAt(at, column) >= 0)
      setCursor(column ? Qt::SplitHCursor : Qt::SplitVCursor);
    else
      unsetCursor();
    return;
  }
  // The bar follows the mouse: the record before it gets the new size, at least its minimum.
  CRowColInfo& info = m_dragColumn ? m_pColInfo[size_t(m_dragBar)] : m_pRowInfo[size_t(m_dragBar)];
  const int start = m_dragColumn ? m_colStart[size_t(m_dragBar)] : m_rowStart[size_t(m_dragBar)];
  // A column starting at 104 and dragged to x = 180 gets 76, or 90 if that is its minimum.
  info.nIdealSize = std::max(info.nMinSize, (m_dragColumn ? at.x() : at.y()) - start);
  RecalcLayout();
}

void CGuiSplitterWnd::mouseReleaseEvent(QMouseEvent*) { m_dragBar = -1; }
