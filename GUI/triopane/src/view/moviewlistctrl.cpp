/*
 * Presents rows supplied by a callback as a table and passes selection, double clicks, menu
 * requests and column drags on to the owning CMOView. The model stores just a row count and the
 * column names; text, colours and font are read through m_rows at each data() call. A normal paint
 * calls the view's WarmUp() before QTableView queries the model, while a snapshot replaces both
 * with a stored picture. The flags m_selecting and m_lastReported decide which selection changes
 * reach OnListSelected().
 */
#include "triopane/moviewlistctrl.h"

#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>

#include "guitoolkit/colors.h"
#include "guitoolkit/controlid.h"
#include "triopane/moview.h"

void CMOViewListModel::SetItemCount(int count) {
  // Growth is announced as an insertion, so selection and scroll position survive while a trace
  // grows: from 5 to 8 rows, rows 5 to 7 are inserted. A smaller count resets the model, which
  // drops the selection, and an equal count does nothing.
  if (count > m_count) {
    beginInsertRows({}, m_count, count - 1);
    m_count = count;
    endInsertRows();
  } else if (count != m_count) {
    beginResetModel();
    m_count = count;
    endResetModel();
  }
}

void CMOViewListModel::SetColumns(const QStringList& names) {
  beginResetModel();
  m_columns = names;
  endResetModel();
}

QVariant CMOViewListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || !m_rows) return {};
  // Other roles are turned away before m_rows is called, so they cost no row lookup.
  if (role != Qt::DisplayRole && role != Qt::BackgroundRole && role != Qt::ForegroundRole &&
      role != Qt::FontRole)
    return {};
  const triopane::RowCopy* row = m_rows(index.row());
  if (row == nullptr) return {};
  switch (role) {
    case Qt::DisplayRole:
      // A row may hold fewer cells than there are columns; the missing ones show as empty text.
      return size_t(index.column()) < row->cells.size()
                 ? QString::fromUtf8(row->cells[size_t(index.column())])
                 : QString();
    case Qt::BackgroundRole:
      return gui::fromColorRef(row->backgroundColour);
    case Qt::ForegroundRole:
      return gui::fromColorRef(row->ShownTextColour());
    default: {
      if (!row->bold) return {};
      // Just the bold attribute is set, so the delegate takes family and size from the view's
      // font.
      QFont font;
      font.setBold(true);
      return font;
    }
  }
}

QVariant CMOViewListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole || section < 0 || section >= m_columns.size())
    return {};
  return m_columns[section];
}

CMOViewListCtrl::CMOViewListCtrl(CMOView* view) : QTableView(view), CWnd(this), m_view(view) {
  gui::SetControlId(this, IDC_MO_LIST);
  m_font = QFont("Verdana");
  m_font.setWeight(QFont::Medium);
  setFont(m_font);
  setModel(&m_model);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setShowGrid(false);
  setWordWrap(false);
  setSortingEnabled(false);
  verticalHeader()->hide();
  // Uniform rows: the view never asks every row for its height.
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setDefaultSectionSize(QFontMetrics(m_font).height() + 2);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(false);
  horizontalHeader()->setStretchLastSection(false);
  horizontalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &CMOViewListCtrl::OnSectionMoved);
}

CMOViewListCtrl::~CMOViewListCtrl() = default;

int CMOViewListCtrl::GetFirstSelectedRow() const {
  int first = -1;
  if (selectionModel() == nullptr) return first;
  // selectedRows() promises no order, so the smallest row is searched for; -1 means no selection.
  for (const QModelIndex& index : selectionModel()->selectedRows())
    if (first < 0 || index.row() < first) first = index.row();
  return first;
}

void CMOViewListCtrl::ClearSelection() {
  if (selectionModel() != nullptr) selectionModel()->clearSelection();
}

void CMOViewListCtrl::SelectRow(int row) {
  if (row < 0 || row >= m_model.rowCount()) return;
  // Clearing and selecting each trigger selectionChanged(). The flag silences both, and the
  // explicit call at the end reports the settled selection once.
  m_selecting = true;
  ClearSelection();
  const QModelIndex index = m_model.index(row, 0);
  scrollTo(index, QAbstractItemView::EnsureVisible);
  selectionModel()->setCurrentIndex(index, QItemSelectionModel::Select | QItemSelectionModel::Rows);
  m_selecting = false;
  setFocus();
  selectionChanged({}, {});
}

void CMOViewListCtrl::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  QTableView::selectionChanged(selected, deselected);
  if (m_selecting) return;
  const int row = GetFirstSelectedRow();
  // A row equal to the last reported one is not reported again, even if the selection was cleared
  // in between.
  if (row >= 0 && row != m_lastReported) {
    m_lastReported = row;
    m_view->OnListSelected(row);
  }
}

void CMOViewListCtrl::TakeSnapshot() {
  // The grab renders through paintEvent(), so it must come before m_snapshot is set; otherwise the
  // old picture would be painted into the new one.
  m_picture = viewport()->grab();
  m_snapshot = true;
}

void CMOViewListCtrl::DropSnapshot() {
  m_snapshot = false;
  m_picture = {};
  viewport()->update();
}

void CMOViewListCtrl::FitColumnWidths() {
  // Contents and header, over the rows that are painted.
  for (int c = 0; c < m_model.columnCount(); ++c) {
    const int header = horizontalHeader()->sectionSizeHint(c);
    resizeColumnToContents(c);
    if (columnWidth(c) < header) setColumnWidth(c, header);
  }
}

int CMOViewListCtrl::XWidth() const { return QFontMetrics(font()).horizontalAdvance('X'); }

void CMOViewListCtrl::paintEvent(QPaintEvent* event) {
  if (m_snapshot) {
    QPainter painter(viewport());
    painter.drawPixmap(0, 0, m_picture);
    return;
  }
  m_view->WarmUp();
  QTableView::paintEvent(event);
}

void CMOViewListCtrl::mouseDoubleClickEvent(QMouseEvent* event) {
  QTableView::mouseDoubleClickEvent(event);
  m_view->OnListDoubleClicked();
}

void CMOViewListCtrl::contextMenuEvent(QContextMenuEvent* event) { m_view->ContextMenu(event->globalPos()); }

void CMOViewListCtrl::OnSectionMoved(int logical, int oldVisual, int newVisual) {
  // The header does not reorder itself: the builder's columns are swapped and the list rebuilt.
  QHeaderView* header = horizontalHeader();
  // Dragging section 0 to position 2 arrives as (0, 0, 2), and moveSection(2, 0) puts it back.
  // With signals blocked, this second move does not call the slot again. As visual and logical
  // order stay equal, newVisual also names the target column for SwapColumns().
  const bool blocked = header->blockSignals(true);
  header->moveSection(newVisual, oldVisual);
  header->blockSignals(blocked);
  if (newVisual >= 0) m_view->SwapColumns(logical, newVisual);
}
