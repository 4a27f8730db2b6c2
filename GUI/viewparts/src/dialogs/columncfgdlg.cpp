/*
 * Shows the columns of a view as rows that can be checked and moved up or down. The data stays in
 * the object returned by Rows(); the list asks for a cell's contents by message when it needs them
 * and reports clicks the same way. Changes go to that object first, and then the list is redrawn
 * from it. BuildControls has to run before the list shows anything; until then the list helpers do
 * nothing or return -1.
 */
#include "viewparts/columncfgdlg.h"

#include <QBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>

#include "Nucleus/session.h"
#include "guitoolkit/controlid.h"
#include "presenter/decviewbuilder.h"
#include "viewparts/buttonve.h"
#include "viewparts/columncfgmodel.h"
#include "viewparts/winmessages.h"

// A null view name selects the session's general builder, and a null session leaves the builder
// unset.
CColumnCfgDlg::CColumnCfgDlg(UINT templateId, SessionInterface* session, const char* viewName,
                             QWidget* parent)
    : CDialog(templateId, parent), m_pSession(session) {
  if (m_pSession != nullptr)
    m_pBuilder =
        viewName != nullptr ? m_pSession->GetResFileViewBuilder(viewName) : m_pSession->GetDecViewBuilder();
}

CColumnCfgDlg::~CColumnCfgDlg() = default;

bool CColumnCfgDlg::IsModified() const { return Rows() != nullptr && Rows()->IsModified(); }

void CColumnCfgDlg::BuildControls(UINT listId, const std::vector<std::pair<const char*, int>>& columns,
                                  UINT upId, UINT downId, const std::vector<CButtonVE*>& extra) {
  m_list = new CQuickList;  // owned by the dialog once created
  m_list->Create(QRect(), this, listId);
  m_list->setShowGrid(true);
  int width = 0;
  for (size_t c = 0; c < columns.size(); ++c) {
    m_list->InsertColumn(int(c), columns[c].first, Qt::AlignLeft, columns[c].second);
    width += columns[c].second;
  }
  // Room for all columns plus 24 pixels: widths of 150 and 100 give a minimum of 274.
  m_list->setMinimumSize(width + 24, 260);

  auto* up = new CButtonVE("Up", this);
  auto* down = new CButtonVE("Down", this);
  gui::SetControlId(up, int(upId));
  gui::SetControlId(down, int(downId));
  connect(up, &QPushButton::clicked, this, [this] { Move(true); });
  connect(down, &QPushButton::clicked, this, [this] { Move(false); });
  auto* ok = new CButtonVE("OK", this);
  auto* cancel = new CButtonVE("Cancel", this);
  gui::SetControlId(ok, IDOK);
  gui::SetControlId(cancel, IDCANCEL);
  ok->setDefault(true);
  connect(ok, &QPushButton::clicked, this, [this] { OnOK(); });
  connect(cancel, &QPushButton::clicked, this, [this] { OnCancel(); });

  auto* buttons = new QVBoxLayout;
  buttons->addWidget(up);
  buttons->addWidget(down);
  // Extra buttons sit below Up and Down; the stretch after them pushes OK and Cancel to the
  // bottom.
  for (CButtonVE* b : extra) buttons->addWidget(b);
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  auto* layout = new QHBoxLayout(this);
  layout->addWidget(m_list, 1);
  layout->addLayout(buttons);

  // The connection belongs to the selection model in place now; a Qt view gets a new one when its
  // model is set. It is made before the first Refresh, so changes caused by that are reported too.
  connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this,
          [this] { OnSelectionChanged(SelectedRow()); });
  Refresh();
}

// Passes on the row count alone, as the contents are fetched on demand. Updates are off while the
// count changes, so that no half-finished state is painted, and then all rows are redrawn, because
// a move changes contents but not the count.
void CColumnCfgDlg::Refresh() {
  if (m_list == nullptr) return;
  m_list->setUpdatesEnabled(false);
  m_list->SetItemCount(Rows() != nullptr ? int(Rows()->Count()) : 0);
  m_list->setUpdatesEnabled(true);
  m_list->RedrawItems(0, m_list->GetItemCount() - 1);
}

// Returns the first entry of the selection, or -1 without a list or a selection.
int CColumnCfgDlg::SelectedRow() const {
  if (m_list == nullptr) return -1;
  const QModelIndexList rows = m_list->selectionModel()->selectedRows();
  return rows.isEmpty() ? -1 : rows.front().row();
}

// A row out of range clears the selection instead of leaving the old one.
void CColumnCfgDlg::SelectRow(int row) {
  if (m_list == nullptr) return;
  if (row < 0 || row >= m_list->GetItemCount()) {
    m_list->clearSelection();
    return;
  }
  m_list->selectRow(row);
}

void CColumnCfgDlg::Move(bool up) {
  const int row = SelectedRow();
  if (row < 0 || Rows() == nullptr) return;
  // When the rows refuse the move, list and selection stay as they are.
  if (!(up ? Rows()->MoveUp(size_t(row)) : Rows()->MoveDown(size_t(row)))) return;
  Refresh();
  // The selection follows the moved row, from 3 to 2 when moving up, so that repeated clicks carry
  // the same column further.
  SelectRow(up ? row - 1 : row + 1);
  m_list->setFocus();
}

LRESULT CColumnCfgDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // While there are no rows, both list messages fall through to the base class.
  ColumnCfgRows* rows = Rows();
  if (msg == WM_LIST_GET_ITEM_DATA && rows != nullptr) {
    auto* cell = reinterpret_cast<CQuickList::CListItemData*>(lParam);
    // A request may name a row that no longer exists; it is answered with the cell left untouched.
    if (cell == nullptr || cell->m_item < 0 || size_t(cell->m_item) >= rows->Count()) return 0;
    const size_t row = size_t(cell->m_item);
    if (cell->m_subItem == 0) {
      // Column 0 holds the check box and the row number, column 1 the name, and further columns
      // are filled by FillExtraCell.
      cell->m_checkbox = true;
      cell->m_checked = rows->Enabled(row);
      cell->m_data = row;
    } else if (cell->m_subItem == 1) {
      cell->m_text = rows->Name(row);
    } else {
      FillExtraCell(*cell);
    }
    return 0;
  }
  if (msg == WM_LIST_ITEM_CLICK && rows != nullptr) {
    auto* hit = reinterpret_cast<const CQuickList::CListHitInfo*>(lParam);
    if (hit == nullptr || hit->m_item < 0) return 0;
    const bool onBox = (hit->m_flags & CQuickList::ON_CHECKBOX) != 0;
    // Stays empty for an ordinary click. Clicks from the header's check box carry a state, which
    // is handed on, so that Click can tell the two apart.
    std::optional<bool> given;
    if (hit->m_flags & CQuickList::CHECK_GIVEN) given = hit->m_checked;
    // One row is redrawn, and just when Click reports success for a click on the box.
    if (rows->Click(size_t(hit->m_item), onBox, given) && onBox)
      m_list->RedrawItems(hit->m_item, hit->m_item);
    return 0;
  }
  return CDialog::WindowProc(msg, wParam, lParam);
}
