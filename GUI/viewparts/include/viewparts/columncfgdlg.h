#pragma once

#include <vector>

#include "guitoolkit/dialog.h"
#include "platform/export.h"
#include "quicklist/quicklist.h"

class CDecViewBuilder;
class CButtonVE;
class ColumnCfgRows;
class QBoxLayout;
class SessionInterface;

/// What the two column dialogs share: the builder whose columns they edit, the check-box list of
/// column names, and the Up and Down buttons. The dialogs edit copies; Cancel discards them.
class TALVEX_EXPORT CColumnCfgDlg : public CDialog {
  Q_OBJECT

 public:
  /// True once a row was clicked or moved (or, in the tree dialog, the hidden columns joined).
  bool IsModified() const;

  CQuickList* GetList() const { return m_list; }

 protected:
  /// The builder is the session's result-file builder of viewName when one is given, else the
  /// session's own.
  CColumnCfgDlg(UINT templateId, SessionInterface* session, const char* viewName, QWidget* parent);
  ~CColumnCfgDlg() override;

  CDecViewBuilder* Builder() const { return m_pBuilder; }
  SessionInterface* Session() const { return m_pSession; }
  virtual ColumnCfgRows* Rows() const = 0;
  /// Fills a cell of a column beyond the check box (0) and the name (1).
  virtual void FillExtraCell(CQuickList::CListItemData&) {}

  /// Makes the list (control listId with the given column titles and widths, the first untitled)
  /// and the buttons: Up, Down, then extra, then OK and Cancel, at the right of the list.
  void BuildControls(UINT listId, const std::vector<std::pair<const char*, int>>& columns, UINT upId,
                     UINT downId, const std::vector<CButtonVE*>& extra);
  /// Sets the list's row count to the rows and redraws what is shown.
  void Refresh();
  /// The selected row, -1 for none.
  int SelectedRow() const;
  void SelectRow(int row);
  /// The selection moved (row -1: none).
  virtual void OnSelectionChanged(int) {}

  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

 private:
  void Move(bool up);

  SessionInterface* m_pSession;
  CDecViewBuilder* m_pBuilder = nullptr;
  CQuickList* m_list = nullptr;  // a child of the dialog
};
