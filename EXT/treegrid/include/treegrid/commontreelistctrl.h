#pragma once

#include <QComboBox>
#include <QLineEdit>
#include <QPointer>

#include "treegrid/treelistbase.h"

/// The plain tree-list with in-place editing. Tells its notification window by WM_TREE_ITEM_NOTIFY
/// (-402 when the user moves the selection, 5527 on a double click: edit the item) and by WM_NOTIFY
/// (-402; -427 when a check box is clicked, before the mark toggles, a nonzero result keeping it;
/// -500 after the mark changed); an in-place edit or combo that closes with a value sends
/// WM_TREE_EDIT_END or WM_TREE_COMBO_END while its control can still be read.
class TALVEX_EXPORT CCommonTreeListCtrl : public TreeListBase {
  Q_OBJECT

 public:
  CCommonTreeListCtrl();
  ~CCommonTreeListCtrl() override;

  /// Opens an edit box (a combo box) over the cell: over rect, or the cell's own when rect is empty.
  bool BeginEdit(CTreeListItem* item, int column, const QRect& rect = {});
  bool BeginCombo(CTreeListItem* item, int column, const QRect& rect = {});
  /// The open in-place control, NULL when none is open.
  QLineEdit* GetEditControl() const { return m_edit; }
  QComboBox* GetComboBoxControl() const { return m_combo; }
  /// Closes the in-place control without a message.
  void CancelEdit();
  /// The cell being edited (NULL, -1 when none).
  CTreeListItem* EditItem() const { return m_editItem; }
  int EditColumn() const { return m_editColumn; }

 protected:
  bool OnCheckClicked(CTreeListItem* item) override;
  void OnCheckChanged(CTreeListItem* item) override;
  void OnSelectionChanged(CTreeListItem* item) override;
  void OnItemGone(CTreeListItem* item) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool Place(QWidget* editor, CTreeListItem* item, int column, const QRect& rect);
  void EndEdit();   // the edit box closes with its text
  void EndCombo();  // the combo closes with its choice

  QPointer<QLineEdit> m_edit;
  QPointer<QComboBox> m_combo;
  CTreeListItem* m_editItem = nullptr;
  int m_editColumn = -1;
  bool m_ending = false;
};
