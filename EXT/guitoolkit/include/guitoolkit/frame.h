#pragma once

#include <QMainWindow>
#include <QMdiSubWindow>
#include <QStringList>
#include <vector>

#include "guitoolkit/commandids.h"
#include "guitoolkit/wnd.h"
#include "platform/export.h"

class CommandSet;
class CDocument;
class CDocTemplate;
class CView;
class QMdiArea;
class QToolBar;

/// A main window: menu bar, toolbars and status bar made from resources, one action per command
/// (CommandSet), commands routed from the active view through its document and the frame to the
/// application. Menus update their items when they open; every action updates when the GUI thread
/// goes idle. Handles the toolbar and status bar toggles and Exit.
class TALVEX_EXPORT CFrameWnd : public QMainWindow, public CWnd {
  Q_OBJECT

 public:
  explicit CFrameWnd(QWidget* parent = nullptr);
  ~CFrameWnd() override;

  /// Takes the menu and accelerator table of resourceId; false (and nothing changed) when no
  /// module has the menu.
  virtual bool LoadFrame(UINT resourceId);
  /// Shows menu id in the menu bar; false when no module has it.
  bool SetMenuResource(UINT menuId);
  /// The menu shown (0 for none).
  UINT GetMenuResource() const { return m_menuId; }
  /// A toolbar of toolbar resource toolbarId with images cut from normalBitmap (0: the toolbar's id)
  /// and hotBitmap (0: none), which also become the images of the menu items; NULL when there is no
  /// such toolbar. The first toolbar is the one ID_VIEW_TOOLBAR shows and hides.
  QToolBar* LoadToolBar(UINT toolbarId, UINT normalBitmap = 0, UINT hotBitmap = 0);
  /// The status bar, showing the idle text of string AFX_IDS_IDLEMESSAGE when nothing else.
  void CreateStatusBar();

  CommandSet& Commands() const { return *m_commands; }
  /// The active view, its document, this frame, the application.
  std::vector<CCmdTarget*> CommandRoute() override;
  /// The view that commands go to first; by default the central widget when it is a view.
  virtual CView* GetActiveView() const;
  CDocument* GetActiveDocument() const;

  /// Brings every action's state up to date now (as the idle update does).
  void UpdateCommandUI();
  /// Accepts files dropped on the frame: each is opened through the application.
  void DragAcceptFiles(bool accept = true);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

  /// Asked when the frame is to close; true lets it close. By default: every modified document is
  /// offered for saving (a Cancel keeps the frame open), then all documents close.
  virtual bool OnClose();
  /// Files dropped on the frame, as local paths. By default each is opened by the application.
  virtual void OnDropFiles(const QStringList& paths);

 private:
  void PrepareMenu(QMenu* menu);
  void ShowRecentFiles(QMenu* menu);

  CommandSet* m_commands;  // a child of this frame
  UINT m_menuId = 0;
  UINT m_acceleratorsId = 0;
  QToolBar* m_mainToolBar = nullptr;
};

class CMDIChildWnd;

/// A main window whose documents sit in child frames of an MDI area. The menu bar shows the
/// active child's template menu, or the frame's own while no child is open.
class TALVEX_EXPORT CMDIFrameWnd : public CFrameWnd {
  Q_OBJECT

 public:
  explicit CMDIFrameWnd(QWidget* parent = nullptr);
  ~CMDIFrameWnd() override;

  bool LoadFrame(UINT resourceId) override;

  QMdiArea* GetMdiArea() const { return m_area; }
  /// Adds child to the MDI area (hidden until it is activated).
  void AddChild(CMDIChildWnd* child);
  CMDIChildWnd* MDIGetActive() const;
  void MDIActivate(CMDIChildWnd* child);
  /// The child frames in the order they were added.
  std::vector<CMDIChildWnd*> GetChildren() const;

  CView* GetActiveView() const override;
  /// The active child's route (view, document, child frame), then this frame and the application.
  std::vector<CCmdTarget*> CommandRoute() override;

 private:
  void OnChildActivated();

  QMdiArea* m_area;
  UINT m_ownMenuId = 0;
};

/// The frame of one view in an MDI area; its document's template gives the menu shown while it is
/// active. Closing it asks the document (CDocument::CanCloseFrame) and closes the document with its
/// last frame.
class TALVEX_EXPORT CMDIChildWnd : public QMdiSubWindow, public CWnd {
  Q_OBJECT

 public:
  CMDIChildWnd();
  ~CMDIChildWnd() override;

  CView* GetActiveView() const { return m_view; }
  /// Makes view the frame's widget; the frame owns it from now on.
  void SetView(CView* view);
  CDocument* GetActiveDocument() const;
  CMDIFrameWnd* GetMDIFrame() const;

  /// Shows the frame and makes it active; nCmdShow SW_SHOWMAXIMIZED shows it maximised, -1 as it was.
  virtual void ActivateFrame(int nCmdShow = -1);
  /// Sets the title from the document's title.
  void OnUpdateFrameTitle();
  /// Takes the frame out of its MDI area and deletes it when control is back in the event loop;
  /// its view leaves its document at once.
  void DestroyFrame();

  /// The view, its document, this frame.
  std::vector<CCmdTarget*> CommandRoute() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  /// Asked when the frame's close box is used; by default the rule above. False keeps it open.
  virtual bool OnClose();

 private:
  CView* m_view = nullptr;
  bool m_destroying = false;
};
