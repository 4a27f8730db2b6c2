#pragma once

#include <QLineEdit>
#include <QPointer>
#include <QTableView>
#include <string>

#include "guitoolkit/wnd.h"
#include "platform/export.h"
class QuickListModel;

/// The in-place edit of a cell ended (WM_NOTIFY to the list's parent, wParam the list's id).
constexpr int LVN_ENDLABELEDIT = -106;

/// An owner-data report list. It holds no rows: for every cell it shows it sends WM_LIST_GET_ITEM_DATA
/// to its parent (wParam the list's window, lParam a CListItemData the parent fills); a click on a
/// cell sends WM_LIST_ITEM_CLICK (lParam a CListHitInfo); a double click on an editable cell, or
/// EditSubItem, edits it in place and ends with LVN_ENDLABELEDIT (lParam a SEndEditInfo).
class TALVEX_EXPORT CQuickList : public QTableView, public CWnd {
  Q_OBJECT

 public:
  /// One cell, asked of the parent: the list sets row and column, the parent the rest.
  struct CListItemData {
    int m_item = 0;
    int m_subItem = 0;
    std::string m_text;
    bool m_checkbox = false;  ///< draw a check box in the cell
    bool m_checked = false;
    bool m_allowEdit = false;             ///< the cell may be edited in place
    uintptr_t m_data = 0;                 ///< the row's data, as the parent keeps it
    COLORREF m_textColor = COLORREF(-1);  ///< -1: the list's
    COLORREF m_backColor = COLORREF(-1);
  };
  /// Click flags.
  static constexpr unsigned ON_CHECKBOX = 0x1;  ///< the check box of the cell was hit
  static constexpr unsigned CHECK_GIVEN = 0x2;  ///< m_checked is the new state
  /// A click on a cell.
  struct CListHitInfo {
    int m_item = -1;
    int m_subItem = -1;
    unsigned m_flags = 0;
    bool m_checked = false;
  };
  /// The end of an in-place edit; text is NULL when the edit was cancelled.
  struct SEndEditInfo {
    HWND hwndFrom = nullptr;
    UINT idFrom = 0;
    int code = LVN_ENDLABELEDIT;
    int item = -1;
    int subItem = -1;
    const char* text = nullptr;
  };

  CQuickList();
  ~CQuickList() override;

  /// Gives the list its parent, place and control id and shows it; nonzero on success.
  int Create(const QRect& rect, QWidget* parent, UINT id);
  int InsertColumn(int column, const char* title, Qt::Alignment align = Qt::AlignLeft, int width = 100);
  int GetColumnCount() const;
  void SetItemCount(int rows);
  int GetItemCount() const;
  /// Asks the parent again for the rows first to last.
  void RedrawItems(int first, int last);
  /// The cell as the parent gives it now.
  CListItemData GetItemData(int item, int subItem) const;
  /// Sends a click record to the parent.
  LRESULT SendClick(const CListHitInfo& hit) const;

  /// Edits the cell in place (the parent must allow it); false when it cannot start.
  bool EditSubItem(int item, int subItem);
  bool IsEditing() const { return m_editor != nullptr; }
  QLineEdit* GetEditControl() const { return m_editor; }
  /// The key that ended the last edit: 13 Enter, 27 Escape, 0 anything else (focus loss).
  int GetLastEndEditKey() const { return m_lastEndKey; }

  HWND NotifyWindow() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void EndEdit(bool accept, int key);
  QRect CheckBoxRect(const QModelIndex& index) const;

  QuickListModel* m_model;
  QPointer<QLineEdit> m_editor;
  int m_editItem = -1, m_editSubItem = -1;
  int m_lastEndKey = 0;
  bool m_ending = false;
};
