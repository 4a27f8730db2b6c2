/*
 * Runs one in-place editor at a time over a cell and turns user actions into notification
 * messages. BeginEdit and BeginCombo create the control and Place positions it; Return, a choice
 * or focus loss leads to EndEdit or EndCombo, which send the message and then clean up through
 * CancelEdit. Escape goes straight to CancelEdit and sends nothing.
 */
#include "treegrid/commontreelistctrl.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>

#include "viewparts/winmessages.h"

CCommonTreeListCtrl::CCommonTreeListCtrl() = default;

// The base destructor clears the items without calling OnItemGone, so the editor is let go here.
CCommonTreeListCtrl::~CCommonTreeListCtrl() { CancelEdit(); }

bool CCommonTreeListCtrl::Place(QWidget* editor, CTreeListItem* item, int column, const QRect& rect) {
  QRect cell = rect;
  if (cell.isEmpty() && !GetItemRect(item, column, &cell)) return false;
  // Rectangles are in the control's client area; the editor lives on the viewport.
  cell.translate(-viewport()->mapTo(this, QPoint(0, 0)));
  m_editItem = item;
  m_editColumn = column;
  editor->setGeometry(cell);
  // The filter is in place before the focus arrives, so Escape and focus loss are seen from the
  // start.
  editor->installEventFilter(this);
  editor->show();
  editor->setFocus();
  return true;
}

bool CCommonTreeListCtrl::BeginEdit(CTreeListItem* item, int column, const QRect& rect) {
  CancelEdit();
  if (!item || item == GetHiddenRoot() || column < 0 || column >= columnCount()) return false;
  auto* edit =
      new QLineEdit(QString::fromUtf8(GetItemText(item, column)), viewport());  // owned by the viewport
  // Set before Place, so that CancelEdit can find and remove the box when the cell has no visible
  // rectangle.
  m_edit = edit;
  if (!Place(edit, item, column, rect)) {
    CancelEdit();
    return false;
  }
  edit->selectAll();
  connect(edit, &QLineEdit::returnPressed, this, &CCommonTreeListCtrl::EndEdit);
  return true;
}

bool CCommonTreeListCtrl::BeginCombo(CTreeListItem* item, int column, const QRect& rect) {
  CancelEdit();
  if (!item || item == GetHiddenRoot() || column < 0 || column >= columnCount()) return false;
  auto* combo = new QComboBox(viewport());  // owned by the viewport; the owner fills it
  m_combo = combo;
  if (!Place(combo, item, column, rect)) {
    CancelEdit();
    return false;
  }
  // activated comes only from a user's choice, so filling the combo in code does not close it.
  connect(combo, &QComboBox::activated, this, &CCommonTreeListCtrl::EndCombo);
  return true;
}

void CCommonTreeListCtrl::CancelEdit() {
  // Forgotten before it hides, so that its focus loss ends nothing.
  QWidget* editor = m_edit ? static_cast<QWidget*>(m_edit.data()) : m_combo.data();
  m_edit = nullptr;
  m_combo = nullptr;
  m_editItem = nullptr;
  m_editColumn = -1;
  if (editor) {
    editor->removeEventFilter(this);
    editor->hide();
    // Deletion is deferred because this can run inside the editor's own signal or event.
    editor->deleteLater();
  }
}

void CCommonTreeListCtrl::EndEdit() {
  if (!m_edit || m_ending) return;
  // The handler may take the focus away, which would end the edit a second time; the flag blocks
  // that. The control and cell stay set until Notify returns, so the handler can read them.
  m_ending = true;
  Notify(WM_TREE_EDIT_END, 0, m_editItem);
  m_ending = false;
  CancelEdit();
}

void CCommonTreeListCtrl::EndCombo() {
  if (!m_combo || m_ending) return;
  m_ending = true;
  Notify(WM_TREE_COMBO_END, 0, m_editItem);
  m_ending = false;
  CancelEdit();
}

bool CCommonTreeListCtrl::eventFilter(QObject* watched, QEvent* event) {
  const bool ours = watched == m_edit.data() || watched == m_combo.data();
  if (ours && event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    CancelEdit();
    setFocus();
    return true;
  }
  if (ours && event->type() == QEvent::FocusOut && !m_ending) {
    // Leaving the box ends it with its value; the combo's own popup takes the focus while open.
    if (watched == m_edit.data())
      EndEdit();
    else if (!m_combo->view()->isVisible())
      EndCombo();
  }
  return TreeListBase::eventFilter(watched, event);
}

// Called for deleted descendants too, so deleting a parent also closes an editor on its child.
void CCommonTreeListCtrl::OnItemGone(CTreeListItem* item) {
  if (item == m_editItem) CancelEdit();
}

bool CCommonTreeListCtrl::OnCheckClicked(CTreeListItem* item) {
  // A zero result, also the default of an unhandled message, lets the mark toggle.
  return Notify(WM_NOTIFY, TLN_CHECKCLICK, item) == 0;
}

void CCommonTreeListCtrl::OnCheckChanged(CTreeListItem* item) { Notify(WM_NOTIFY, TLN_CHECKCHANGED, item); }

void CCommonTreeListCtrl::OnSelectionChanged(CTreeListItem* item) {
  Notify(WM_TREE_ITEM_NOTIFY, TLN_SELCHANGED, item);
  Notify(WM_NOTIFY, TLN_SELCHANGED, item);
}

void CCommonTreeListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  TreeListBase::mouseDoubleClickEvent(event);
  // A double click on empty space finds no item and sends nothing.
  if (auto* item = static_cast<CTreeListItem*>(itemAt(event->position().toPoint())))
    Notify(WM_TREE_ITEM_NOTIFY, TLN_EDITREQUEST, item);
}
