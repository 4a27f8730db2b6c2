#pragma once

#include <memory>
#include <vector>

#include "viewparts/columncfgdlg.h"
#include "viewparts/columncfgmodel.h"

class CButtonVE;

/// Control ids of the message-overview column dialog.
constexpr UINT IDC_MO_COLUMN_UP = 1076, IDC_MO_COLUMN_DOWN = 1078, IDC_MO_COLUMN_REMOVE = 1079,
               IDC_MO_COLUMN_LIST = 1082;

/// Chooses, orders and removes the message-overview columns (dialog 173). The message number and
/// time-stamp columns cannot be switched off; only IE-value columns can be removed. After IDOK the
/// caller applies GetColumnList() to the builder.
class TALVEX_EXPORT CMoViewColumnCfgDlg : public CColumnCfgDlg {
  Q_OBJECT

 public:
  CMoViewColumnCfgDlg(SessionInterface* session, const char* viewName, QWidget* parent = nullptr);
  ~CMoViewColumnCfgDlg() override;

  /// The edited copies, in order; they belong to the dialog.
  std::vector<_SMoColumn*> GetColumnList() const;

 protected:
  bool OnInitDialog() override;
  ColumnCfgRows* Rows() const override { return m_model.get(); }
  void FillExtraCell(CQuickList::CListItemData& cell) override;
  void OnSelectionChanged(int row) override;

 private:
  void OnRemove();

  std::unique_ptr<MoColumnCfgModel> m_model;
  CButtonVE* m_remove = nullptr;
};
