/*
 * Exercises protocol stack documents: creating, saving, closing, naming and the enabled tools. New
 * stacks are written at once to one shared Untitled.stk in the installation tree and compared with
 * a golden file. The modified flag is set by hand in place of an edit, and the prompter's queued
 * answers decide how a save or close goes on. Files and flags are then checked to show what each
 * answer left behind.
 */
#include "dissector/stkeditor.h"
#include "forgebench_fixture.h"
#include "stack/forgebenchview.h"
#include "viewparts/stkeditor.h"

namespace {

// Reads raw bytes for an exact comparison. A missing file yields an empty string, so the
// comparison with a written stack fails.
std::string Golden(const char* name) {
  std::ifstream in(std::filesystem::path(TALVEX_TEST_DATA) / name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class StackDocumentTest : public ForgebenchTest {
 protected:
  // Uses EXPECT because ASSERT cannot stand in a function that returns a value; callers check for
  // null, which also covers an active document of another type.
  CForgebenchDoc* NewStack() {
    EXPECT_TRUE(app->OnCmdMsg(ID_FILE_NEW_STK, nullptr));
    testing_support::SettleEvents();
    return dynamic_cast<CForgebenchDoc*>(frame->GetActiveDocument());
  }
  QString Untitled() const { return QString::fromStdString((tree.stk() / "Untitled.stk").string()); }
};

TEST_F(StackDocumentTest, ANewStackIsTheDefaultStackInUntitledStk) {
  CForgebenchDoc* first = NewStack();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->GetTitle(), "Untitled.stk");
  EXPECT_EQ(first->GetPathName(), Untitled());
  EXPECT_EQ(Read(Untitled()), Golden("default.stk"));
  CStkEditorHelper* model = first->GetStkEditor()->GetStkEditorHlper();
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->GetRootProtocol(), nullptr);
  EXPECT_STREQ(model->GetRootProtocol()->name, "Ethernet_802_3");
  EXPECT_NE(model->FindProtocolById(2), nullptr);  // defrag
  EXPECT_GT(first->GetStkEditor()->GetObjectCount(), 0);

  // A second one shares the file, reset to the default stack.
  Write("scribble", "");
  // Spoils the shared file while the first document is open. The golden text can only return if
  // the second new stack writes the file again.
  std::ofstream(Untitled().toStdString()) << "scribbled";
  CForgebenchDoc* second = NewStack();
  ASSERT_NE(second, nullptr);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->GetTitle(), "Untitled.stk");
  EXPECT_EQ(second->GetPathName(), first->GetPathName());
  EXPECT_EQ(Read(Untitled()), Golden("default.stk"));
  testing_support::SaveShot(frame, "forgebench-stack");
}

TEST_F(StackDocumentTest, SavingAnUntitledStackAsksForAFile) {
  CForgebenchDoc* document = NewStack();
  ASSERT_NE(document, nullptr);
  document->GetStkEditor()->SetModified(true);
  QString existing = Write("mine.stk", "old");

  // Save asks twice, for the file and then whether to overwrite it, so both answers are queued
  // first. After No, the path, the file and the modified flag stay as they were.
  prompter.AnswerFile(existing);
  prompter.AnswerMessage(IDNO);  // do not overwrite
  EXPECT_FALSE(document->Save());
  EXPECT_EQ(document->GetPathName(), Untitled());
  EXPECT_EQ(Read(existing), "old");
  EXPECT_TRUE(document->GetStkEditor()->IsModified());

  prompter.AnswerFile(existing);
  prompter.AnswerMessage(IDYES);
  EXPECT_TRUE(document->Save());
  EXPECT_EQ(document->GetTitle(), "mine.stk");
  EXPECT_FALSE(document->GetStkEditor()->IsModified());
  EXPECT_NE(Read(existing).find("<protocol name=\"Ethernet_802_3\""), std::string::npos);
  // Saving also makes the stack available from the catalogue under its full path.
  EXPECT_NE(stacks->GetStkByName(existing.toUtf8().constData(), false), nullptr);

  // A write that fails says so, and the stack stays modified.
  document->GetStkEditor()->SetModified(true);
  // The folder "gone" does not exist, so the file cannot be created. The flag is set again above
  // because the successful save had cleared it.
  document->SetPathName(QString::fromStdString((files.path() / "gone" / "x.stk").string()));
  prompter.AnswerMessage(IDOK);
  EXPECT_FALSE(document->Save());
  EXPECT_TRUE(document->GetStkEditor()->IsModified());
  EXPECT_TRUE(prompter.log().join("\n").contains("Failed to save the protocol stack"));
}

TEST_F(StackDocumentTest, OnlyTheSelectToolIsEnabled) {
  ASSERT_NE(NewStack(), nullptr);
  // The state is asked along the frame's command route, so a stack has to be open and active
  // first.
  EXPECT_TRUE(commands::Update(frame->CommandRoute(), ID_STK_SELECT).enabled());
  EXPECT_FALSE(commands::Update(frame->CommandRoute(), ID_STK_ADD_PROTOCOL_TOOL).enabled());
  EXPECT_FALSE(commands::Update(frame->CommandRoute(), ID_STK_ADD_LINK_TOOL).enabled());
}

TEST_F(StackDocumentTest, CancelOnCloseKeepsAModifiedStack) {
  CForgebenchDoc* document = NewStack();
  ASSERT_NE(document, nullptr);
  document->GetStkEditor()->SetModified(true);
  prompter.AnswerMessage(IDCANCEL);
  // Cancel stops the close, so the document is still counted after the events are handled.
  document->OnCmdMsg(ID_FILE_CLOSE, nullptr);
  testing_support::SettleEvents();
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 1u);
  EXPECT_TRUE(prompter.log().join("\n").contains("The protocol stack is modified,do you want to save it?"));

  // No closes the document although its modified flag is still set.
  prompter.AnswerMessage(IDNO);
  document->OnCmdMsg(ID_FILE_CLOSE, nullptr);
  testing_support::SettleEvents();
  EXPECT_EQ(app->GetDocManager().GetOpenDocumentCount(), 0u);
}

TEST_F(StackDocumentTest, TitlesKeepTheirSuffix) {
  // The upper-case suffix still opens as a stack, and the title keeps its spelling.
  QString upper = Write("x.STK", Golden("default.stk"));
  CDocument* document = app->OpenDocumentFile(upper);
  ASSERT_NE(dynamic_cast<CForgebenchDoc*>(document), nullptr);
  EXPECT_EQ(document->GetTitle(), "x.STK");
  document->SetTitle("Untitled.stk");  // keeps its own title
  EXPECT_EQ(document->GetTitle(), "x.STK");
  // A title without the suffix gets ".stk" added: "abc" becomes "abc.stk".
  document->SetTitle("abc");
  EXPECT_EQ(document->GetTitle(), "abc.stk");
  EXPECT_EQ(frame->GetMenuResource(), IDR_FORGEBENCH_STK);

  // The unreadable stack raises one message to acknowledge, and the open then returns null.
  prompter.AnswerMessage(IDOK);
  EXPECT_EQ(app->OpenDocumentFile(Write("broken.stk", "<not a stack")), nullptr);
}

}  // namespace
