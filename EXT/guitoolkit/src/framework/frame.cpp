/*
 * Implements the top-level window, which takes its menus, accelerators, title and toolbars from
 * resources by id. Menu items and toolbar buttons get their QActions from m_commands, the command
 * set, which asks this frame for its CommandRoute to find who handles a command. The state of the
 * actions is refreshed whenever the event loop is about to wait, and a menu is refreshed once more
 * as it opens. LoadFrame sets up the menu, accelerators and title together. Closing the
 * application's main window first gives the documents a chance to be saved.
 */
#include "guitoolkit/frame.h"

#include <QAbstractEventDispatcher>
#include <QCloseEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QStatusBar>
#include <QToolBar>
#include <QUrl>

#include "guitoolkit/commandset.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/doctemplate.h"
#include "guitoolkit/document.h"
#include "guitoolkit/qtresources.h"
#include "guitoolkit/view.h"
#include "guitoolkit/winapp.h"

namespace {

// Marks the menu items that stand for entries of the recent-file list.
constexpr char kRecentFileItem[] = "talvexRecentFile";

// isHidden() is the bar's own state, whereas isVisible() is also false while the frame itself is
// not shown, so the toggle works before the frame appears.
void ToggleBar(QWidget* bar) {
  if (bar) bar->setVisible(bar->isHidden());
}

}  // namespace

// The route is given as a callback, not as a finished list, because the active view changes during
// the frame's life.
CFrameWnd::CFrameWnd(QWidget* parent)
    : QMainWindow(parent), CWnd(this), m_commands(new CommandSet(this, [this] { return CommandRoute(); })) {
  auto barState = [](QWidget* bar) {
    return [bar](CCmdUI& ui) {
      ui.Enable(bar != nullptr);
      ui.SetCheck(bar && !bar->isHidden() ? 1 : 0);
    };
  };
  // The bar is looked up inside the lambdas, on each command and update, so a toolbar loaded after
  // construction is found.
  OnCommand(
      ID_VIEW_TOOLBAR, [this] { ToggleBar(m_mainToolBar); },
      [this, barState](CCmdUI& ui) { barState(m_mainToolBar)(ui); });
  // findChild is used because QMainWindow::statusBar() would create a status bar where there is
  // none.
  OnCommand(
      ID_VIEW_STATUS_BAR, [this] { ToggleBar(findChild<QStatusBar*>()); },
      [this, barState](CCmdUI& ui) { barState(findChild<QStatusBar*>())(ui); });
  OnCommand(ID_APP_EXIT, [this] { close(); });

  // The idle update: whenever the GUI thread is about to wait for events.
  if (auto* dispatcher = QAbstractEventDispatcher::instance(thread()))
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
      if (isVisible()) UpdateCommandUI();
    });
}

CFrameWnd::~CFrameWnd() = default;

// Only a missing menu makes this fail. Accelerators and title are optional, and what was set
// before stays when the resource has none.
bool CFrameWnd::LoadFrame(UINT resourceId) {
  if (!SetMenuResource(resourceId)) return false;
  if (ResourceRegistry::instance().FindAccelerators(resourceId)) {
    m_acceleratorsId = resourceId;
    m_commands->SetAccelerators(resourceId);
  }
  // The string may hold several parts separated by newlines and only the first is the title:
  // "Editor\nText" gives "Editor".
  QString title = gui::LoadString(resourceId).section(QLatin1Char('\n'), 0, 0);
  if (!title.isEmpty()) setWindowTitle(title);
  return true;
}

bool CFrameWnd::SetMenuResource(UINT menuId) {
  auto found = ResourceRegistry::instance().FindMenu(menuId);
  // Nothing has been touched yet, so a failed call leaves the current menu bar as it was.
  if (!found) return false;
  // The old menus may be the ones whose command is running: they go once it has returned.
  QMenuBar* bar = menuBar();
  // The popups are children of the bar, and clear() does not delete them; without this, each
  // change of menu would leave the old set behind.
  for (QAction* action : bar->actions())
    if (QMenu* old = action->menu()) old->deleteLater();
  bar->clear();
  auto shared = [this](const MenuItem& item, QMenu*) {
    QAction* action = m_commands->Action(item.id);
    if (item.checked) {
      action->setCheckable(true);
      action->setChecked(true);
    }
    return action;
  };
  for (const MenuItem& item : *found.resource) {
    if (item.kind == MenuItem::Kind::Popup) {
      auto* popup = new QMenu(QString::fromStdString(item.text), bar);
      // Submenus go through PrepareMenu as well, so each nested menu refreshes itself when it
      // opens.
      gui::AddMenuItems(popup, item.items, shared, [this](QMenu* sub) { PrepareMenu(sub); });
      PrepareMenu(popup);
      bar->addMenu(popup);
    } else if (item.kind == MenuItem::Kind::Command) {
      QAction* action = shared(item, nullptr);
      action->setText(QString::fromStdString(item.text));
      bar->addAction(action);
    }
  }
  m_menuId = menuId;
  return true;
}

// The recent files are put in first so that UpdateMenu sees the items that will really be shown.
void CFrameWnd::PrepareMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, [this, menu] {
    ShowRecentFiles(menu);
    m_commands->UpdateMenu(menu);
  });
}

// Rebuilds the recent-file entries, but only in the menu that contains the placeholder action. The
// placeholder stays in the menu even when hidden, since it marks both the menu and the place of
// insertion. With three files, it is hidden and three entries with ids ID_FILE_MRU_FILE1 to
// ID_FILE_MRU_FILE1 + 2 stand before it in list order; with none, it is shown.
void CFrameWnd::ShowRecentFiles(QMenu* menu) {
  QAction* placeholder = m_commands->Find(ID_FILE_MRU_FILE1);
  if (!placeholder || !menu->actions().contains(placeholder)) return;
  // actions() returns a copy of the list, so removing entries inside the loop does not disturb it.
  for (QAction* action : menu->actions())
    if (action->property(kRecentFileItem).toBool()) {
      menu->removeAction(action);
      action->deleteLater();
    }
  CWinApp* app = CWinApp::Get();
  CRecentFileList* list = app ? app->GetRecentFileList() : nullptr;
  size_t count = list ? list->GetSize() : 0;
  placeholder->setVisible(count == 0);
  for (size_t i = 0; i < count; ++i) {
    auto* entry = new QAction(QString::fromStdString(list->GetDisplayName(i)), menu);
    UINT id = ID_FILE_MRU_FILE1 + UINT(i);
    // The id is stored as data because gui::CommandOf reads a chosen action's command from there.
    entry->setData(id);
    entry->setProperty(kRecentFileItem, true);
    entry->setStatusTip(
        QString::fromStdString(SplitCommandString(ResourceRegistry::instance().LoadString(id)).status));
    connect(entry, &QAction::triggered, this, [this, id] { m_commands->Execute(id); });
    menu->insertAction(placeholder, entry);
  }
}

// Returns null and adds nothing when the toolbar resource is missing. A hotBitmap of 0 means no
// hot images, whereas a normalBitmap of 0 makes ToolbarImages use the bitmap that has the
// toolbar's own id.
QToolBar* CFrameWnd::LoadToolBar(UINT toolbarId, UINT normalBitmap, UINT hotBitmap) {
  auto found = ResourceRegistry::instance().FindToolbar(toolbarId);
  if (!found) return nullptr;
  const ToolbarResource& resource = *found.resource;
  m_commands->SetImages(gui::ToolbarImages(toolbarId, normalBitmap),
                        hotBitmap ? gui::ToolbarImages(toolbarId, hotBitmap) : std::map<UINT, QPixmap>());
  QToolBar* bar = addToolBar(QString());
  gui::SetControlId(bar, int(toolbarId));
  bar->setIconSize(QSize(resource.imageWidth, resource.imageHeight));
  for (UINT id : resource.buttons) {
    if (id == ID_SEPARATOR)
      bar->addSeparator();
    else
      bar->addAction(m_commands->Action(id));
  }
  // The first toolbar loaded is the one ID_VIEW_TOOLBAR shows and hides; later ones do not replace
  // it.
  if (!m_mainToolBar) m_mainToolBar = bar;
  return bar;
}

void CFrameWnd::CreateStatusBar() {
  // A widget added with addWidget is covered by temporary messages such as status tips and comes
  // back when they end.
  auto* idle = new QLabel(gui::LoadString(AFX_IDS_IDLEMESSAGE));
  statusBar()->addWidget(idle, 1);
}

// The order runs from the most specific target to the application. Entries are null where there is
// no view, document or application, so users of the route must allow for that.
std::vector<CCmdTarget*> CFrameWnd::CommandRoute() {
  CView* view = GetActiveView();
  return {view, view ? view->GetDocument() : nullptr, this, CWinApp::Get()};
}

CView* CFrameWnd::GetActiveView() const { return qobject_cast<CView*>(centralWidget()); }

CDocument* CFrameWnd::GetActiveDocument() const {
  CView* view = GetActiveView();
  return view ? view->GetDocument() : nullptr;
}

void CFrameWnd::UpdateCommandUI() { m_commands->UpdateAll(); }

void CFrameWnd::DragAcceptFiles(bool accept) { setAcceptDrops(accept); }

void CFrameWnd::closeEvent(QCloseEvent* event) {
  if (OnClose())
    event->accept();
  else
    event->ignore();
}

// Returning false keeps the window open. Frames other than the main window close without asking.
// The documents are closed only after SaveAllModified has agreed, so a refusal leaves them all
// open.
bool CFrameWnd::OnClose() {
  CWinApp* app = CWinApp::Get();
  if (!app || app->GetMainWnd() != this) return true;
  if (!app->SaveAllModified()) return false;
  app->GetDocManager().CloseAllDocuments();
  return true;
}

// One local file is enough to accept the drag; dropEvent leaves out the URLs that are not local.
void CFrameWnd::dragEnterEvent(QDragEnterEvent* event) {
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) {
      event->acceptProposedAction();
      return;
    }
}

void CFrameWnd::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls())
    if (url.isLocalFile()) paths << url.toLocalFile();
  if (paths.isEmpty()) return;
  event->acceptProposedAction();
  OnDropFiles(paths);
}

void CFrameWnd::OnDropFiles(const QStringList& paths) {
  activateWindow();
  if (CWinApp* app = CWinApp::Get())
    for (const QString& path : paths) app->OpenDocumentFile(path);
}
