/*
 * Follows documents from opening to closing: titles and paths, opening the same file twice,
 * refused files, the recent file list, dropped files and the questions asked before changes are
 * lost. The tests act through the application, the frame or the document itself, and a
 * ScriptedPrompter supplies the answers to dialogs in the order they were queued. Frames and
 * documents go away through posted events, so SettleEvents runs before most checks that something
 * is gone.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QRegularExpression>
#include <QUrl>

#include "guitoolkit/commandset.h"
#include "test_program.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"

namespace {

using namespace test_program;
using testing_support::DescribeMenu;
using testing_support::ScriptedPrompter;
using testing_support::SettleEvents;

QStringList RecentFileItems(CFrameWnd* frame) {
  QMenu* file = frame->menuBar()->actions().first()->menu();
  // The popup brings the items up to date, so the list is read as a user would see it.
  file->popup(QPoint(0, 0));
  // Keeps the ids 57616 to 57639, which leaves the other File commands out.
  QStringList items = DescribeMenu(file).filter(QRegularExpression("^5761[6-9]|^5762|^5763"));
  file->hide();
  return items;
}

TEST(Documents, NewAndOpenedDocumentsGetAFrameAViewAndATitle) {
  Program program;
  program.app->OnFileNew();
  program.app->OnFileNew();
  // The path names a file that has not been created, so opening gives null and adds no document to
  // the two new ones.
  CDocument* opened = program.app->OpenDocumentFile(program.folder.path() + "/sub/../a.tst");
  ASSERT_EQ(program.Documents(), 2u) << "the file does not exist yet";
  EXPECT_EQ(opened, nullptr);
  opened = program.app->OpenDocumentFile(program.File("a.tst"));
  ASSERT_NE(opened, nullptr);

  QStringList titles;
  for (CMDIChildWnd* child : program.frame->GetChildren()) titles << child->windowTitle();
  EXPECT_EQ(titles, QStringList({"Doc1", "Doc2", "a.tst"}));
  EXPECT_EQ(opened->GetPathName(), program.File("a.tst", false));
  EXPECT_EQ(program.ActiveView()->GetDocument(), opened) << "the opened document is the active one";
  EXPECT_EQ(program.ActiveView()->initialUpdates, 1);
}

// A document is recognised by the file it stands for, not by the spelling of its path: the plain
// path, one with dots in it and a symbolic link all lead to the first document.
TEST(Documents, ADocumentAlreadyOpenIsActivatedNotOpenedAgain) {
  Program program;
  QString a = program.File("a.tst");
  CDocument* first = program.app->OpenDocumentFile(a);
  program.app->OpenDocumentFile(program.File("b.tst"));
  QFile::link(a, program.File("link.tst", false));
  const QString sameFile[] = {a, program.folder.path() + "/./x/../a.tst", program.File("link.tst", false)};
  for (const QString& path : sameFile) {
    // Makes the other document active again, so that each round proves that a.tst was really
    // brought to the front.
    program.app->OpenDocumentFile(program.File("b.tst"));
    EXPECT_EQ(program.app->OpenDocumentFile(path), first) << path.toStdString();
    EXPECT_EQ(program.ActiveView()->GetDocument(), first) << path.toStdString();
  }
  EXPECT_EQ(program.Documents(), 2u);
}

// The document refuses the file only after opening has begun, so the test checks that no document,
// child frame or recent entry remains and that the frame's own menu is in use.
TEST(Documents, ADocumentThatCannotOpenLeavesNothingBehind) {
  Program program;
  TestDocument::refused = {"bad.tst"};
  EXPECT_EQ(program.app->OpenDocumentFile(program.File("bad.tst")), nullptr);
  SettleEvents();
  EXPECT_EQ(program.Documents(), 0u);
  EXPECT_TRUE(program.frame->GetChildren().empty());
  EXPECT_EQ(program.app->GetRecentFileList()->GetSize(), 0u);
  EXPECT_EQ(program.frame->GetMenuResource(), 128u);
}

// Runs one program that fills the list and a second one that reads it back from the settings under
// the same name.
TEST(RecentFiles, TheListIsCappedKeptInTheSettingsAndShownInTheMenu) {
  QString dir;
  {
    Program program(3, "Recent Files Test");
    dir = program.folder.path();
    EXPECT_EQ(RecentFileItems(program.frame), QStringList({"57616 Recent File [disabled]"}))
        << "the grayed placeholder while the list is empty";
    for (const char* name : {"1.tst", "2.tst", "3.tst", "4.tst"})
      program.app->OpenDocumentFile(program.File(name));
    // Closes 2.tst so that the next line opens it afresh instead of activating the open document.
    program.app->OpenDocumentFile(program.File("2.tst"))->OnCloseDocument();
    program.app->OpenDocumentFile(program.File("2.tst"));
    // The cap is three: after four files the list is 4, 3, 2 and the file 1.tst has dropped out.
    // Opening 2.tst again moves it to the front, giving 2, 4, 3.
    EXPECT_EQ(program.app->GetRecentFileList()->paths(),
              (std::vector<std::string>{(dir + "/2.tst").toStdString(), (dir + "/4.tst").toStdString(),
                                        (dir + "/3.tst").toStdString()}));
    QStringList items = RecentFileItems(program.frame);
    ASSERT_EQ(items.size(), 3);
    EXPECT_TRUE(items[0].startsWith("57616 &1 ")) << items[0].toStdString();
    EXPECT_TRUE(items[2].startsWith("57618 &3 ") && items[2].endsWith("3.tst")) << items[2].toStdString();

    // A file that has gone leaves the list when its entry is chosen.
    program.app->GetDocManager().CloseAllDocuments();
    // With 4.tst still open, choosing its entry would only activate the document and never notice
    // the missing file.
    SettleEvents();
    QFile::remove(dir + "/4.tst");
    // Index 1 is 4.tst. It cannot be opened and is removed, which leaves 2 and 3.
    program.frame->Commands().Execute(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(program.app->GetRecentFileList()->GetSize(), 2u);
    // The same command now means 3.tst, which opens and moves to the front. The stored list is
    // therefore 3, 2, as checked after the restart.
    program.frame->Commands().Execute(ID_FILE_MRU_FILE1 + 1);
    EXPECT_EQ(program.ActiveView()->GetDocument()->GetPathName(), dir + "/3.tst");
    dir = program.folder.path();
  }
  // The next start of the program reads the same list back.
  Program again(3, "Recent Files Test", true);
  EXPECT_EQ(again.app->GetRecentFileList()->GetSize(), 2u);
  EXPECT_EQ((*again.app->GetRecentFileList())[0], (dir + "/3.tst").toStdString());
  // Reads the stored value directly, which pins down the key layout: the section name, then File
  // with a number counted from 1.
  QSettings settings("Recent Files Test", "framework");
  EXPECT_EQ(settings.value("Recent File List/File2").toString(), dir + "/2.tst");
}

TEST(Documents, FilesDroppedOnTheFrameAreOpened) {
  Program program;
  QMimeData data;
  // Two local files and one web address: the local ones are enough for the drag to be accepted,
  // and the address is passed over when the files are opened.
  data.setUrls({QUrl::fromLocalFile(program.File("x.tst")), QUrl::fromLocalFile(program.File("y.tst")),
                QUrl("https://example.org/not-a-file")});
  QMimeData web;
  web.setUrls({QUrl("https://example.org/not-a-file")});
  QDragEnterEvent refused(QPoint(10, 10), Qt::CopyAction, &web, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(program.frame, &refused);
  EXPECT_FALSE(refused.isAccepted()) << "nothing to open";

  QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(program.frame, &enter);
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(program.frame, &drop);
  EXPECT_EQ(program.Documents(), 2u);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_EQ(program.app->GetRecentFileList()->GetSize(), 2u);
}

TEST(Documents, ClosingAModifiedDocumentOffersToSaveIt) {
  struct Case {
    const char* shows;
    std::vector<int> answers;
    bool closed;
    size_t saves;
  };
  // Each answer gives the expected state of the document and the number of saves.
  const Case cases[] = {
      {"Cancel keeps it open", {IDCANCEL}, false, 0},
      {"No closes it without saving", {IDNO}, true, 0},
      {"Yes saves it, then closes it", {IDYES}, true, 1},
  };
  for (const Case& c : cases) {
    Program program;
    ScriptedPrompter prompter;
    // The answers have to be queued before the close, because the question is asked while close()
    // is running.
    for (int answer : c.answers) prompter.AnswerMessage(answer);
    program.app->OpenDocumentFile(program.File("m.tst"))->SetModifiedFlag();
    // The close box of its frame.
    program.frame->GetChildren().front()->close();
    SettleEvents();
    EXPECT_EQ(program.Documents(), c.closed ? 0u : 1u) << c.shows;
    EXPECT_EQ(TestDocument::saved.size(), c.saves) << c.shows;
    // One question per close, logged with the number of the button that was scripted.
    EXPECT_EQ(prompter.log(),
              QStringList({"message \"" + qApp->applicationName() + "\" \"Save changes to m.tst?\" -> " +
                           QString::number(c.answers[0])}))
        << c.shows;
  }
}

TEST(Documents, SavingAnUnnamedDocumentAsksForAFileAndAFailedSaveIsReported) {
  Program program;
  ScriptedPrompter prompter;
  // Saving to this name fails, which leads to the error message.
  TestDocument::refused = {"locked.tst"};
  program.app->OnFileNew();
  CDocument* document = program.ActiveView()->GetDocument();
  prompter.AnswerFile(program.File("locked.tst", false));
  prompter.AnswerFile(program.File("named.tst", false));
  // After the failed save the document still has no name, so the second call asks for a file again
  // and uses the second answer.
  EXPECT_FALSE(document->DoFileSave());
  EXPECT_TRUE(document->DoFileSave());
  EXPECT_EQ(document->GetTitle(), "named.tst");
  EXPECT_EQ(program.frame->GetChildren().front()->windowTitle(), "named.tst");
  // The failure message is logged with 1, which is IDOK, although the test queued no answer for
  // it.
  EXPECT_EQ(prompter.log(),
            QStringList({"save \"Save As\" -> " + program.File("locked.tst", false),
                         "message \"" + qApp->applicationName() + "\" \"Failed to save document.\" -> 1",
                         "save \"Save As\" -> " + program.File("named.tst", false)}));
}

// All questions are asked before anything is closed. The No for the first document therefore has
// no effect once the second is answered with Cancel.
TEST(Documents, ClosingTheMainFrameStopsAtTheFirstCancel) {
  Program program;
  ScriptedPrompter prompter;
  program.app->OpenDocumentFile(program.File("1.tst"))->SetModifiedFlag();
  program.app->OpenDocumentFile(program.File("2.tst"))->SetModifiedFlag();
  prompter.AnswerMessage(IDNO);
  prompter.AnswerMessage(IDCANCEL);
  EXPECT_FALSE(program.frame->close());
  EXPECT_EQ(program.Documents(), 2u) << "nothing closed";
  // The second attempt starts over and asks about both documents again.
  prompter.AnswerMessage(IDNO);
  prompter.AnswerMessage(IDNO);
  EXPECT_TRUE(program.frame->close());
  SettleEvents();
  EXPECT_EQ(program.Documents(), 0u);
  // Two questions from the attempt that was cancelled and two from the one that succeeded.
  EXPECT_EQ(prompter.log().size(), 4);
}

}  // namespace
