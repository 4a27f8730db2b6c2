#pragma once

#include <QDockWidget>
#include <QString>
#include <QTabWidget>

#include "guitoolkit/wnd.h"
#include "platform/export.h"

class QMainWindow;

/// A dockable bar of a main window that holds one child window (often a CGuiWorkTab).
class TALVEX_EXPORT CGuiControlBar : public QDockWidget, public CWnd {
  Q_OBJECT

 public:
  CGuiControlBar();
  ~CGuiControlBar() override;

  /// Makes the bar a child of frame with a caption and a control id, docked at the bottom and
  /// shown when visible; false when frame is NULL.
  virtual bool Create(const QString& title, QMainWindow* frame, UINT id, bool visible = true);
  /// Where the bar may dock (Qt::DockWidgetAreas).
  void EnableDocking(Qt::DockWidgetAreas areas);
  /// Docks the bar on one side of its frame.
  void DockAt(Qt::DockWidgetArea area);
};

/// A tabbed window: each tab shows one child window under a title.
class TALVEX_EXPORT CGuiWorkTab : public QTabWidget, public CWnd {
  Q_OBJECT

 public:
  CGuiWorkTab();
  ~CGuiWorkTab() override;

  /// Makes the tab window a child of parent with a control id; false when parent is NULL.
  bool Create(QWidget* parent, UINT id);
  /// Adds window as a new last tab; the tab window owns it. image is kept for the kit's look.
  void Addtab(QWidget* window, const QString& title, int image = -1);
  void SetCurtab(int index);
  int GetCurtab() const { return currentIndex(); }
  int GetCount() const { return count(); }
};
