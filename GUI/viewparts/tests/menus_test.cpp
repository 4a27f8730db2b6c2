/*
 * Loads menus, toolbars and a frame from the resource library and checks their texts, images and
 * command states. Menu items get their icons from a toolbar's image strip by command id, and their
 * enabled and checked states from the command targets on the route. A scripted prompter answers
 * context menus in place of a user and logs each choice. The fixture installs the resource library
 * before each test and clears it afterwards, since the kit looks up its resources there. The last
 * test saves pictures of the frame and its menus.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QTemporaryDir>
#include <QToolBar>

#include "guitoolkit/commandset.h"
#include "guitoolkit/frame.h"
#include "guitoolkit/kit.h"
#include "guitoolkit/newmenu.h"
#include "guitoolkit/qtresources.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/gui/walk_driver.h"
#include "viewparts/resource_ids.h"
#include "viewparts/resourcelib.h"

namespace {

using testing_support::DescribeMenu;
using testing_support::SaveShot;
using testing_support::ScriptedPrompter;

// Both sides of an image comparison are brought to one pixel format, because QImage treats images
// of different formats as different even when they look the same.
QImage IconImage(const QAction* action) {
  return action->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
}

class KitMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    EnableGuiResourceLib();
    guitoolkit::SetResourceLibInstance(GetGuiResourceLibInstance());
  }
  // Both settings outlive the fixture, so they are cleared to keep one test's resources from
  // reaching the next.
  void TearDown() override {
    guitoolkit::SetResourceLibInstance(nullptr);
    ResourceRegistry::instance().SetCurrent(nullptr);
  }
};

TEST_F(KitMenus, AContextMenuShowsTheImagesOfTheMainToolbar) {
  auto strip = gui::ToolbarImages(128, 164, GetGuiResourceLibInstance());
  // The images must arrive whether the toolbar is loaded before or after the menu, so both orders
  // run through the same checks.
  for (bool toolbarFirst : {false, true}) {
    CNewMenu menu;
    if (toolbarFirst) {
      ASSERT_TRUE(menu.LoadTrueColorToolBar(128, 16, 164, 165));
    }
    ASSERT_TRUE(menu.LoadMenu(IDR_MT_CONTEXT));
    if (!toolbarFirst) {
      ASSERT_TRUE(menu.LoadTrueColorToolBar(128, 16, 164, 165));
    }
    QAction* showStack = menu.FindItem(ID_SHOW_PROTOCOL_STK);
    ASSERT_NE(showStack, nullptr);
    EXPECT_EQ(IconImage(showStack),
              strip.at(ID_SHOW_PROTOCOL_STK).toImage().convertToFormat(QImage::Format_ARGB32));
    EXPECT_TRUE(menu.FindItem(32771)->icon().isNull()) << "not a button of toolbar 128";
    EXPECT_EQ(menu.GetMenuItemCount(), 1);
    EXPECT_EQ(DescribeMenu(menu.GetSubMenu(0)).first(), "32892 Prepare A New Filter For Field\tF6");
  }
  CNewMenu missing;
  EXPECT_FALSE(missing.LoadMenu(9999));
  EXPECT_FALSE(missing.LoadTrueColorToolBar(9999, 16, 164, 165));
}

// With a route, the targets in it decide which items are enabled or checked, and the chosen
// command runs there. Choosing an item no target handles gives 0 and runs nothing.
TEST_F(KitMenus, TrackPopupMenuAsksThePrompterAndRunsTheChoiceAlongTheRoute) {
  CCmdTarget view;
  std::vector<UINT> ran;
  view.OnCommand(32776, [&] { ran.push_back(32776); });
  // The second function is the update handler. It sets the check mark that appears in the
  // description of the shown menu below.
  view.OnCommand(
      32777, [&] { ran.push_back(32777); }, [](CCmdUI& ui) { ui.SetCheck(1); });
  CNewMenu menu;
  ASSERT_TRUE(menu.LoadMenu(IDR_DUMP_CONTEXT));
  ScriptedPrompter prompter;
  QStringList shown;
  prompter.OnMenuShown([&](QMenu* popup) { shown = DescribeMenu(popup); });

  // No handler was registered for 32778, so the item is disabled and the scripted choice is
  // refused, which the log records as 0.
  prompter.AnswerMenu(32778);
  EXPECT_EQ(menu.TrackPopupMenu(0, QPoint(40, 40), {&view}), 0u) << "unclaimed: disabled";
  EXPECT_EQ(shown, QStringList({"32776 Show Hex View", "32777 Show Bin View [checked]",
                                "32778 Show ASCII View [disabled]", "32779 Show Oct View [disabled]",
                                "32780 Show Dec View [disabled]", "32781 Show Addr View [disabled]"}));
  prompter.AnswerMenu(32777);
  EXPECT_EQ(menu.TrackPopupMenu(0, QPoint(40, 40), {&view}), 32777u);
  EXPECT_EQ(ran, std::vector<UINT>{32777});

  // Without a route the menu keeps its items' states and only returns the choice.
  CNewMenu plain;
  ASSERT_TRUE(plain.LoadMenu(IDR_DUMP_CONTEXT));
  plain.EnableMenuItem(32779, false);
  // Two answers are queued and used up in order, one for each menu shown. 32778 is still enabled
  // here because no route has updated it, while 32779 was disabled by hand.
  prompter.AnswerMenu(32778);
  prompter.AnswerMenu(32779);
  EXPECT_EQ(plain.TrackPopupMenu(0, QPoint(40, 40)), 32778u);
  EXPECT_EQ(plain.TrackPopupMenu(0, QPoint(40, 40)), 0u);
  EXPECT_EQ(ran, std::vector<UINT>{32777});
  EXPECT_EQ(prompter.log(), QStringList({"menu -> 0 (refused 32778)", "menu -> 32777", "menu -> 32778",
                                         "menu -> 0 (refused 32779)"}));
}

TEST_F(KitMenus, TheKitTakesImagesFromItsResourceModule) {
  // A host whose own toolbar 128 has one red button, as a program with resources of its own has.
  QTemporaryDir folder;
  QImage red(16, 16, QImage::Format_ARGB32);
  red.fill(Qt::red);
  red.save(folder.path() + "/red.png");
  ResourceModule host;
  // One 16 by 16 button with the command that the context menu also has. The single red image in
  // bitmap 164 therefore belongs to that command.
  host.toolbars[128] = {16, 16, {ID_SHOW_PROTOCOL_STK}};
  host.bitmaps[164] = (folder.path() + "/red.png").toStdString();
  HINSTANCE hostHandle = ResourceRegistry::instance().AddModule(host);

  // The same menu and toolbar ids are loaded once from each module, so only the installed module
  // can make the difference in the icon.
  for (HINSTANCE kit : {hostHandle, GetGuiResourceLibInstance()}) {
    guitoolkit::SetResourceLibInstance(kit);
    CNewMenu menu;
    menu.LoadMenu(IDR_MT_CONTEXT);
    menu.LoadTrueColorToolBar(128, 16, 164, 0);
    QColor centre = IconImage(menu.FindItem(ID_SHOW_PROTOCOL_STK)).pixelColor(8, 8);
    // The centre pixel must be red with the host's module and must not be red with the library's
    // own. One comparison covers both rounds.
    EXPECT_EQ(centre == QColor(Qt::red), kit == hostHandle);
  }
  ResourceRegistry::instance().RemoveModule(hostHandle);
}

TEST_F(KitMenus, MenuBarTextsAreTheResourcesAndAreUpdatedWhenOpened) {
  CMDIFrameWnd frame;
  ASSERT_TRUE(frame.LoadFrame(IDR_SESSION));
  QStringList titles;
  for (QAction* action : frame.menuBar()->actions()) titles << action->text();
  EXPECT_EQ(titles, QStringList({"&File", "&Edit", "Go", "&Session", "&Tools", "&View", "&Window", "&Help"}));
  QMenu* edit = frame.menuBar()->actions()[1]->menu();
  // Unlike exec, popup returns at once, so the test can read the item states that were updated on
  // opening and then hide the menu.
  edit->popup(QPoint(0, 0));
  EXPECT_EQ(DescribeMenu(edit),
            QStringList({"32827 &Find String\tCtrl+F [disabled]", "32850 Find &Next String\tF3 [disabled]",
                         "32851 Find &Previous String\tF4 [disabled]",
                         "32868 &Select All Frames\tCtrl+A [disabled]"}))
      << "nothing handles them in a frame without views";
  edit->hide();
}

// The analyser's frame as it looks with the session menu, for people to look at; run again at
// twice the scale.
class MenuShots : public KitMenus {};

TEST_F(MenuShots, TheSessionFrameItsMenusAndAContextMenu) {
  CMDIFrameWnd frame;
  ASSERT_TRUE(frame.LoadFrame(IDR_SESSION));
  frame.LoadToolBar(IDR_MAINFRAME, IDB_TOOLBAR_NORMAL, IDB_TOOLBAR_HOT);
  frame.CreateStatusBar();
  frame.resize(720, 420);
  frame.show();
  // Lets pending layout and paint events finish, so the picture shows the frame in its final
  // state.
  testing_support::SettleEvents();
  ASSERT_FALSE(SaveShot(&frame, "viewparts-session-frame").empty());

  // Positions in the menu bar: 0 is File and 4 is Tools.
  for (int index : {0, 4}) {
    QMenu* menu = frame.menuBar()->actions()[index]->menu();
    menu->popup(frame.mapToGlobal(QPoint(0, frame.menuBar()->height())));
    testing_support::SettleEvents();
    QPixmap shot = menu->grab();
    // A grab is measured in device pixels and the menu in logical ones. A menu of 200 by 100 gives
    // a picture of 400 by 200 at a ratio of 2.
    EXPECT_EQ(shot.size(), menu->size() * shot.devicePixelRatio());
    ASSERT_FALSE(SaveShot(menu, QStringLiteral("viewparts-menu-129-%1").arg(index)).empty());
    menu->hide();
  }

  CNewMenu context;
  ASSERT_TRUE(context.LoadMenu(IDR_MO_CALL_CONTEXT));
  ASSERT_TRUE(context.LoadTrueColorToolBar(128, 16, 164, 165));
  ScriptedPrompter prompter;
  std::filesystem::path shot;
  QSize shown;
  // The picture and the size are taken while the popup is on screen, because TrackPopupMenu
  // returns only after the menu is finished.
  prompter.OnMenuShown([&](QMenu* popup) {
    shot = SaveShot(popup, "viewparts-menu-201");
    shown = popup->size();
  });
  context.TrackPopupMenu(0, frame.mapToGlobal(QPoint(100, 100)));
  ASSERT_FALSE(shot.empty());
  EXPECT_EQ(QImage(QString::fromStdString(shot.string())).size(), shown * frame.devicePixelRatio())
      << "device pixels: twice as many at twice the scale";
}

}  // namespace
