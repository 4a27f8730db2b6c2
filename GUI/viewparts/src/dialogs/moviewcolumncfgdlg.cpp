/*
 * Lets the user arrange and remove message overview columns on top of the shared column dialog.
 * OnInitDialog makes the model from the builder's columns and the Remove button before it calls
 * BuildControls, since FillExtraCell and OnSelectionChanged work on them.
 */
#include "viewparts/moviewcolumncfgdlg.h"

#include "Nucleus/session.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "guitoolkit/controlid.h"
#include "presenter/decviewbuilder.h"
#include "viewparts/buttonve.h"
#include "viewparts/resource_ids.h"

CMoViewColumnCfgDlg::CMoViewColumnCfgDlg(SessionInterface* session, const char* viewName, QWidget* parent)
    : CColumnCfgDlg(IDD_MO_COLUMN_CFG, session, viewName, parent) {}

CMoViewColumnCfgDlg::~CMoViewColumnCfgDlg() = default;

std::vector<_SMoColumn*> CMoViewColumnCfgDlg::GetColumnList() const {
  return m_model ? m_model->List() : std::vector<_SMoColumn*>{};
}

bool CMoViewColumnCfgDlg::OnInitDialog() {
  // Both lists are out parameters of one call, though only mo is used. Without a builder the model
  // starts with no columns.
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  if (Builder() != nullptr) Builder()->GetMtMoColumnInfoRef(mo, mt);
  m_model = std::make_unique<MoColumnCfgModel>(mo != nullptr ? *mo : std::vector<_SMoColumn*>{});
  m_remove = new CButtonVE("Remove", this);
  gui::SetControlId(m_remove, IDC_MO_COLUMN_REMOVE);
  m_remove->setEnabled(false);
  connect(m_remove, &QPushButton::clicked, this, [this] { OnRemove(); });
  BuildControls(IDC_MO_COLUMN_LIST, {{"", 35}, {"Column Name", 220}, {"Protocol Name", 220}},
                IDC_MO_COLUMN_UP, IDC_MO_COLUMN_DOWN, {m_remove});
  return true;
}

void CMoViewColumnCfgDlg::FillExtraCell(CQuickList::CListItemData& cell) {
  if (cell.m_subItem != 2) return;
  const _SMoColumn& column = m_model->At(size_t(cell.m_item));
  // Only a column of this type is looked up by protocol; others leave the cell text alone. The
  // stackId is an index into the session's list, so with two stacks an id of 2 is out of range and
  // ends here.
  if (column.type != MO_COLUMN_IE_VALUE || Session() == nullptr) return;
  std::vector<CStk*>* stacks = nullptr;
  if (Session()->GetStkList(stacks) != 0 || stacks == nullptr || column.stackId >= stacks->size()) return;
  CStk* stack = (*stacks)[column.stackId];
  CProtocol* protocol = stack != nullptr ? stack->GetProtocolById(column.protocolId) : nullptr;
  if (protocol != nullptr) cell.m_text = protocol->GetProtocolName();
}

void CMoViewColumnCfgDlg::OnSelectionChanged(int row) {
  if (m_remove != nullptr) m_remove->setEnabled(row >= 0 && m_model->MayRemove(size_t(row)));
}

void CMoViewColumnCfgDlg::OnRemove() {
  const int row = SelectedRow();
  if (row < 0 || !m_model->Remove(size_t(row))) return;
  Refresh();
  // Removing row 3 asks for row 2, and removing row 0 asks for row -1. The button is then set from
  // the row that really is selected.
  SelectRow(row - 1);
  OnSelectionChanged(SelectedRow());
}
