#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <vector>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

/// The control id of the first pane of a splitter; pane (row, column) has 0xE900 + 16 x row + column.
constexpr UINT AFX_IDW_PANE_FIRST = 0xE900;

/// A static splitter: one grid of pane windows, each row one height across every column and each
/// column one width down every row, with a draggable bar between neighbours. A pane is found by its
/// control id, so renumbering the panes moves them; panes whose ids lie outside the shown rows and
/// columns are hidden. The last shown row and column take the space that is left.
class TALVEX_EXPORT CGuiSplitterWnd : public QWidget, public CWnd {
  Q_OBJECT

 public:
  /// The size record of one row or column.
  struct CRowColInfo {
    int nMinSize = 0;
    int nIdealSize = 0;
    int nCurSize = 0;
  };

  CGuiSplitterWnd();
  ~CGuiSplitterWnd() override;

  /// Makes the grid of rows x cols panes a child of parent; false for a grid of no pane or more
  /// than 16 x 16.
  bool CreateStatic(QWidget* parent, int rows, int cols, UINT id = AFX_IDW_PANE_FIRST);
  /// Places pane at (row, col): it becomes a child with that pane's id; size gives the column's
  /// ideal width and the row's ideal height.
  bool CreateView(int row, int col, QWidget* pane, QSize size);

  int GetRowCount() const { return m_nRows; }
  int GetColumnCount() const { return m_nCols; }
  UINT IdFromRowCol(int row, int col) const { return AFX_IDW_PANE_FIRST + 16 * row + col; }
  /// The pane with (row, col)'s id, NULL when there is none.
  QWidget* GetPane(int row, int col) const;
  /// The active pane and its place (row and col may be NULL); NULL when no pane is active.
  QWidget* GetActivePane(int* row = nullptr, int* col = nullptr) const;
  void SetActivePane(int row, int col);

  void SetColumnInfo(int col, int ideal, int min);
  void GetColumnInfo(int col, int& cur, int& min) const;
  void SetRowInfo(int row, int ideal, int min);
  void GetRowInfo(int row, int& cur, int& min) const;

  /// Places the shown panes and hides the others.
  virtual void RecalcLayout();

  /// The width of the bar between two rows or columns.
  static constexpr int kBarSize = 4;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

  int m_nRows = 0, m_nCols = 0;        ///< shown rows and columns
  int m_nMaxRows = 0, m_nMaxCols = 0;  ///< the grid as created
  std::vector<CRowColInfo> m_pRowInfo, m_pColInfo;

 private:
  /// Lays one direction out: the shown records' current sizes and each one's start.
  static std::vector<int> Place(std::vector<CRowColInfo>& info, int shown, int length);
  /// The bar under a point: column bar (true) or row bar, and the index before it; -1 for none.
  int BarAt(const QPoint& at, bool& column) const;

  QPointer<QWidget> m_active;
  int m_dragBar = -1;
  bool m_dragColumn = false;
  std::vector<int> m_rowStart, m_colStart;
};
