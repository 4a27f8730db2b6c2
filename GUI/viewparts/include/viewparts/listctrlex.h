#pragma once

#include <QString>
#include <QTableWidget>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "guitoolkit/wnd.h"
#include "platform/export.h"
#include "viewparts/msghook.h"

class CListCtrlEx;

/// Fills an editor (flag 1) or takes its result (flag: 1 accept, 0 cancel); the editor window may be
/// replaced through the first argument. EndEditor rewrites text and returns the new flag.
using EditorCallback = int (*)(QWidget** editor, int row, int column, QString& text, uintptr_t user,
                               CListCtrlEx* list, int flag);

/// Ends the running edit of a CListCtrlEx; wParam is the accept flag.
constexpr UINT WM_LISTEX_END_EDIT = WM_USER + 10;

/// A report list whose cells are edited in place by windows the owner supplies: per list, column,
/// row or cell. A double click or Tab starts an edit; the hook ends it when the user leaves the
/// editor. Each row carries a user pointer.
class TALVEX_EXPORT CListCtrlEx : public QTableWidget, public CWnd {
  Q_OBJECT

 public:
  struct EditorInfo {
    EditorCallback init = nullptr;
    EditorCallback end = nullptr;
    QWidget* window = nullptr;
    bool readOnly = false;
  };

  CListCtrlEx();
  ~CListCtrlEx() override;

  int InsertColumn(int column, const QString& title, int width = 100);
  /// Inserts a row with text in its first cell; its index.
  int InsertItem(int row, const QString& text);
  bool SetItemText(int row, int column, const QString& text);
  QString GetItemText(int row, int column) const;
  bool DeleteItem(int row);
  void SetItemUserData(int row, uintptr_t user);
  uintptr_t GetItemUserData(int row) const;

  void SetListEditor(EditorCallback init, EditorCallback end, QWidget* editor);
  void SetColumnEditor(int column, EditorCallback init, EditorCallback end, QWidget* editor);
  void SetRowEditor(int row, EditorCallback init, EditorCallback end, QWidget* editor);
  void SetCellEditor(int row, int column, EditorCallback init, EditorCallback end, QWidget* editor);
  void SetColumnReadOnly(int column, bool readOnly = true);
  void SetRowReadOnly(int row, bool readOnly = true);
  void SetCellReadOnly(int row, int column, bool readOnly = true);
  /// Sorting by a column when its header is clicked, and after an EndEditor result of -1.
  void SetColumnSorting(int column, bool sort);

  /// Starts an edit of the cell; 1 when it started, 0 when refused.
  int StartEdit(int row, int column);
  /// Ends the running edit, accept 1 or 0.
  void EndEdit(int accept);
  bool IsEditing() const { return m_active != nullptr; }
  QWidget* ActiveEditor() const { return m_active ? m_active->window : nullptr; }
  std::pair<int, int> TabCursor() const { return {m_tabRow, m_tabColumn}; }

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  bool event(QEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  struct CellInfo {
    EditorInfo editor;
  };
  struct ItemData {
    EditorInfo editor;
    std::map<int, CellInfo> cells;
    uintptr_t user = 0;
  };
  ItemData* Data(int row, bool create);
  int RowOf(const ItemData* data) const;
  bool Tab(bool backward);

  EditorInfo m_listEditor;
  std::map<int, EditorInfo> m_columns;
  std::map<int, bool> m_columnSort;
  std::vector<std::unique_ptr<ItemData>> m_items;
  EditorInfo m_activeCopy;
  EditorInfo* m_active = nullptr;
  ItemData* m_editData = nullptr;
  int m_editColumn = -1;
  int m_tabRow = -1, m_tabColumn = -1;
  CMsgHook m_hook;
  std::recursive_mutex m_endLock;
};
