/*
 * Checks how a frame's commands reach the user through menus, toolbar, shortcuts and window
 * messages. Each test builds its own Program with an application and a frame, opens documents
 * where it needs a view, and then compares menu lines, action states or the record of which
 * handler ran. Menu states are refreshed when a menu opens and toolbar states when the event loop
 * is idle, so the tests go through Opened or Idle before they look at a state.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QToolBar>

#include "guitoolkit/commandset.h"
#include "test_program.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"

namespace {

using namespace test_program;
using testing_support::DescribeMenu;

// Titles are compared with their ampersand, as in "&File". Null means that the menu bar in use has
// no such menu.
QMenu* BarMenu(CFrameWnd* frame, const QString& title) {
  for (QAction* action : frame->menuBar()->actions())
    if (action->text() == title) return action->menu();
  return nullptr;
}

// Opens menu as a user does, which updates it, and gives what it shows.
QStringList Opened(QMenu* menu) {
  menu->popup(QPoint(0, 0));
  QStringList lines = DescribeMenu(menu);
  menu->hide();
  return lines;
}

// Runs the event loop until it has waited for events once: the idle update has run.
void Idle() {
  QEventLoop loop;
  // The delay leaves the loop time to work off its pending events and become idle before it quits.
  QTimer::singleShot(20, &loop, &QEventLoop::quit);
  loop.exec();
}

// The lines come from DescribeMenu: id, text and shortcut, with the state in brackets. The text of
// a command and its status tip and tooltip are checked on the one action that Commands() holds for
// it.
TEST(FrameCommands, MenusShowTheResourceTextsAndTheCommandStrings) {
  Program program;
  QStringList titles;
  for (QAction* action : program.frame->menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"&File", "&View"}));
  EXPECT_EQ(Opened(BarMenu(program.frame, "&File")),
            QStringList({"57600 &New\tCtrl+N", "57601 &Open...\tCtrl+O", "-", "57616 Recent File [disabled]",
                         "-", "57665 E&xit"}));
  QAction* fileNew = program.frame->Commands().Find(ID_FILE_NEW);
  ASSERT_NE(fileNew, nullptr);
  EXPECT_EQ(fileNew->statusTip(), "Create a new document");
  EXPECT_EQ(fileNew->toolTip(), "New");
  EXPECT_EQ(fileNew->shortcuts(), QList<QKeySequence>{QKeySequence("Ctrl+N")});
  QAction* find = program.frame->Commands().Find(ID_FIND);
  ASSERT_NE(find, nullptr) << "an accelerator makes its action even outside a menu";
  EXPECT_EQ(find->shortcuts(), QList<QKeySequence>({QKeySequence("Ctrl+F"), QKeySequence("Ctrl+Ins")}));
  EXPECT_EQ(program.frame->windowTitle(), "Test Program");
}

// Menu resource 128 is the frame's own menu and 129 the one of the document template. Only the
// latter has an Edit menu, so its presence shows which one is in use.
TEST(FrameCommands, TheMenuBarShowsTheActiveDocumentsTemplateMenu) {
  Program program;
  EXPECT_EQ(program.frame->GetMenuResource(), 128u);
  CDocument* document = program.app->OpenDocumentFile(program.File("a.tst"));
  ASSERT_NE(document, nullptr);
  EXPECT_EQ(program.frame->GetMenuResource(), 129u);
  EXPECT_NE(BarMenu(program.frame, "&Edit"), nullptr);
  document->OnCloseDocument();
  // Closing a document finishes through posted events, so they have to run before the menu is
  // checked.
  testing_support::SettleEvents();
  EXPECT_EQ(program.frame->GetMenuResource(), 128u);
  EXPECT_EQ(BarMenu(program.frame, "&Edit"), nullptr);
}

TEST(FrameCommands, AMenuTakesItsStatesFromTheRouteWhenItOpens) {
  Program program;
  program.app->OnFileNew();
  TestView* view = program.ActiveView();
  ASSERT_NE(view, nullptr);
  QMenu* edit = BarMenu(program.frame, "&Edit");
  ASSERT_NE(edit, nullptr);
  // Opening Edit updates its own items but not those of the submenu: Open Dialog still looks
  // enabled here and turns disabled only when More itself is opened below.
  EXPECT_EQ(Opened(edit),
            QStringList({"32827 &Find String\tCtrl+F", "32868 &Select All Frames\tCtrl+A [disabled]",
                         "> &More", "  32900 View Only", "  32901 Open &Dialog..."}))
      << "the document handles Find; nobody handles Select All";
  QMenu* more = edit->actions().last()->menu();
  EXPECT_EQ(Opened(more), QStringList({"32900 View Only", "32901 Open &Dialog... [disabled]"}));
  // The flag is read at the next opening, so the same menu now shows View Only as disabled.
  view->viewOnlyEnabled = false;
  EXPECT_EQ(Opened(more), QStringList({"32900 View Only [disabled]", "32901 Open &Dialog... [disabled]"}));
  EXPECT_EQ(Opened(BarMenu(program.frame, "&File")).filter("Close"), QStringList({"57602 &Close"}));
}

// Toolbar buttons are visible all the time and have no opening moment at which to update, so their
// states follow the route at the next idle time.
TEST(FrameCommands, ToolbarButtonsTakeTheirStatesWhenTheGuiThreadIsIdle) {
  Program program;
  QAction* viewOnly = program.frame->Commands().Find(ID_VIEW_ONLY);
  ASSERT_NE(viewOnly, nullptr);
  Idle();
  EXPECT_FALSE(viewOnly->isEnabled()) << "no view: nobody handles it";
  program.app->OnFileNew();
  Idle();
  EXPECT_TRUE(viewOnly->isEnabled());
  program.ActiveView()->viewOnlyEnabled = false;
  // No event loop has run since the flag changed, so the action still has its old state.
  EXPECT_TRUE(viewOnly->isEnabled()) << "not before the GUI thread is idle";
  Idle();
  EXPECT_FALSE(viewOnly->isEnabled());
  // The toolbar holds the same action as the menus, with its image.
  auto* toolbar = program.frame->findChild<QToolBar*>();
  ASSERT_NE(toolbar, nullptr);
  EXPECT_TRUE(toolbar->actions().contains(viewOnly));
  EXPECT_FALSE(viewOnly->icon().isNull());
  // QToolBar counts separators among its actions.
  EXPECT_EQ(toolbar->actions().size(), 6);
}

TEST(FrameCommands, ACommandRunsOnTheActiveViewsRouteFirst) {
  Program program;
  Log ran;
  // commandLog points to a local variable, so it is set back to null at the end of the test,
  // before ran goes away.
  commandLog = &ran;
  program.app->OpenDocumentFile(program.File("a.tst"));
  TestView* first = program.ActiveView();
  program.app->OpenDocumentFile(program.File("b.tst"));
  TestView* second = program.ActiveView();
  ASSERT_NE(first, second);

  // Triggering the action and calling Execute with the id have to reach the same handler. Here the
  // second document is active, so only its view records the command.
  program.frame->Commands().Find(ID_VIEW_ONLY)->trigger();
  EXPECT_EQ(second->ranHere, std::vector<std::string>{"view"});
  EXPECT_TRUE(first->ranHere.empty());
  // Activating the first child frame moves its view to the front of the route, and the same
  // command now runs there.
  program.frame->MDIActivate(first->GetParentFrame());
  program.frame->Commands().Execute(ID_VIEW_ONLY);
  EXPECT_EQ(first->ranHere, std::vector<std::string>{"view"});

  program.frame->Commands().Execute(ID_FIND);
  EXPECT_EQ(ran.ran, std::vector<std::string>{"document"}) << "Find is the document's";
  // The frame's own and the application's commands are found at the end of the route.
  EXPECT_TRUE(program.frame->Commands().Execute(ID_WINDOW_CASCADE));
  EXPECT_TRUE(program.frame->Commands().Execute(ID_FILE_NEW));
  // The two opened files and the one made by ID_FILE_NEW.
  EXPECT_EQ(program.Documents(), 3u);
  // Execute reports false when no target on the route handles the command.
  EXPECT_FALSE(program.frame->Commands().Execute(ID_SELECT_ALL));
  commandLog = nullptr;
}

// The message sent to the view runs the command on the view's route. The one sent to the frame
// gets to the same view, because the frame's route includes the active view; hence two entries.
TEST(FrameCommands, WmCommandRunsACommandAlongTheWindowsRoute) {
  Program program;
  program.app->OnFileNew();
  TestView* view = program.ActiveView();
  view->SendMessage(WM_COMMAND, ID_VIEW_ONLY, 0);
  // The command id travels in the low word of wParam, which is the part WindowProc reads.
  program.frame->SendMessage(WM_COMMAND, MAKEWPARAM(ID_VIEW_ONLY, 0), 0);
  EXPECT_EQ(view->ranHere, (std::vector<std::string>{"view", "view"}));
}

TEST(FrameCommands, ShortcutsOfTheAcceleratorTableRunTheirCommands) {
  Program program;
  program.frame->activateWindow();
  // Qt delivers shortcuts only in an active window, so without this wait the key presses could be
  // lost.
  ASSERT_TRUE(QTest::qWaitForWindowActive(program.frame));
  QTest::keyClick(program.frame, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(program.Documents(), 1u);
  QTest::keyClick(program.frame, Qt::Key_N, Qt::ControlModifier);
  EXPECT_EQ(program.Documents(), 2u);
}

// Both bars start out visible and checked. Executing a toggle hides its bar and removes the check
// mark, and executing it again brings the bar back.
TEST(FrameCommands, TheToolbarAndStatusBarToggles) {
  Program program;
  auto* toolbar = program.frame->findChild<QToolBar*>();
  QStatusBar* status = program.frame->statusBar();
  EXPECT_EQ(Opened(BarMenu(program.frame, "&View")),
            QStringList({"59392 &Toolbar [checked]", "59393 &Status Bar [checked]"}));
  program.frame->Commands().Execute(ID_VIEW_TOOLBAR);
  program.frame->Commands().Execute(ID_VIEW_STATUS_BAR);
  // isHidden tells whether the bar itself was hidden, independent of whether the frame is on the
  // screen.
  EXPECT_TRUE(toolbar->isHidden());
  EXPECT_TRUE(status->isHidden());
  EXPECT_EQ(Opened(BarMenu(program.frame, "&View")), QStringList({"59392 &Toolbar", "59393 &Status Bar"}));
  program.frame->Commands().Execute(ID_VIEW_TOOLBAR);
  EXPECT_FALSE(toolbar->isHidden());
}

TEST(FrameCommands, ScreenshotOfAFrameWithTwoDocuments) {
  Program program;
  program.app->OpenDocumentFile(program.File("first.tst"));
  program.app->OpenDocumentFile(program.File("second.tst"));
  program.frame->Commands().Execute(ID_WINDOW_TILE_HORZ);
  // The tiled layout must have settled before the picture is taken.
  testing_support::SettleEvents();
  EXPECT_FALSE(testing_support::SaveShot(program.frame, "framework-two-documents").empty());
}

}  // namespace
