/*
 * Shows build commands as rows of a one-column list and lets the user edit them in place. The list
 * is given only a row count; it asks for each cell's text with WM_LIST_GET_ITEM_DATA and reports a
 * finished edit with WM_NOTIFY. WindowProc answers both from m_commands, the one store of the
 * text, so a change to that vector is followed by Refresh.
 */
#include "source/postbuilddlg.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/resource_ids.h"
#include "guitoolkit/controlid.h"
#include "quicklist/quicklist.h"
#include "viewparts/winmessages.h"

CPostBuildEventDlg::CPostBuildEventDlg(std::vector<std::string> commands, QWidget* parent)
    : CDialog(IDD_POST_BUILD_EVENT, parent), m_commands(std::move(commands)) {}

bool CPostBuildEventDlg::OnInitDialog() {
  auto* layout = new QVBoxLayout(this);
  m_list = new CQuickList;
  if (!m_list->Create(QRect(0, 0, 620, 200), this, IDC_POST_BUILD_LIST)) return false;
  m_list->InsertColumn(0, "Post Build Event", Qt::AlignLeft, 600);
  m_list->setSelectionMode(QAbstractItemView::SingleSelection);
  m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
  m_list->setShowGrid(true);
  layout->addWidget(m_list);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QPushButton* add = buttons->addButton(QStringLiteral("New "), QDialogButtonBox::ActionRole);
  gui::SetControlId(add, IDC_POST_BUILD_NEW);
  connect(add, &QPushButton::clicked, this, [this] { OnNew(); });
  connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(buttons);
  resize(660, 320);
  Refresh();
  return true;
}

void CPostBuildEventDlg::Refresh() {
  // The count is set first so that the redrawn range exists in the list; with no commands the last
  // index would be -1, so nothing is redrawn.
  m_list->SetItemCount(int(m_commands.size()));
  if (!m_commands.empty()) m_list->RedrawItems(0, int(m_commands.size()) - 1);
}

void CPostBuildEventDlg::OnNew() {
  m_commands.emplace_back();
  // The list must know the new row before it can be selected and edited: with two commands
  // present, the new one is row 2.
  Refresh();
  int row = int(m_commands.size()) - 1;
  m_list->selectRow(row);
  m_list->EditSubItem(row, 0);
}

LRESULT CPostBuildEventDlg::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  if (msg == WM_LIST_GET_ITEM_DATA && lParam) {
    auto* cell = reinterpret_cast<CQuickList::CListItemData*>(lParam);
    // A row or column outside the commands leaves the cell as it came, but the message still
    // counts as handled.
    if (cell->m_subItem == 0 && cell->m_item >= 0 && size_t(cell->m_item) < m_commands.size()) {
      cell->m_text = m_commands[size_t(cell->m_item)];
      cell->m_allowEdit = true;
    }
    return 0;
  }
  if (msg == WM_NOTIFY && lParam) {
    auto* info = reinterpret_cast<const CQuickList::SEndEditInfo*>(lParam);
    if (info->code == LVN_ENDLABELEDIT && info->idFrom == UINT(IDC_POST_BUILD_LIST)) {
      if (!info->text) return 0;  // cancelled: the command stays as it is
      // The edited row takes the text (the edit of a row other than the last replaces that row).
      size_t row = info->item >= 0 && size_t(info->item) < m_commands.size() ? size_t(info->item)
                                                                             : m_commands.size() - 1;
      // With no commands, size() - 1 above has wrapped to the largest size_t, so row must not be
      // used before this test.
      if (m_commands.empty()) return 0;
      QString text = QString::fromUtf8(info->text).trimmed();
      if (text.isEmpty())
        m_commands.erase(m_commands.begin() + std::ptrdiff_t(row));
      else
        m_commands[row] = text.toStdString();
      Refresh();
      return 0;
    }
  }
  return CDialog::WindowProc(msg, wParam, lParam);
}
