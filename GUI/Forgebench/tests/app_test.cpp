/*
 * Drives the whole application through its main frame: commands, posted messages and key presses
 * go in, and windows, documents and output text are checked. The fixture supplies the application,
 * the frame, a folder for files and a prompter that answers menus in place of a user. Posted
 * messages take effect only when events run, so the tests settle events before they look. Answers
 * to menus and modal dialogs are set up before the action that opens them, because that action
 * does not return until they are answered.
 */
#include <QDockWidget>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenuBar>
#include <QTabWidget>
#include <QTest>

#include "app/dialogs.h"
#include "app/resource_ids.h"
#include "forgebench_fixture.h"
#include "guitoolkit/controlid.h"
#include "testing/gui/shots.h"

namespace {

TEST_F(ForgebenchTest, StartsWithItsMenuToolbarAndOutputWindow) {
  EXPECT_EQ(frame->windowTitle(), "Forgebench");
  EXPECT_EQ(frame->GetMenuResource(), IDR_MAINFRAME);
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 0u);
  auto* bar = gui::FindControl<QDockWidget>(frame, IDC_OUTPUT_BAR);
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->windowTitle(), "Output");
  auto* tabs = gui::FindControl<QTabWidget>(bar, IDC_OUTPUT_TAB);
  ASSERT_NE(tabs, nullptr);
  EXPECT_EQ(tabs->count(), 1);
  EXPECT_EQ(tabs->tabText(0), "Output");
  // Compares the objects themselves: the edit found by its control id must be the very one that
  // the output window hands out.
  EXPECT_EQ(gui::FindControl<CAsnOutputEdit>(tabs, IDC_OUTPUT_EDIT), frame->GetOutputWindow()->GetEdit());
  ASSERT_NE(app->GetRecentFileList(), nullptr);
  EXPECT_EQ(app->GetRecentFileList()->GetMaxSize(), 4u);
  EXPECT_FALSE(testing_support::SaveShot(frame, "forgebench-start").empty());
}

TEST_F(ForgebenchTest, OpensByTheExtensionWhateverItsCase) {
  QString source = Write("A.QOR", "Ip ::= packet { v decbyte; };\n");
  QString text = Write("a.txt", "text");
  CDocument* document = app->OpenDocumentFile(source);
  ASSERT_NE(dynamic_cast<CQor1Doc*>(document), nullptr);
  EXPECT_EQ(document->GetTitle(), "A.QOR");
  EXPECT_EQ(frame->GetMenuResource(), IDR_FORGEBENCH_QOR1);
  auto* view = dynamic_cast<CQor1View*>(document->GetViews().front());
  view->SetCursorPos({3, 0});
  testing_support::SettleEvents();
  EXPECT_EQ(gui::FindControl<QLabel>(frame, ID_EDIT_INDICATOR_POSITION)->text(), "Ln 1, Col 4");
  EXPECT_EQ(app->OpenDocumentFile(source), document);  // already open
  // A ".txt" file opens no document, and the count below stays at 1.
  EXPECT_EQ(app->OpenDocumentFile(text), nullptr);
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 1u);

  // At most four recent files.
  for (const char* name : {"b.qor", "c.qor", "d.qor", "e.qor"}) app->OpenDocumentFile(Write(name, "x\n"));
  ASSERT_EQ(app->GetRecentFileList()->GetSize(), 4u);
  EXPECT_EQ((*app->GetRecentFileList())[0], (files.path() / "e.qor").string());
}

TEST_F(ForgebenchTest, TheOutputTakesLinesIgnoresEscapeAndClears) {
  CAsnOutputEdit* edit = frame->GetOutputWindow()->GetEdit();
  gui::PostText(frame->GetSafeHwnd(), WM_OUTPUT_APPEND_TEXT, 0, "first\n");
  gui::PostText(frame->GetSafeHwnd(), WM_OUTPUT_APPEND_TEXT, 0, "second\n");
  testing_support::SettleEvents();
  testing_support::SettleEvents();
  EXPECT_EQ(edit->toPlainText(), "first\nsecond\n");
  QTest::keyClick(edit, Qt::Key_Escape);
  EXPECT_EQ(edit->toPlainText(), "first\nsecond\n");

  prompter.AnswerMenu(ID_CONSOLE_CLEAR_ALL);
  QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), edit->mapToGlobal(QPoint(5, 5)));
  // Sent to the viewport, where a scroll area gets its context menu events. sendEvent returns
  // after the handler has run, so the text can be checked at once.
  QApplication::sendEvent(edit->viewport(), &menu);
  EXPECT_TRUE(edit->toPlainText().isEmpty());
  EXPECT_TRUE(prompter.log().join("\n").contains("menu -> 32799")) << prompter.log().join("\n").toStdString();

  frame->PostMessage(WM_OUTPUT_APPEND_TEXT, 0, 0);  // no text: nothing
  // New text goes in first, so that the empty edit at the end comes from WM_OUTPUT_CLEAR and not
  // from the menu's clearing above.
  gui::PostText(frame->GetSafeHwnd(), WM_OUTPUT_APPEND_TEXT, 0, "third\n");
  testing_support::SettleEvents();
  testing_support::SettleEvents();
  frame->PostMessage(WM_OUTPUT_CLEAR, 0, 0);
  testing_support::SettleEvents();
  testing_support::SettleEvents();
  EXPECT_TRUE(edit->toPlainText().isEmpty());
}

TEST_F(ForgebenchTest, TheNewDialogChoosesTheKind) {
  testing_support::WalkDriver walk("new-dialog", frame);
  // Set before the step, since the command stays inside the dialog until it closes; a cancelled
  // dialog must create nothing.
  walk.OnNextModal([](QDialog* dialog) { dialog->reject(); });
  walk.Step("cancel", [&] { app->OnCmdMsg(ID_FILE_NEW, nullptr); });
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 0u);

  QStringList items;
  walk.OnNextModal([&](QDialog* dialog) {
    auto* list = gui::FindControl<QListWidget>(dialog, IDC_NEW_LIST);
    for (int i = 0; i < list->count(); ++i) items << list->item(i)->text();
    // The first kind is preselected, so choosing row 1 shows that the selection, not the default,
    // decides which document is made.
    EXPECT_EQ(list->currentRow(), 0);
    list->setCurrentRow(1);
    dialog->accept();
  });
  walk.Step("source", [&] { app->OnCmdMsg(ID_FILE_NEW, nullptr); });
  EXPECT_EQ(items, QStringList({"New A Protocol Stack", "New A QOR.1 Script"}));
  ASSERT_EQ(app->GetDocManager().GetOpenDocumentCount(), 1u);
  EXPECT_NE(dynamic_cast<CQor1Doc*>(frame->GetActiveDocument()), nullptr);
}

// The IDE's leg of the walk: open a shipped protocol, build it, look at the output.
TEST_F(ForgebenchTest, WalkOpenCompileAndLook) {
  // The build works on a copy in the test's own folder, so the shipped source is left alone.
  std::filesystem::copy_file(std::filesystem::path(TALVEX_DIST_PROTOCOLS) / "UDP.qor",
                             files.path() / "UDP.qor");
  frame->resize(1280, 900);
  testing_support::WalkDriver walk("forgebench", frame);
  CQor1View* view = nullptr;
  walk.Step("open", [&] { view = OpenSource(QString::fromStdString((files.path() / "UDP.qor").string())); });
  ASSERT_NE(view, nullptr);
  walk.Step("compile", [&] {
    // The key goes to the edit inside the view, where the focus is while typing, so this also
    // checks that F7 reaches the build command from there.
    QTest::keyClick(view->GetEdit(), Qt::Key_F7);
    // Waiting inside the step lets the build finish before the step ends.
    WaitForBuild();
  });
  EXPECT_TRUE(Output().contains("Build successfully")) << Output().toStdString();
  // One picture for each of the two steps, "open" and "compile".
  EXPECT_EQ(walk.shots().size(), 2u);
  for (const auto& shot : walk.shots()) EXPECT_TRUE(std::filesystem::exists(shot)) << shot;
}

}  // namespace
