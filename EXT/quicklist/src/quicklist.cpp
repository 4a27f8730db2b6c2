/*
 * Shows a table whose cell contents stay with the parent window, and edits a cell in place on
 * request. When the view paints, the model calls GetItemData, which sends a record to the parent
 * and reads back what it filled in; mouse releases go out to the same window as click records. An
 * edit starts in EditSubItem, is watched by eventFilter and ends in EndEdit, which reports the
 * result with WM_NOTIFY. A non-null m_editor means an edit is open, and m_ending keeps the end of
 * one from running twice. Create supplies the parent that these messages go to.
 */
#include "quicklist/quicklist.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>

#include "guitoolkit/controlid.h"
#include "guitoolkit/qtwindowtarget.h"
#include "quicklistmodel.h"
#include "viewparts/winmessages.h"

CQuickList::CQuickList() : CWnd(this), m_model(new QuickListModel(this)) {
  setModel(m_model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  // Qt's own cell editing is switched off because EditSubItem places its own line edit over the
  // cell.
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(true);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(true);
}

CQuickList::~CQuickList() {
  // The editor is a child of the viewport and is destroyed later, by the base classes. Without
  // this, its last events could still be filtered through a list that is half destroyed.
  if (m_editor) m_editor->removeEventFilter(this);
}

int CQuickList::Create(const QRect& rect, QWidget* parent, UINT id) {
  if (!parent) return 0;
  setParent(parent);
  setGeometry(rect);
  gui::SetControlId(this, int(id));
  // Needed after setParent, which hides a widget.
  show();
  return 1;
}

int CQuickList::InsertColumn(int column, const char* title, Qt::Alignment align, int width) {
  const int at = m_model->AddColumn(column, QString::fromUtf8(title ? title : ""), align);
  // A negative width leaves the header's default. The width goes to the index the model returns,
  // since an out-of-range column is appended.
  if (width >= 0) setColumnWidth(at, width);
  return at;
}

int CQuickList::GetColumnCount() const { return m_model->columnCount(); }

void CQuickList::SetItemCount(int rows) {
  // An open edit is cancelled first, while its row still exists; the parent receives null text for
  // it.
  if (m_editor) EndEdit(false, 0);
  m_model->SetRows(rows);
}

int CQuickList::GetItemCount() const { return m_model->rowCount(); }

void CQuickList::RedrawItems(int first, int last) { m_model->Changed(first, last); }

// Starts above the list and climbs past plain widgets that have no window handle, so the list can
// sit inside layout containers and still reach its owner. Null when no ancestor has a handle.
HWND CQuickList::NotifyWindow() const {
  for (QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (HWND h = gui::HandleOf(w)) return h;
  return nullptr;
}

CQuickList::CListItemData CQuickList::GetItemData(int item, int subItem) const {
  // The record lives on the stack and is filled in during the send, so the parent must not keep
  // its address. If nothing fills it in, the defaults stand: empty text, no check box, not
  // editable.
  CListItemData cell;
  cell.m_item = item;
  cell.m_subItem = subItem;
  ::SendMessage(NotifyWindow(), WM_LIST_GET_ITEM_DATA, WPARAM(GetSafeHwnd()),
                reinterpret_cast<LPARAM>(&cell));
  return cell;
}

LRESULT CQuickList::SendClick(const CListHitInfo& hit) const {
  return ::SendMessage(NotifyWindow(), WM_LIST_ITEM_CLICK, WPARAM(GetSafeHwnd()),
                       reinterpret_cast<LPARAM>(&hit));
}

QRect CQuickList::CheckBoxRect(const QModelIndex& index) const {
  QStyleOptionViewItem opt;
  initViewItemOption(&opt);
  opt.rect = visualRect(index);
  // The style reserves room for a check box only when this flag is set; without it the rectangle
  // would not match the painted box.
  opt.features |= QStyleOptionViewItem::HasCheckIndicator;
  opt.index = index;
  return style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, this);
}

void CQuickList::mouseReleaseEvent(QMouseEvent* event) {
  // The base class goes first, so its own handling of the release is done before the parent hears
  // of the click.
  QTableView::mouseReleaseEvent(event);
  if (event->button() != Qt::LeftButton) return;
  const QPoint at = event->position().toPoint();
  const QModelIndex index = indexAt(at);
  if (!index.isValid()) return;
  CListHitInfo hit;
  hit.m_item = index.row();
  hit.m_subItem = index.column();
  // A click beside the box, or in a cell without one, is still sent, with flags 0. CHECK_GIVEN is
  // not set, so the parent has to work out the new state itself.
  if (GetItemData(hit.m_item, hit.m_subItem).m_checkbox && CheckBoxRect(index).contains(at))
    hit.m_flags = ON_CHECKBOX;
  SendClick(hit);
}

void CQuickList::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) EditSubItem(index.row(), index.column());
}

bool CQuickList::EditSubItem(int item, int subItem) {
  // An edit already open is accepted first. Its notification runs the parent's code, which may
  // change the row count, so the range check has to come after it.
  if (m_editor) EndEdit(true, 0);
  if (item < 0 || item >= GetItemCount() || subItem < 0 || subItem >= GetColumnCount()) return false;
  const CListItemData cell = GetItemData(item, subItem);
  if (!cell.m_allowEdit) return false;
  const QModelIndex index = m_model->index(item, subItem);
  // Scrolling comes before visualRect, which gives the cell's place at the current scroll
  // position.
  scrollTo(index);
  m_editItem = item;
  m_editSubItem = subItem;
  m_editor = new QLineEdit(QString::fromStdString(cell.m_text), viewport());  // owned by the viewport
  m_editor->setGeometry(visualRect(index));
  m_editor->installEventFilter(this);
  m_editor->selectAll();
  m_editor->show();
  m_editor->setFocus();
  return true;
}

bool CQuickList::eventFilter(QObject* watched, QEvent* event) {
  if (m_editor && watched == m_editor.data() && !m_ending) {
    if (event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        EndEdit(true, 13);
        // Returning true consumes the key, so Enter or Escape does not travel on and trigger
        // something else, such as a dialog's default button.
        return true;
      }
      if (key == Qt::Key_Escape) {
        EndEdit(false, 27);
        return true;
      }
    } else if (event->type() == QEvent::FocusOut) {
      // Losing the focus accepts the text. The event is not consumed, so the line edit still
      // handles it.
      EndEdit(true, 0);
    }
  }
  return QTableView::eventFilter(watched, event);
}

void CQuickList::EndEdit(bool accept, int key) {
  if (!m_editor || m_ending) return;
  m_ending = true;
  QPointer<QLineEdit> editor = m_editor;
  // Cleared before the parent is notified, so its handler sees no open edit and may start another
  // one.
  m_editor = nullptr;
  m_lastEndKey = key;
  const std::string text = editor->text().toStdString();
  // The filter comes off before hide, because hiding takes the focus away and would send a
  // FocusOut back into eventFilter.
  editor->removeEventFilter(this);
  editor->hide();
  // Deletion is deferred because this may be running inside the editor's own event.
  editor->deleteLater();
  SEndEditInfo info;
  info.hwndFrom = GetSafeHwnd();
  info.idFrom = UINT(gui::ControlId(this));
  info.item = m_editItem;
  info.subItem = m_editSubItem;
  // Accepted empty text is a pointer to an empty string, distinct from the null of a cancelled
  // edit. The pointer is good only until this method returns.
  info.text = accept ? text.c_str() : nullptr;
  ::SendMessage(NotifyWindow(), WM_NOTIFY, WPARAM(info.idFrom), reinterpret_cast<LPARAM>(&info));
  m_ending = false;
  // If the handler opened a new edit, the focus stays with that editor.
  if (!m_editor) setFocus();
  // Uses the saved row, since a new edit started by the handler would have overwritten m_editItem.
  RedrawItems(info.item, info.item);
}
