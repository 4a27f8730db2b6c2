/*
 * Dock bars and tab sets that are at once Qt widgets and windows of the message layer. Create
 * gives them their parent and control id, and returns false without changing anything when the
 * parent is null.
 */
#include "guitoolkit/controlbar.h"

#include <QMainWindow>

#include "guitoolkit/controlid.h"

CGuiControlBar::CGuiControlBar() : CWnd(this) {}
CGuiControlBar::~CGuiControlBar() = default;

bool CGuiControlBar::Create(const QString& title, QMainWindow* frame, UINT id, bool visible) {
  if (!frame) return false;
  setWindowTitle(title);
  gui::SetControlId(this, int(id));
  setParent(frame);
  frame->addDockWidget(Qt::BottomDockWidgetArea, this);
  setVisible(visible);
  return true;
}

void CGuiControlBar::EnableDocking(Qt::DockWidgetAreas areas) { setAllowedAreas(areas); }

void CGuiControlBar::DockAt(Qt::DockWidgetArea area) {
  // Has no effect until Create has put the bar into a QMainWindow; afterwards it moves the bar to
  // the given area.
  if (auto* frame = qobject_cast<QMainWindow*>(parentWidget())) frame->addDockWidget(area, this);
}

CGuiWorkTab::CGuiWorkTab() : CWnd(this) {}
CGuiWorkTab::~CGuiWorkTab() = default;

bool CGuiWorkTab::Create(QWidget* parent, UINT id) {
  if (!parent) return false;
  setParent(parent);
  gui::SetControlId(this, int(id));
  show();
  return true;
}

// The last argument is ignored, and the tab is added at the end.
void CGuiWorkTab::Addtab(QWidget* window, const QString& title, int) { addTab(window, title); }

void CGuiWorkTab::SetCurtab(int index) { setCurrentIndex(index); }
