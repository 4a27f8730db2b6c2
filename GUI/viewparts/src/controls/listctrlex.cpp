/*
 * Extends a table widget with in-place editing, where an editor can be set for the whole list, a
 * column, a row or a cell. StartEdit picks the editor, places it over the cell and registers it
 * with the message hook; the hook's message, or the start of another edit, leads to EndEdit, which
 * stores or drops the text. Row settings live in records tied to the row's first cell, so an edit
 * finds its row again after sorting. Tab walks the cells by calling StartEdit until one accepts.
 */
#include "viewparts/listctrlex.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollBar>

CListCtrlEx::CListCtrlEx() : CWnd(this) {
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  verticalHeader()->hide();
  connect(horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int column) {
    if (m_columnSort[column]) sortItems(column);
  });
}

// The hook holds pointers to this list and its editor, so it is released before the widget is torn
// down.
CListCtrlEx::~CListCtrlEx() { m_hook.Unregister(); }

// A position outside the range appends: with 3 columns, both -1 and 7 become 3. Existing rows get
// no cells in the new column, and SetItemText fails on a missing cell, so columns are inserted
// before rows.
int CListCtrlEx::InsertColumn(int column, const QString& title, int width) {
  column = column < 0 || column > columnCount() ? columnCount() : column;
  insertColumn(column);
  setHorizontalHeaderItem(column, new QTableWidgetItem(title));
  setColumnWidth(column, width);
  return column;
}

int CListCtrlEx::InsertItem(int row, const QString& text) {
  row = row < 0 || row > rowCount() ? rowCount() : row;
  insertRow(row);
  for (int c = 0; c < columnCount(); ++c) setItem(row, c, new QTableWidgetItem(c == 0 ? text : QString()));
  // The record hangs on the cell of column 0, so a list without columns yields none.
  Data(row, true);
  return row;
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text) {
  QTableWidgetItem* cell = item(row, column);
  if (!cell) return false;
  cell->setText(text);
  return true;
}

QString CListCtrlEx::GetItemText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? cell->text() : QString();
}

// The record's address is kept in the user data of the row's first cell and so moves with the row
// when the list is sorted. m_items owns the records through unique pointers, which keeps those
// addresses valid when the vector grows. Without a first cell the result is null even when create
// is set.
CListCtrlEx::ItemData* CListCtrlEx::Data(int row, bool create) {
  QTableWidgetItem* first = item(row, 0);
  if (!first) return nullptr;
  if (auto* data = reinterpret_cast<ItemData*>(first->data(Qt::UserRole).value<quintptr>())) return data;
  if (!create) return nullptr;
  m_items.push_back(std::make_unique<ItemData>());
  first->setData(Qt::UserRole, QVariant::fromValue(quintptr(m_items.back().get())));
  return m_items.back().get();
}

// Compares addresses and never reads through the pointer, so a record that has been deleted simply
// gives -1.
int CListCtrlEx::RowOf(const ItemData* data) const {
  for (int r = 0; data && r < rowCount(); ++r)
    if (const QTableWidgetItem* first = item(r, 0);
        first && first->data(Qt::UserRole).value<quintptr>() == quintptr(data))
      return r;
  return -1;
}

bool CListCtrlEx::DeleteItem(int row) {
  if (row < 0 || row >= rowCount()) return false;
  ItemData* data = Data(row, false);
  removeRow(row);
  // Freed after the row is gone, so that no cell is left pointing to a freed record.
  std::erase_if(m_items, [data](const auto& d) { return d.get() == data; });
  if (m_editData == data) m_editData = nullptr;  // an edit of it ends without storing
  return true;
}

void CListCtrlEx::SetItemUserData(int row, uintptr_t user) {
  if (ItemData* data = Data(row, true)) data->user = user;
}

uintptr_t CListCtrlEx::GetItemUserData(int row) const {
  auto* self = const_cast<CListCtrlEx*>(this);
  ItemData* data = self->Data(row, false);
  return data ? data->user : 0;
}

// Replacing an editor keeps the read-only flag of its level, here and in the three setters below,
// because that flag has its own setters.
void CListCtrlEx::SetListEditor(EditorCallback init, EditorCallback end, QWidget* editor) {
  m_listEditor = {init, end, editor, m_listEditor.readOnly};
}
void CListCtrlEx::SetColumnEditor(int column, EditorCallback init, EditorCallback end, QWidget* editor) {
  m_columns[column] = {init, end, editor, m_columns[column].readOnly};
}
void CListCtrlEx::SetRowEditor(int row, EditorCallback init, EditorCallback end, QWidget* editor) {
  if (ItemData* d = Data(row, true)) d->editor = {init, end, editor, d->editor.readOnly};
}
void CListCtrlEx::SetCellEditor(int row, int column, EditorCallback init, EditorCallback end,
                                QWidget* editor) {
  if (ItemData* d = Data(row, true))
    d->cells[column].editor = {init, end, editor, d->cells[column].editor.readOnly};
}
// The flags of column, row and cell are combined with "or" when an edit starts, so clearing one
// level does not lift a ban set on another.
void CListCtrlEx::SetColumnReadOnly(int column, bool readOnly) { m_columns[column].readOnly = readOnly; }
void CListCtrlEx::SetRowReadOnly(int row, bool readOnly) {
  if (ItemData* d = Data(row, true)) d->editor.readOnly = readOnly;
}
void CListCtrlEx::SetCellReadOnly(int row, int column, bool readOnly) {
  if (ItemData* d = Data(row, true)) d->cells[column].editor.readOnly = readOnly;
}
void CListCtrlEx::SetColumnSorting(int column, bool sort) { m_columnSort[column] = sort; }

int CListCtrlEx::StartEdit(int row, int column) {
  // Taken before the running edit ends, because the row number may then mean a different row. If
  // the wanted row moves from 2 to 0, RowOf finds it at 0; if it was deleted, RowOf gives -1 and
  // the range check below refuses the edit.
  ItemData* wanted = Data(row, false);
  if (m_active) {
    EndEdit(1);
    row = RowOf(wanted);  // the end may have re-sorted the list
  }
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return 0;
  ItemData* data = Data(row, true);
  const EditorInfo* columnInfo = m_columns.count(column) ? &m_columns[column] : nullptr;
  const CellInfo* cellInfo = data->cells.count(column) ? &data->cells[column] : nullptr;
  if ((columnInfo && columnInfo->readOnly) || data->editor.readOnly ||
      (cellInfo && cellInfo->editor.readOnly))
    return 0;
  // The most specific editor with a window: list, then column, row and cell.
  EditorInfo chosen = m_listEditor;
  // Ordered from general to specific, and the last one with a window wins: with editors for both
  // the column and the cell, the cell's is used. A level without a window does not override the
  // one before it.
  const EditorInfo* levels[] = {columnInfo, &data->editor, cellInfo ? &cellInfo->editor : nullptr};
  for (const EditorInfo* e : levels)
    if (e && e->window) chosen = *e;
  if (!chosen.window) return 0;

  scrollToItem(item(row, column));
  QRect rect = visualItemRect(item(row, column));
  rect.setRight(std::min(rect.right(), viewport()->width() - 4));
  m_editData = data;
  m_editColumn = column;
  // Tab continues from here, also when the edit was started by a double click.
  m_tabRow = row;
  m_tabColumn = column;
  QString text = GetItemText(row, column);
  // The callback gets the address of the window pointer, so it can supply another editor or clear
  // the pointer to refuse the edit.
  if (chosen.init) chosen.init(&chosen.window, row, column, text, data->user, this, 1);
  if (!chosen.window) return 0;
  clearSelection();
  if (!chosen.init)
    if (auto* edit = qobject_cast<QLineEdit*>(chosen.window)) edit->setText(text);
  // The edit works on its own copy, so setting another editor meanwhile does not affect the one on
  // screen. A non-null m_active marks an edit in progress.
  m_activeCopy = chosen;
  m_active = &m_activeCopy;
  chosen.window->setParent(viewport());
  chosen.window->setGeometry(rect);
  chosen.window->show();
  chosen.window->setFocus();
  chosen.window->installEventFilter(this);
  m_hook.Register(chosen.window, this);
  return 1;
}

void CListCtrlEx::EndEdit(int accept) {
  std::lock_guard lock(m_endLock);
  // Unregistered first: hiding the editor (its focus loss) asks for an end that finds nothing.
  if (!m_hook.Unregister() || !m_active || !m_active->window) return;
  EditorInfo info = *m_active;
  info.window->hide();
  const int row = RowOf(m_editData);
  const uintptr_t user = m_editData && row >= 0 ? m_editData->user : 0;
  // The row was deleted during the edit. The end callback still runs, with row -1, empty text and
  // no user data, but nothing is stored.
  if (row < 0) accept = 0;
  QString text = row >= 0 ? GetItemText(row, m_editColumn) : QString();
  if (info.end) {
    // The callback's result replaces the request: 0 drops the text, other values store it, and -1
    // also sorts by the edited column.
    accept = info.end(&info.window, row, m_editColumn, text, user, this, accept);
  } else if (auto* edit = qobject_cast<QLineEdit*>(info.window)) {
    text = edit->text();
  }
  if (row >= 0 && accept) SetItemText(row, m_editColumn, text);
  // Sorting comes after storing, so that it sees the new text; row may be out of date from here
  // on.
  if (row >= 0 && accept == -1) sortItems(m_editColumn);
  m_active = nullptr;
  m_editData = nullptr;
  setFocus();
}

LRESULT CListCtrlEx::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LISTEX_END_EDIT) {
    EndEdit(int(wParam));
    return 0;
  }
  return CWnd::WindowProc(msg, wParam, lParam);
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableWidget::mouseDoubleClickEvent(event);
  const QModelIndex index = indexAt(event->position().toPoint());
  if (index.isValid()) StartEdit(index.row(), index.column());
}

// Moves to the next cell that accepts an edit and returns false once the end is passed. With 3
// rows of 2 columns, forward from (0, 1) tries (1, 0), then (1, 1); after (2, 1) the position
// becomes -1, and the next Tab enters at (0, 0), or at the last cell when going backward.
bool CListCtrlEx::Tab(bool backward) {
  const int rows = rowCount(), columns = columnCount();
  if (!rows || !columns) return false;
  int row = m_tabRow, column = m_tabColumn;
  for (;;) {
    if (row < 0 || column < 0) {
      row = backward ? rows - 1 : 0;
      column = backward ? columns - 1 : 0;
      if (row == m_tabRow && column == m_tabColumn) return false;
    } else if (!backward && ++column >= columns) {
      column = 0, ++row;
    } else if (backward && --column < 0) {
      column = columns - 1, --row;
    }
    m_tabRow = row;
    m_tabColumn = column;
    if (row < 0 || row >= rows) {
      m_tabRow = m_tabColumn = -1;
      return false;  // out of the list: the focus moves on
    }
    if (StartEdit(row, column)) return true;
    // Read back, because StartEdit may have ended an edit that sorted the list, and then recorded
    // a different row.
    row = m_tabRow, column = m_tabColumn;
  }
}

bool CListCtrlEx::eventFilter(QObject* watched, QEvent* event) {
  // Tab in the editor goes to the list instead, after the editor's own handling is over.
  if (event->type() == QEvent::KeyPress && m_active && watched == m_active->window) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & Qt::ControlModifier)) {
      const bool backward = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      QMetaObject::invokeMethod(
          this, [this, backward] { Tab(backward); }, Qt::QueuedConnection);
      return true;
    }
  }
  return QTableWidget::eventFilter(watched, event);
}

// Tab is caught here because QWidget::event turns it into a focus change before keyPressEvent
// would see it. When no cell takes the edit, the base class moves the focus as usual.
bool CListCtrlEx::event(QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab) &&
        !(key->modifiers() & Qt::ControlModifier)) {
      const bool backward = key->key() == Qt::Key_Backtab || (key->modifiers() & Qt::ShiftModifier);
      if (Tab(backward)) return true;
    }
  }
  return QTableWidget::event(event);
}
