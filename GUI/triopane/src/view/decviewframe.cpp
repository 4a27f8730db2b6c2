/*
 * Lays out the decoder view as a grid of two columns, main and split, with an overview list above
 * a two-pane window in each, and routes commands to the column in use. Create builds the panes,
 * wires each overview to its lower window and then initialises them column by column. Commands go
 * through GetActiveOverview, which applies the ActivePane rule to list visibility and focus, and
 * do nothing when no pane is active. The split column exists from the start and is merely shown or
 * hidden, so m_bSplitShown, not a null pointer, tells whether it is in use.
 */
#include "triopane/decviewframe.h"

#include <QApplication>
#include <QCloseEvent>

#include "Nucleus/session.h"
#include "duopane/dectwoviewwnd.h"
#include "platform/winmsg.h"
#include "triopane/moview.h"
#include "triopane/overviewrules.h"
#include "viewparts/mysplitterwndex.h"
#include "viewparts/winmessages.h"

CDecViewFrame::CDecViewFrame() {
  OnCommand(ID_GOTO_PACKET, [this] { OnActive(&CMOView::OnGotoMsg); });
  const auto navigate = [this](triopane::Nav nav) {
    if (CMOView* view = GetActiveOverview()) view->OnNavigate(nav);
  };
  OnCommand(ID_FIRST_PACKET, [navigate] { navigate(triopane::Nav::First); });
  OnCommand(ID_LAST_PACKET, [navigate] { navigate(triopane::Nav::Last); });
  OnCommand(ID_PREV_PACKET, [navigate] { navigate(triopane::Nav::Previous); });
  OnCommand(ID_NEXT_PACKET, [navigate] { navigate(triopane::Nav::Next); });
  OnCommand(ID_MO_COLUMNS, [this] { OnActive(&CMOView::OnConfigColumns); });
  OnCommand(ID_MO_FIT_COLUMNS, [this] { OnActive(&CMOView::FitColumnWidths); });
  // The command is passed on under another number, ID_CONFIG_MT_COLUMN, to the lower window of the
  // active column, which does the work.
  OnCommand(ID_MT_COLUMNS, [this] {
    if (CMOView* view = GetActiveOverview(); view != nullptr && view->GetTwoViewWnd() != nullptr)
      view->GetTwoViewWnd()->SendMessage(WM_COMMAND, ID_CONFIG_MT_COLUMN, ID_CONFIG_MT_COLUMN);
  });
}

CDecViewFrame::~CDecViewFrame() = default;

bool CDecViewFrame::Create(QWidget* parent) {
  setParent(parent, Qt::Widget);
  if (!OnCreateClient()) return false;
  // The tree panes ask their overview for its builder, so they initialise after the overviews
  // chose their frame sources.
  for (int c = 0; c < 2; ++c) {
    m_pOverview[c]->OnInitialUpdate();
    m_pTwoView[c]->SendMessage(WM_TWO_VIEW_INITIAL_UPDATE_NOTIFY);
  }
  show();
  return true;
}

// Builds both columns at once. The links between overview, lower window and frame must be set
// here, because OnInitialUpdate of the overview reads its frame to find the session and the item
// name.
bool CDecViewFrame::OnCreateClient() {
  // A second call leaves the existing panes alone.
  if (m_bCreated) return true;
  auto* splitter = new CMySplitterWndEx;  // the frame's child from here on
  if (!splitter->CreateStatic(this, 2, 2, AFX_IDW_PANE_FIRST)) {
    delete splitter;
    return false;
  }
  setCentralWidget(splitter);
  m_pSplitter = splitter;
  for (int c = 0; c < 2; ++c) {
    auto* overview = new CMOView;
    auto* twoView = new CDecTwoViewWnd;
    if (!splitter->CreateView(0, c, overview, QSize(1000, 100)) ||
        !splitter->CreateView(1, c, twoView, QSize(1000, 500)))
      return false;
    m_pOverview[c] = overview;
    m_pTwoView[c] = twoView;
    overview->SetTwoViewWnd(twoView);
    overview->SetFrame(this);
    twoView->SetOwner(overview);
    twoView->SetSession(m_pSession);
  }
  // The split column starts hidden; ShowSplitView brings it back.
  splitter->HideColumn(1);
  splitter->SetActivePane(0, 0);
  m_bCreated = true;
  return true;
}

CMOView* CDecViewFrame::GetOverview(int column) const {
  return column == 0 || column == 1 ? m_pOverview[column] : nullptr;
}

CDecTwoViewWnd* CDecViewFrame::GetTwoView(int column) const {
  return column == 0 || column == 1 ? m_pTwoView[column] : nullptr;
}

// Shows the split column at half the width (1001 pixels give 500 for each column) and returns its
// overview. When it is already shown the widths stay as they are, and the overview is returned all
// the same.
CMOView* CDecViewFrame::ShowSplitView() {
  if (!m_bSplitShown && m_pSplitter != nullptr) {
    m_pSplitter->AddColumnShow();
    const int half = std::max(0, centralWidget()->width() / 2);
    m_pSplitter->SetColumnInfo(0, half, 0);
    m_pSplitter->SetColumnInfo(1, half, 0);
    m_pSplitter->RecalcLayout();
    m_bSplitShown = true;
  }
  return GetOverview(1);
}

void CDecViewFrame::CloseSplitView() {
  if (!m_bSplitShown) return;
  // The name is copied first and the file closed last, after the column that displays it is
  // hidden. An empty name means the column showed no result file.
  const std::string name = GetOverview(1)->GetResultFileName();
  m_bSplitShown = false;
  m_pSplitter->HideColumn(1);
  if (!name.empty() && m_pSession != nullptr) m_pSession->CloseResFile(name);
}

void CDecViewFrame::ToggleLowerRow() {
  if (m_pSplitter == nullptr) return;
  if (m_bLowerRowShown) {
    m_pSplitter->HideRow(1);
    m_bLowerRowShown = false;
  } else {
    m_pSplitter->AddRowShow();
    m_bLowerRowShown = true;
  }
}

bool CDecViewFrame::ColumnHasFocus(int column) const {
  CMOView* view = GetOverview(column);
  if (view == nullptr) return false;
  const QWidget* focus = QApplication::focusWidget();
  // The list must hold the focus itself, while the lower window answers for its own panes through
  // IsFocused.
  return (focus != nullptr && focus == &view->GetListCtrl()) ||
         (view->GetTwoViewWnd() != nullptr && view->GetTwoViewWnd()->IsFocused());
}

// Gives null before both overviews exist and when ActivePane answers -1, so callers must test the
// result.
CMOView* CDecViewFrame::GetActiveOverview() const {
  CMOView* main = GetOverview(0);
  CMOView* split = GetOverview(1);
  if (main == nullptr || split == nullptr) return nullptr;
  const triopane::PaneFocus mainFocus{main->GetListCtrl().isVisible(), ColumnHasFocus(0)};
  const triopane::PaneFocus splitFocus{split->GetListCtrl().isVisible(), ColumnHasFocus(1)};
  switch (triopane::ActivePane(mainFocus, splitFocus, m_bSplitShown)) {
    case 0:
      return main;
    case 1:
      return split;
    default:
      return nullptr;
  }
}

void CDecViewFrame::OnActive(void (CMOView::*operation)()) {
  if (CMOView* view = GetActiveOverview()) (view->*operation)();
}

LRESULT CDecViewFrame::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
  // The low 16 bits of wParam carry the command number of a WM_COMMAND. Closing the split view is
  // handled here, whichever pane is active.
  if (msg == WM_COMMAND && (wParam & 0xFFFF) == ID_MO_CLOSE_SPLIT) {
    CloseSplitView();
    return 0;
  }
  return CFrameWnd::WindowProc(msg, wParam, lParam);
}

void CDecViewFrame::resizeEvent(QResizeEvent* event) {
  CFrameWnd::resizeEvent(event);
  // A resize can arrive before OnCreateClient has run, when there is no splitter to lay out.
  if (!m_bCreated) return;
  const QSize client = centralWidget()->size();
  m_pSplitter->SetRowInfo(0, triopane::OverviewRowHeight(client.height()), 0);
  if (m_bSplitShown) m_pSplitter->SetColumnInfo(1, client.width() / 2, 0);
  m_pSplitter->RecalcLayout();
}

void CDecViewFrame::paintEvent(QPaintEvent* event) {
  CFrameWnd::paintEvent(event);
  if (m_pSplitter != nullptr) m_pSplitter->NudgeFirstRow(m_nPaintCount);
}

// Tells the lower windows that the tab was shown or hidden and, on showing, also the session's
// window. There wParam says whether the main overview has a find text, for both columns alike, and
// lParam is 4 for an overview in call mode and 2 otherwise.
void CDecViewFrame::ReportVisibility(bool shown) {
  // Show and hide events may come before the panes are created.
  if (!m_bCreated) return;
  for (int c = 0; c < m_pSplitter->GetColumnCount(); ++c) {
    CMOView* view = GetOverview(c);
    if (view == nullptr) continue;
    if (view->GetTwoViewWnd() != nullptr)
      view->GetTwoViewWnd()->SendMessage(WM_TAB_VIEW_SHOW, shown ? 1 : 0, 0);
    if (shown && m_pSession != nullptr)
      ::SendMessage(m_pSession->GetHwnd(), WM_TAB_VIEW_SHOW, GetOverview(0)->GetFindText().empty() ? 0 : 1,
                    view->IsCallMode() ? 4 : 2);
  }
}

void CDecViewFrame::showEvent(QShowEvent* event) {
  CFrameWnd::showEvent(event);
  ReportVisibility(true);
}

void CDecViewFrame::hideEvent(QHideEvent* event) {
  CFrameWnd::hideEvent(event);
  ReportVisibility(false);
}

void CDecViewFrame::closeEvent(QCloseEvent* event) {
  // Each overview pane closes the result file it shows when it goes.
  for (int c = 0; c < 2; ++c)
    if (CMOView* view = GetOverview(c)) view->SetCloseOnDestroy();
  CFrameWnd::closeEvent(event);
}
