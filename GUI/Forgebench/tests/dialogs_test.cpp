/*
 * Drives the post-build event dialog in two ways: directly, as a window whose list is edited with
 * key presses, and through the view's ID_POST_BUILD_EVENT command, where it runs modally and a
 * callback queued beforehand plays the user. Commands are compared as a whole vector, so order and
 * empty entries count. The modal test carries the document's commands from one run of the dialog
 * into the next.
 */
#include <QLineEdit>
#include <QTest>

#include "forgebench_fixture.h"
#include "quicklist/quicklist.h"
#include "source/postbuilddlg.h"

namespace {

using Commands = std::vector<std::string>;

TEST_F(ForgebenchTest, PostBuildEventsAreEditedInPlace) {
  CPostBuildEventDlg dialog({"make", "old"}, frame);
  ASSERT_TRUE(dialog.Create());
  CQuickList* list = dialog.GetList();
  EXPECT_EQ(list->GetItemCount(), 2);
  EXPECT_EQ(list->GetItemData(1, 0).m_text, "old");

  // "New " and Escape: the empty command stays.
  dialog.OnNew();
  // OnNew leaves the new row in edit mode, which is why the key press can go straight to the edit
  // control.
  ASSERT_TRUE(list->IsEditing());
  QTest::keyClick(list->GetEditControl(), Qt::Key_Escape);
  EXPECT_EQ(dialog.GetCommands(), (Commands{"make", "old", ""}));
  EXPECT_EQ(list->GetItemCount(), 3);

  // An edited row takes the trimmed text; an edit left empty removes the row.
  ASSERT_TRUE(list->EditSubItem(0, 0));
  list->GetEditControl()->setText("  make all  ");
  QTest::keyClick(list->GetEditControl(), Qt::Key_Return);
  EXPECT_EQ(dialog.GetCommands(), (Commands{"make all", "old", ""}));
  ASSERT_TRUE(list->EditSubItem(1, 0));
  // Blanks trim to nothing, so row 1 goes and the row behind it moves up: {"make all", "old", ""}
  // becomes {"make all", ""}. The empty command left by Escape survives, as only the edited row is
  // removed.
  list->GetEditControl()->setText("   ");
  QTest::keyClick(list->GetEditControl(), Qt::Key_Return);
  EXPECT_EQ(dialog.GetCommands(), (Commands{"make all", ""}));
  EXPECT_EQ(list->GetItemCount(), 2);
}

TEST_F(ForgebenchTest, ThePostBuildCommandReplacesTheCommandsOnOk) {
  CQor1View* view = OpenSource(Write("p.qor", "x\n"));
  ASSERT_NE(view, nullptr);
  view->GetQor1Doc()->GetPostBuildCommands() = {"a"};
  testing_support::WalkDriver walk("post-build", frame);
  // Queued before the command is sent, because OnCmdMsg does not return until the modal dialog is
  // closed.
  walk.OnNextModal([](QDialog* dialog) {
    // The cast is unchecked: the next modal dialog to open has to be this one.
    auto* events = static_cast<CPostBuildEventDlg*>(dialog);
    events->OnNew();
    events->GetList()->GetEditControl()->setText("b");
    QTest::keyClick(events->GetList()->GetEditControl(), Qt::Key_Return);
    dialog->accept();
  });
  walk.Step("edit", [&] { view->OnCmdMsg(ID_POST_BUILD_EVENT, nullptr); });
  EXPECT_EQ(view->GetQor1Doc()->GetPostBuildCommands(), (Commands{"a", "b"}));

  // The row added here lives in the dialog alone. Reject drops it, so the document still holds
  // {"a", "b"}.
  walk.OnNextModal([](QDialog* dialog) {
    static_cast<CPostBuildEventDlg*>(dialog)->OnNew();
    dialog->reject();
  });
  walk.Step("cancel", [&] { view->OnCmdMsg(ID_POST_BUILD_EVENT, nullptr); });
  EXPECT_EQ(view->GetQor1Doc()->GetPostBuildCommands(), (Commands{"a", "b"}));
}

TEST_F(ForgebenchTest, SourceFramesAnswerTheTabMessagesAndTheContextMenu) {
  CQor1View* view = OpenSource(Write("p.qor", "alpha\nbeta\n"));
  ASSERT_NE(view, nullptr);
  QStringList menu;
  prompter.OnMenuShown([&](QMenu* shown) { menu = testing_support::DescribeMenu(shown); });
  prompter.AnswerMenu(ID_EDIT_SELECT_ALL);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5), view->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(view->GetEdit()->viewport(), &event);
  EXPECT_TRUE(menu.join("\n").contains("57636 &Find...\tCtrl+F")) << menu.join("\n").toStdString();
  EXPECT_EQ(view->GetSelectedText(), "alpha\nbeta\n");

  frame->GoToFileLine(1, "/not/open.qor");  // nothing
  CMDIChildWnd* child = view->GetParentFrame();
  EXPECT_EQ(child->SendMessage(WM_QUERY_CLOSE_TAB), 0);
  EXPECT_EQ(child->SendMessage(WM_CLOSE_TAB), 0);
  testing_support::SettleEvents();
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 0u);
}

}  // namespace
