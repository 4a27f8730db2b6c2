#pragma once

#include <QFont>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <vector>

#include "duopane/mttreemodel.h"
#include "guitoolkit/view.h"
#include "platform/export.h"
#include "treegrid/treelistctrl.h"

class CDecTwoViewWnd;
struct SMoListNotify;
struct SMtViewNotify;

/// The tree-list control's id in the tree pane.
constexpr UINT IDC_MT_TREE = 35207;
/// Commands of the tree pane's context menu (menu 134) and keys.
constexpr UINT ID_MT_NEW_FILTER = 32892, ID_MT_ADD_TO_OVERVIEW = 32771, ID_MT_CONFIG_COLUMNS = 32880,
               ID_MT_COPY_CELL = 32774, ID_MT_HIGHLIGHT = 32818, ID_MT_FIT_COLUMNS = 32897;
/// Colours of the rows the overview's find marked (COLORREF).
constexpr COLORREF kMtMarkedBackground = 0x00FFFF;

/// The upper pane of the two-pane decode window: the message tree of the selected message, one
/// row per protocol, component and field and one column per shown tree column of the view
/// builder. It shows a copy of the tree, since the builder reuses its arena. The context menu and
/// F5 and F8 (F6 too, while the pane has the focus) add a field to the overview, configure and size
/// the columns, copy a cell and add a highlight rule. It reaches the overview only through its
/// two-pane window.
class TALVEX_EXPORT CMTView : public CView {
  Q_OBJECT

 public:
  explicit CMTView(QWidget* parent = nullptr);
  ~CMTView() override;

  void SetTwoViewWnd(CDecTwoViewWnd* owner) { m_pTwoViewWnd = owner; }
  /// Once, with an owner: asks the owner for the builder and builds the columns.
  void OnInitialUpdate() override;

  CTreeListCtrl& GetTreeListCtrl() { return m_tree; }
  CDecViewBuilder* GetBuilder() const { return m_pBuilder; }
  /// The root of the copy shown; NULL before the first message.
  const _SMtNodeInfo* GetShownRoot() const { return m_message.Root(); }
  uint64_t GetShownMessageNo() const { return m_messageNo; }
  int GetHighlightedProtocol() const { return m_highlightedProtocol; }

  /// The protocol-stack dialog of the pane, a child of the view (NULL when none): it follows the
  /// tab's visibility until the user closes it.
  void SetProtocolStkDlg(QWidget* dialog);
  QWidget* GetProtocolStkDlg() const { return m_stkDialog; }
  void OnProtocolStkDlgClosed() { m_stkDialogClosed = true; }
  /// Shows or hides the dialog when it exists and was not closed.
  void ShowProtocolStkDlg(bool show);

  /// The column dialog; on OK with changes the builder takes its columns and the tree is built
  /// again.
  void OnConfigColumns();

 protected:
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
  void resizeEvent(QResizeEvent* event) override;
  /// The tree-list's keys F5, F6 and F8, ahead of the frame's shortcuts.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void FetchColumns();
  void BuildColumns();
  void DeleteAllColumns();
  void InsertTree(const _SMtNodeInfo& root);
  void InsertNode(const _SMtNodeInfo& node, void* parent);
  void Rebuild();
  void ShowMessage(const SMoListNotify& notify);
  LRESULT OnTreeNotify(WPARAM wParam, LPARAM lParam);
  void ContextMenu(QPoint point);
  void OnAddToOverview();
  void OnCopyCell();
  void OnHighlight();
  void OnFitColumns();
  /// The selected node; NULL when no item is selected.
  const _SMtNodeInfo* SelectedNode() const;
  /// Sends the record to the two-pane window, which hands it to its owner.
  void SendToOwner(SMtViewNotify& notify) const;

  CTreeListCtrl m_tree;
  CImageList m_images;
  QFont m_font;
  CDecTwoViewWnd* m_pTwoViewWnd = nullptr;
  CDecViewBuilder* m_pBuilder = nullptr;             // the shown source's; not owned
  std::vector<_SMoColumn*>* m_pMoColumns = nullptr;  // the builder's lists
  std::vector<_SMtColumn*>* m_pMtColumns = nullptr;
  int m_highlightedProtocol = -1;  // -1: none
  mttree::MessageCopy m_message;   // the shown message's tree
  uint64_t m_messageNo = 0;
  QPointer<QWidget> m_stkDialog;
  bool m_stkDialogClosed = false;
  std::vector<CTreeListItem*> m_highlightItems;  // filled while building, emptied after
  QPoint m_rightClick;                           // the last right click, in the control
  bool m_initialised = false;
};
