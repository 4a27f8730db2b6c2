// The MDI frame and its child frames.
#include <QCloseEvent>
#include <QMdiArea>
#include <algorithm>

#include "guitoolkit/doctemplate.h"
#include "guitoolkit/document.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/resources.h"
#include "guitoolkit/view.h"
#include "guitoolkit/winapp.h"

CMDIFrameWnd::CMDIFrameWnd(QWidget* parent) : CFrameWnd(parent), m_area(new QMdiArea(this)) {
  setCentralWidget(m_area);
  connect(m_area, &QMdiArea::subWindowActivated, this, [this] { OnChildActivated(); });
  OnCommand(ID_WINDOW_CASCADE, [this] { m_area->cascadeSubWindows(); });
  OnCommand(ID_WINDOW_TILE_HORZ, [this] { m_area->tileSubWindows(); });
  OnCommand(ID_WINDOW_ARRANGE, [this] {
    // Minimised children in a row along the bottom of the area.
    int x = 0;
    for (QMdiSubWindow* child : m_area->subWindowList(QMdiArea::CreationOrder))
      if (child->isMinimized()) {
        child->move(x, m_area->viewport()->height() - child->height());
        x += child->width();
      }
  });
}

CMDIFrameWnd::~CMDIFrameWnd() {
  // The area tells of its children going while QWidget's destructor deletes them, when this frame
  // is no longer one.
  disconnect(m_area, nullptr, this, nullptr);
}

// The frame's own menu id is recorded only after the base has loaded it; OnChildActivated then
// switches to the menu of an active child's template, if there is one.
bool CMDIFrameWnd::LoadFrame(UINT resourceId) {
  if (!CFrameWnd::LoadFrame(resourceId)) return false;
  m_ownMenuId = resourceId;
  OnChildActivated();
  return true;
}

// The 320 by 240 floor applies when the area is small or not yet laid out. An area of 1000 by 400
// gives a child at least 750 by 300.
void CMDIFrameWnd::AddChild(CMDIChildWnd* child) {
  m_area->addSubWindow(child);
  // A view that asks for no size still gets a usable frame: three quarters of the area.
  QSize area = m_area->viewport()->size();
  child->resize(child->size().expandedTo(
      QSize(std::max(320, area.width() * 3 / 4), std::max(240, area.height() * 3 / 4))));
}

// currentSubWindow still names the child while another top-level window has the activation, when
// activeSubWindow can be null and commands would lose their target.
CMDIChildWnd* CMDIFrameWnd::MDIGetActive() const {
  return qobject_cast<CMDIChildWnd*>(m_area->currentSubWindow());
}

void CMDIFrameWnd::MDIActivate(CMDIChildWnd* child) { m_area->setActiveSubWindow(child); }

std::vector<CMDIChildWnd*> CMDIFrameWnd::GetChildren() const {
  std::vector<CMDIChildWnd*> children;
  for (QMdiSubWindow* window : m_area->subWindowList(QMdiArea::CreationOrder))
    if (auto* child = qobject_cast<CMDIChildWnd*>(window)) children.push_back(child);
  return children;
}

// The central widget here is the QMdiArea, so the base class's lookup would find no view; the
// active child is asked instead.
CView* CMDIFrameWnd::GetActiveView() const {
  CMDIChildWnd* child = MDIGetActive();
  return child ? child->GetActiveView() : nullptr;
}

// The active child's view, document and frame come before this frame and the application. Without
// a child, just the last two remain.
std::vector<CCmdTarget*> CMDIFrameWnd::CommandRoute() {
  std::vector<CCmdTarget*> route;
  if (CMDIChildWnd* child = MDIGetActive()) route = child->CommandRoute();
  route.push_back(this);
  route.push_back(CWinApp::Get());
  return route;
}

// Chooses the menu of the active document's template if such a menu exists, else the frame's own.
// The comparison with the current menu avoids rebuilding the bar when moving between children of
// the same kind, and a menu id of 0, as before LoadFrame, changes nothing.
void CMDIFrameWnd::OnChildActivated() {
  UINT menu = m_ownMenuId;
  CMDIChildWnd* child = MDIGetActive();
  CDocument* document = child ? child->GetActiveDocument() : nullptr;
  if (document && document->GetDocTemplate()) {
    UINT templateMenu = document->GetDocTemplate()->GetResourceId();
    if (ResourceRegistry::instance().FindMenu(templateMenu)) menu = templateMenu;
  }
  if (menu && menu != GetMenuResource()) SetMenuResource(menu);
}

CMDIChildWnd::CMDIChildWnd() : QMdiSubWindow(), CWnd(this) {}

CMDIChildWnd::~CMDIChildWnd() = default;

// setWidget makes the view a child of this window, which then deletes it; m_view is only a typed
// pointer to it.
void CMDIChildWnd::SetView(CView* view) {
  setWidget(view);
  m_view = view;
}

CDocument* CMDIChildWnd::GetActiveDocument() const { return m_view ? m_view->GetDocument() : nullptr; }

CMDIFrameWnd* CMDIChildWnd::GetMDIFrame() const {
  QMdiArea* area = mdiArea();
  return area ? qobject_cast<CMDIFrameWnd*>(area->window()) : nullptr;
}

void CMDIChildWnd::ActivateFrame(int nCmdShow) {
  if (nCmdShow == SW_SHOWMAXIMIZED)
    showMaximized();
  else
    show();
  if (QMdiArea* area = mdiArea()) area->setActiveSubWindow(this);
}

void CMDIChildWnd::OnUpdateFrameTitle() {
  if (CDocument* document = GetActiveDocument()) setWindowTitle(document->GetTitle());
}

// The flag makes a second call, for example one caused by the steps below, do nothing. The view
// leaves its document first, while both still exist. Deletion is deferred because the call may
// come from this window's own closeEvent, by way of OnClose.
void CMDIChildWnd::DestroyFrame() {
  if (m_destroying) return;
  m_destroying = true;
  if (m_view && m_view->GetDocument()) m_view->GetDocument()->RemoveView(m_view);
  hide();
  if (QMdiArea* area = mdiArea()) area->removeSubWindow(this);
  deleteLater();
}

std::vector<CCmdTarget*> CMDIChildWnd::CommandRoute() {
  return {m_view, m_view ? m_view->GetDocument() : nullptr, this};
}

void CMDIChildWnd::closeEvent(QCloseEvent* event) {
  // The frame is deleted only through DestroyFrame, never by Qt's close.
  event->ignore();
  if (!m_destroying) OnClose();
}

// The document can refuse, and then everything stays open. With two frames on one document,
// closing the first destroys just that frame, while closing the second closes the document itself.
bool CMDIChildWnd::OnClose() {
  CDocument* document = GetActiveDocument();
  if (!document) {
    DestroyFrame();
    return true;
  }
  if (!document->CanCloseFrame(this)) return false;
  if (document->GetFrames().size() <= 1)
    document->OnCloseDocument();
  else
    DestroyFrame();
  return true;
}
