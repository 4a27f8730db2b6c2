/*
 * Adapts the list to Qt's model interface: it stores the row count and the column titles and
 * alignments, and fetches cell contents through the list whenever the view asks. Structural
 * changes are announced to the view with the matching begin and end calls, while Changed makes it
 * ask again for existing rows.
 */
#include "quicklistmodel.h"

#include "guitoolkit/colors.h"
#include "quicklist/quicklist.h"

QuickListModel::QuickListModel(CQuickList* list) : QAbstractTableModel(list), m_list(list) {}

QVariant QuickListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= m_rows) return {};
  // Roles are sorted out before the parent is asked, so the many roles a view queries without
  // effect here cost no message. Those that pass send one message each.
  switch (role) {
    case Qt::DisplayRole:
    case Qt::CheckStateRole:
    case Qt::ForegroundRole:
    case Qt::BackgroundRole:
      break;
    case Qt::TextAlignmentRole:
      return QVariant::fromValue(m_aligns[size_t(index.column())] | Qt::AlignVCenter);
    default:
      return {};
  }
  const CQuickList::CListItemData cell = m_list->GetItemData(index.row(), index.column());
  switch (role) {
    case Qt::DisplayRole:
      return QString::fromStdString(cell.m_text);
    case Qt::CheckStateRole:
      // An invalid value means no check box; Unchecked would draw an empty one.
      return cell.m_checkbox ? QVariant(cell.m_checked ? Qt::Checked : Qt::Unchecked) : QVariant();
    case Qt::ForegroundRole:
      return cell.m_textColor == COLORREF(-1) ? QVariant() : QVariant(gui::fromColorRef(cell.m_textColor));
    // Only BackgroundRole can arrive here, as the first switch has returned for the others.
    default:
      return cell.m_backColor == COLORREF(-1) ? QVariant() : QVariant(gui::fromColorRef(cell.m_backColor));
  }
}

QVariant QuickListModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= m_titles.size()) return {};
  if (role == Qt::DisplayRole) return m_titles[section];
  if (role == Qt::TextAlignmentRole) return QVariant::fromValue(m_aligns[size_t(section)] | Qt::AlignVCenter);
  return {};
}

Qt::ItemFlags QuickListModel::flags(const QModelIndex& index) const {
  // Neither editable nor user-checkable, so Qt does not change a cell by itself; clicks and edits
  // go through the list.
  return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void QuickListModel::SetRows(int rows) {
  // A full reset, even for an equal count, so the view also drops its selection.
  beginResetModel();
  m_rows = rows < 0 ? 0 : rows;
  endResetModel();
}

int QuickListModel::AddColumn(int at, const QString& title, Qt::Alignment align) {
  // Out-of-range positions append: with 3 columns, -1 and 7 both become 3. This precedes
  // beginInsertColumns, which needs the final position.
  at = at < 0 || at > m_titles.size() ? int(m_titles.size()) : at;
  beginInsertColumns({}, at, at);
  m_titles.insert(at, title);
  // Inserted at the same position as the title, since both lists are read with one column index.
  m_aligns.insert(m_aligns.begin() + at, align);
  endInsertColumns();
  return at;
}

void QuickListModel::Changed(int first, int last) {
  if (m_rows == 0 || m_titles.isEmpty()) return;
  // With 10 rows, -5 to 1000 becomes 0 to 9, while 12 to 15 becomes 12 to 9 and emits nothing.
  first = std::max(first, 0);
  last = std::min(last, m_rows - 1);
  if (first <= last) emit dataChanged(index(first, 0), index(last, int(m_titles.size()) - 1));
}
