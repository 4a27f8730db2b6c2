/*
 * Exercises the source editor through real documents on disk: colouring, jumps to definitions,
 * caret history, go to line, outside changes, saving and building. A typical test writes a file,
 * opens it as a view, acts by mouse, command or direct call, then checks the caret, the file bytes
 * or the output pane. Positions are QPoint(column, line), both counted from zero. Edits and builds
 * take effect partly through events, so tests settle or wait before checking, and prompter answers
 * are queued before the call that asks.
 */
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>

#include "app/resource_ids.h"
#include "forgebench_fixture.h"
#include "guitoolkit/controlid.h"
#include "textpad/colorindex.h"

namespace {

// The numbers at the line ends are the zero-based line indexes the colour and definition checks
// use.
constexpr char kSource[] =
    "Msg ::= sequence {\n"  // 0
    "  len decbyte;\n"      // 1
    "};\n"                  // 2
    "Ip ::= packet {\n"     // 3
    "  m Msg;\n"            // 4
    "};\n";

// The colours are read from the layout's format ranges, not from the text's own character formats.
// A range is half open: start 4 and length 3 covers columns 4 to 6. Where no range covers the
// column the result is an invalid colour.
QColor ColourAt(CQor1View* view, int line, int column) {
  QTextBlock block = view->GetBuffer()->GetDocument()->findBlockByNumber(line);
  for (const QTextLayout::FormatRange& range : block.layout()->formats())
    if (column >= range.start && column < range.start + range.length)
      return range.format.foreground().color();
  return {};
}

TEST_F(ForgebenchTest, TheSourceIsColouredAndItsNamesLeadToTheirDefinitions) {
  CQor1View* view = OpenSource(Write("a.qor", kSource));
  ASSERT_NE(view, nullptr);
  // Expected colours come from the view's own table, so the test checks the kind of a name and not
  // a fixed shade.
  auto colour = [&](int index) { return gui::fromColorRef(view->GetColor(index)); };
  EXPECT_EQ(ColourAt(view, 0, 0), colour(COLORINDEX_TYPEDEF));
  EXPECT_EQ(ColourAt(view, 1, 2), colour(COLORINDEX_FIELDDECL));
  EXPECT_EQ(ColourAt(view, 3, 0), colour(COLORINDEX_PACKETDEF));
  EXPECT_EQ(ColourAt(view, 4, 4), colour(COLORINDEX_KNOWNTYPE));

  // Msg on line 4 leads to its definition; a built-in type leads nowhere.
  view->SetSelection({4, 4}, {7, 4});
  ASSERT_TRUE(view->GoToDefinition());
  EXPECT_EQ(view->GetSelectedText(), "Msg");
  EXPECT_EQ(view->GetCursorPos(), QPoint(3, 0));
  view->SetSelection({8, 0}, {16, 0});
  EXPECT_EQ(view->GetSelectedText(), "sequence");
  EXPECT_FALSE(view->GoToDefinition());

  // Lines inserted above: the definition is found where it went.
  view->SetCursorPos({0, 0});
  view->GetEdit()->insertPlainText("-- a comment\n\n");
  testing_support::SettleEvents();
  view->SetSelection({4, 6}, {7, 6});
  ASSERT_TRUE(view->GoToDefinition());
  EXPECT_EQ(view->GetCursorPos(), QPoint(3, 2));

  // The definition's line removed: the name leaves the index, and its use is plain text again.
  QTextCursor cursor(view->GetBuffer()->GetDocument()->findBlockByNumber(2));
  cursor.select(QTextCursor::BlockUnderCursor);
  cursor.removeSelectedText();
  testing_support::SettleEvents();
  EXPECT_FALSE(view->GetQor1Doc()->GetIndex().HasType("Msg"));
}

TEST_F(ForgebenchTest, ClicksRecordTheCaretTenLinesApart) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line\n";
  CQor1View* view = OpenSource(Write("a.qor", text));
  ASSERT_NE(view, nullptr);
  frame->resize(900, 1100);
  testing_support::SettleEvents();
  auto click = [&](int line) {
    QTextCursor cursor(view->GetBuffer()->GetDocument()->findBlockByNumber(line));
    QPoint at = view->GetEdit()->cursorRect(cursor).center();
    QTest::mouseClick(view->GetEdit()->viewport(), Qt::LeftButton, {}, at);
  };
  click(2);
  EXPECT_EQ(view->GetCaretHistory().size(), 1u);
  click(7);  // 5 lines below
  EXPECT_EQ(view->GetCaretHistory().size(), 1u);
  click(14);  // 12 lines below
  EXPECT_EQ(view->GetCaretHistory().size(), 2u);
  view->GoBack();
  EXPECT_EQ(view->GetCursorPos().y(), 2);
  view->GoForward();
  EXPECT_EQ(view->GetCursorPos().y(), 14);
}

TEST_F(ForgebenchTest, GoToLineTakesZeroToTheLineCount) {
  std::string text;
  // 49 line breaks make 50 lines, the last one empty, with indexes 0 to 49.
  for (int i = 0; i < 49; ++i) text += "x\n";  // 50 lines
  CQor1View* view = OpenSource(Write("a.qor", text));
  ASSERT_NE(view, nullptr);
  view->SetCursorPos({0, 10});
  testing_support::WalkDriver walk("goto", frame);
  QString label;
  // Queues the dialog's answer, then sends the command that opens it. The label is copied out
  // because it is checked after the dialog has closed.
  auto enter = [&](const char* number) {
    walk.OnNextModal([&, number](QDialog* dialog) {
      label = gui::FindControl<QLabel>(dialog, IDC_GOTO_LABEL)->text();
      gui::FindControl<QLineEdit>(dialog, IDC_GOTO_EDIT)->setText(number);
      dialog->accept();
    });
    walk.Step(QString("line-") + number, [&] { view->OnCmdMsg(ID_EDIT_GOTO, nullptr); });
  };
  enter("60");
  // The upper bound shown is the line count, 50, while the number typed is used as a zero-based
  // index: 49 reaches the last line.
  EXPECT_EQ(label, "Line Number(0~50):");
  EXPECT_EQ(view->GetCursorPos().y(), 10);  // no such line: the caret stays
  enter("0");
  EXPECT_EQ(view->GetCursorPos(), QPoint(0, 0));
  enter("49");
  EXPECT_EQ(view->GetCursorPos(), QPoint(0, 49));
  // Each queued handler was used, so the dialog really opened three times, for the refused 60 too.
  EXPECT_EQ(walk.PendingModals(), 0u);
}

TEST_F(ForgebenchTest, AnOutsideChangeAsksOnceAndNotAfterNo) {
  QString path = Write("a.qor", "a\r\nb\r\n");
  CQor1View* view = OpenSource(path);
  ASSERT_NE(view, nullptr);
  // Counts over the whole test, as the log is not cleared between steps.
  auto questions = [&] { return prompter.log().filter("changed outside").size(); };
  view->CheckOutsideChange();
  EXPECT_EQ(questions(), 0);

  Write("a.qor", "changed\n");
  // One answer serves two checks: the second must not ask, though the file still differs from the
  // text in the view.
  prompter.AnswerMessage(IDNO);
  view->CheckOutsideChange();
  view->CheckOutsideChange();
  EXPECT_EQ(questions(), 1);
  Write("a.qor", "changed again\n");
  view->CheckOutsideChange();
  EXPECT_EQ(questions(), 1);  // not after No
  EXPECT_EQ(view->GetBuffer()->GetLine(0), "a");

  // The next build asks again; Yes reloads.
  prompter.AnswerMessage(IDYES);
  // Compiling lifts the earlier No. The file changes again after the build, and the count may then
  // grow by exactly one, from 1 to 2.
  ASSERT_TRUE(view->Compile());
  WaitForBuild();
  Write("a.qor", "third text\n");
  view->CheckOutsideChange();
  EXPECT_EQ(questions(), 2);
  EXPECT_EQ(view->GetBuffer()->GetLine(0), "third text");
}

TEST_F(ForgebenchTest, SavingKeepsTheLineEndsAsRead) {
  QString path = Write("a.qor", "a\r\nb\r\n");
  CQor1View* view = OpenSource(path);
  ASSERT_NE(view, nullptr);
  CQor1Doc* document = view->GetQor1Doc();
  EXPECT_FALSE(document->IsModified());
  view->SetCursorPos({0, 0});
  view->GetEdit()->insertPlainText("x");
  EXPECT_TRUE(document->IsModified());
  ASSERT_TRUE(document->DoFileSave());
  // The inserted character is the only difference in the bytes; both "\r\n" are kept.
  EXPECT_EQ(Read(path), "xa\r\nb\r\n");
  EXPECT_FALSE(document->IsModified());
  // Save As writes even an unmodified document.
  QString copy = Write("copy.qor", "");
  ASSERT_TRUE(document->DoSave(copy));
  EXPECT_EQ(Read(copy), "xa\r\nb\r\n");
}

TEST_F(ForgebenchTest, CompileClearsTheOutputAndWritesNothingUnchanged) {
  QString path = Write("p.qor", "P ::= packet {\n  v decbyte;\n};\n");
  CQor1View* view = OpenSource(path);
  ASSERT_NE(view, nullptr);
  // The line is posted, so it shows only after the events are handled. It must be seen first, or
  // its absence after the build would prove nothing.
  gui::PostText(frame->GetSafeHwnd(), WM_OUTPUT_APPEND_TEXT, 0, "stale line\n");
  testing_support::SettleEvents();
  ASSERT_TRUE(Output().contains("stale line"));
  // The document is unmodified, so an equal file time after the build shows that compiling did not
  // save it again.
  auto before = std::filesystem::last_write_time(path.toStdString());

  ASSERT_TRUE(frame->Commands().Execute(ID_BUILD_COMPILE));
  WaitForBuild();
  EXPECT_EQ(std::filesystem::last_write_time(path.toStdString()), before);
  EXPECT_FALSE(Output().contains("stale line"));
  EXPECT_TRUE(Output().contains("============Build successfully=========="));
  EXPECT_TRUE(QFile::exists(files.path().c_str() + QString("/p.cti")));
}

TEST_F(ForgebenchTest, ErrorLinesLeadToTheirSourceLine) {
  // The type Nothing is not defined, which gives an error on the third line of the file.
  QString path = Write("bad.qor", "P ::= packet {\n  v decbyte;\n  w Nothing;\n};\n");
  CQor1View* view = OpenSource(path);
  ASSERT_NE(view, nullptr);
  ASSERT_TRUE(view->Compile());
  WaitForBuild();
  EXPECT_FALSE(Output().contains("Build successfully"));
  CAsnOutputEdit* edit = frame->GetOutputWindow()->GetEdit();
  QTextBlock errorLine;
  // Looks for an output line that begins with the path and "(3)"; if several do, the last one is
  // used.
  for (QTextBlock block = edit->document()->begin(); block.isValid(); block = block.next())
    if (block.text().startsWith(path + "(3)")) errorLine = block;
  ASSERT_TRUE(errorLine.isValid()) << Output().toStdString();

  view->SetCursorPos({0, 0});
  frame->resize(900, 900);
  testing_support::SettleEvents();
  QTextCursor at(errorLine);
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, edit->cursorRect(at).center());
  EXPECT_EQ(view->GetCursorPos(), QPoint(0, 2));  // the compiler's line 3 is the editor's index 2

  // A line without a file does nothing.
  view->SetCursorPos({0, 0});
  edit->setPlainText("Compiling...");
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {},
                     edit->cursorRect(QTextCursor(edit->document())).center());
  EXPECT_EQ(view->GetCursorPos(), QPoint(0, 0));
}

TEST_F(ForgebenchTest, PostBuildCommandsRunAndASecondCompileIsRefused) {
  CQor1View* view = OpenSource(Write("p.qor", "P ::= packet { v decbyte; };\n"));
  ASSERT_NE(view, nullptr);
  view->GetQor1Doc()->GetPostBuildCommands() = {"true", "exit 3"};
  ASSERT_TRUE(view->Compile());
  WaitForBuild();
  // The build's own lines come first, so only the last two are compared, in the order of the
  // commands. A failing command is reported with its exit code.
  QStringList lines = Output().split('\n', Qt::SkipEmptyParts);
  ASSERT_GE(lines.size(), 2);
  EXPECT_EQ(lines[lines.size() - 2], "Exeuted Post Build Event: \"true\", Return Value: 0");
  EXPECT_EQ(lines.back(), "Exeuted Post Build Event: \"exit 3\", Return Value: 3");

  // The sleep keeps the first build busy while the second is tried: post-build commands count as
  // part of the build, for Compile and for the command's enabled state alike.
  view->GetQor1Doc()->GetPostBuildCommands() = {"sleep 0.5"};
  ASSERT_TRUE(view->Compile());
  EXPECT_FALSE(view->Compile());
  EXPECT_FALSE(commands::Update(frame->CommandRoute(), ID_BUILD_COMPILE).enabled());
  WaitForBuild();
  EXPECT_TRUE(commands::Update(frame->CommandRoute(), ID_BUILD_COMPILE).enabled());
}

TEST_F(ForgebenchTest, AnUntitledSourceIsNamedBeforeItBuilds) {
  ASSERT_TRUE(app->OnCmdMsg(ID_FILE_NEW_QOR1, nullptr));
  auto* view = dynamic_cast<CQor1View*>(frame->GetActiveView());
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->GetDocument()->GetTitle(), "Untitled.qor");
  view->GetEdit()->insertPlainText("P ::= packet { v decbyte; };\n");

  // An empty path stands for a cancelled file dialog.
  prompter.AnswerFile(QString());  // cancelled: no build
  EXPECT_FALSE(view->Compile());
  QString path = QString::fromStdString((files.path() / "named.qor").string());
  prompter.AnswerFile(path);
  ASSERT_TRUE(view->Compile());
  WaitForBuild();
  // The text was typed with "\n", but a new document is written with "\r\n".
  EXPECT_EQ(Read(path), "P ::= packet { v decbyte; };\r\n");
  EXPECT_EQ(view->GetDocument()->GetTitle(), "named.qor");
  EXPECT_TRUE(Output().contains("Build successfully"));
}

}  // namespace
