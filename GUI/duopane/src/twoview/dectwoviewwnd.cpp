/*
 * Stacks a message tree above a hex dump in a splitter and passes messages between the two panes
 * and an owner. A list selection goes to both panes, a tree selection to the dump, and the tree's
 * requests to the owner. The constructor builds the panes, yet the handlers test each pointer
 * because building can fail.
 */
#include "duopane/dectwoviewwnd.h"

#include <QApplication>

#include "duopane/mdview.h"
#include "duopane/mtview.h"
#include "viewparts/mysplitterwndex.h"
#include "viewparts/resourcelib.h"
#include "viewparts/winmessages.h"

CDecTwoViewWnd::CDecTwoViewWnd(QWidget* parent) : CFrameWnd(parent) {
  // The panes load their menus and dialogs from the GUI resource library.
  EnableGuiResourceLib();
  OnCommand(ID_CONFIG_MT_COLUMN, [this] { OnConfigMtColumn(); });
  OnCreateClient();
}

CDecTwoViewWnd::~CDecTwoViewWnd() = default;

bool CDecTwoViewWnd::OnCreateClient() {
  // A second call finds the splitter in place and builds nothing.
  if (m_pSplitter != nullptr) return true;
  auto* splitter = new CMySplitterWndEx;  // the frame's child from here on
  if (!splitter->CreateStatic(this, 2, 1, AFX_IDW_PANE_FIRST)) {
    delete splitter;
    return false;
  }
  setCentralWidget(splitter);
  m_pSplitter = splitter;
  m_pMTView = new CMTView;
  m_pMDView = new CMDView;
  if (!splitter->CreateView(0, 0, m_pMTView, QSize(1200, 300)) ||
      !splitter->CreateView(1, 0, m_pMDView, QSize(1200, 300)))
    return false;
  // The panes reach this frame through this pointer; until it is set, the tree pane's
  // OnInitialUpdate returns without building columns.
  m_pMTView->SetTwoViewWnd(this);
  m_pMDView->SetTwoViewWnd(this);
  return true;
}

// Compares with the two inner controls themselves, so focus on a child of either, such as the
// dump's cell editor, does not count.
bool CDecTwoViewWnd::IsFocused() const {
  const QWidget* focus = QApplication::focusWidget();
  return focus != nullptr && ((m_pMTView != nullptr && focus == &m_pMTView->GetTreeListCtrl()) ||
                              (m_pMDView != nullptr && focus == &m_pMDView->GetDumpCtrl()));
}

void CDecTwoViewWnd::ToggleHexView() {
  if (m_pSplitter == nullptr) return;
  // m_bShowDump has to change together with the row, as it alone decides which way the next toggle
  // goes.
  if (m_bShowDump) {
    m_pSplitter->HideRow(1);
    m_bShowDump = false;
  } else {
    m_pSplitter->AddRowShow();
    m_bShowDump = true;
  }
}

void CDecTwoViewWnd::OnConfigMtColumn() {
  if (m_pMTView != nullptr) m_pMTView->OnConfigColumns();
}

LRESULT CDecTwoViewWnd::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_MO_LIST_NOTIFY:
      if (m_pMTView != nullptr) m_pMTView->SendMessage(msg, wParam, lParam);
      if (m_pMDView != nullptr) m_pMDView->SendMessage(msg, wParam, lParam);
      return 0;
    case WM_MT_TREE_LIST_NOTIFY:
      if (m_pMDView != nullptr) m_pMDView->SendMessage(msg, wParam, lParam);
      return 0;
    case WM_MT_VIEW_NOTIFY:
      // Sent and not posted: the record and its result field are locals of the tree pane's calling
      // method.
      if (m_pOwner != nullptr) m_pOwner->SendMessage(msg, 0, lParam);
      return 0;
    case WM_TWO_VIEW_INITIAL_UPDATE_NOTIFY:
      if (m_pMTView != nullptr) m_pMTView->OnInitialUpdate();
      return 0;
    case WM_TAB_VIEW_SHOW:
      if (m_pMTView != nullptr) m_pMTView->ShowProtocolStkDlg(wParam != 0);
      return 0;
    default:
      return CFrameWnd::WindowProc(msg, wParam, lParam);
  }
}

void CDecTwoViewWnd::paintEvent(QPaintEvent* event) {
  CFrameWnd::paintEvent(event);
  if (m_pSplitter != nullptr) m_pSplitter->NudgeFirstRow(m_nPaintCount);
}
