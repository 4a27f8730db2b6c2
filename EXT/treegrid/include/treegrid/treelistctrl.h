#pragma once

#include <QString>

#include "treegrid/treelistbase.h"

class QLabel;

/// The message tree's tree-list. Tells its notification window by WM_MT_TREE_LIST_NOTIFY: -402 when
/// the user moves the selection, -427 when a check box is clicked (before the mark toggles; a
/// nonzero result keeps the mark), -430 on a right click with the point, -431 on Ctrl+H; and by
/// WM_MT_COLUMN_SWAP when the user drags a column to another place.
class TALVEX_EXPORT CTreeListCtrl : public TreeListBase {
  Q_OBJECT

 public:
  CTreeListCtrl();
  ~CTreeListCtrl() override;

  int InsertColumn(const char* title, unsigned format = 0, int image = 0, int width = -1, int minWidth = 0,
                   int flags = 0, bool = false) {
    return TreeListBase::InsertColumn(title, format, image, width, minWidth, flags);
  }
  /// The most items the tree holds; InsertItem gives NULL beyond it (0: no limit).
  void SetMaxTreeListItemBuffNum(size_t count) { m_maxItems = count; }
  /// A title band of height pixels above the column headers (0: none).
  void SetTitleAreaHeight(int height);
  void SetTitleText(const QString& text);
  /// The first item, in tree order, whose first column is text (matchCase; whole: equal, else
  /// containing it); NULL when none.
  CTreeListItem* FindItemByText(const char* text, bool matchCase = true, bool whole = true) const;
  void SetDecodeStatus(int value) { m_decodeStatus = value; }
  int GetDecodeStatus() const { return m_decodeStatus; }
  /// Recomputes the layout and repaints after a batch of changes.
  void Layout();

 protected:
  bool OnCheckClicked(CTreeListItem* item) override;
  void OnSelectionChanged(CTreeListItem* item) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void updateGeometries() override;

 private:
  QLabel* m_title = nullptr;
  int m_titleHeight = 0;
  int m_decodeStatus = 0;
};
