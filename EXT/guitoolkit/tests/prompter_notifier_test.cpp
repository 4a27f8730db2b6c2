/*
 * Checks two ways in which questions and messages reach the user through gui::prompter(). A
 * ScriptedPrompter takes the place of the real dialogs: a test queues answers, the calls use them
 * up in order, and every question leaves a line in the log. GuiNotifier carries notifier::Show to
 * that prompter, and a message from a worker thread waits for the GUI thread's event loop.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <thread>

#include "guitoolkit/guinotifier.h"
#include "guitoolkit/prompter.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/walk_driver.h"

namespace {

using testing_support::ScriptedPrompter;

TEST(ScriptedPrompter, AnswersMessageBoxesAndLogsEveryQuestion) {
  struct Case {
    const char* shows;
    UINT type;
    std::vector<int> script;
    int answer;
    const char* logged;
  };
  const Case cases[] = {
      {"an OK box needs no answer", MB_OK, {}, IDOK, "-> 1"},
      {"a scripted Yes", MB_YESNO | MB_ICONQUESTION, {IDYES}, IDYES, "-> 6"},
      {"a scripted No of three", MB_YESNOCANCEL, {IDNO}, IDNO, "-> 7"},
      {"no answer: the cancelling button", MB_YESNOCANCEL, {}, IDCANCEL, "-> 2 (unscripted)"},
      {"no answer to Yes/No: No", MB_YESNO, {}, IDNO, "-> 7 (unscripted)"},
      {"an answer the box has not", MB_YESNO, {IDOK}, IDNO, "-> 7 (refused 1)"},
  };
  for (const Case& c : cases) {
    ScriptedPrompter prompter;
    // An answer the box has no button for is used up too: IDOK given to a Yes/No box is logged as
    // refused 1, and the box returns IDNO.
    for (int answer : c.script) prompter.AnswerMessage(answer);
    EXPECT_EQ(gui::prompter().MessageBox(nullptr, "Close it?", "Talvex", c.type), c.answer) << c.shows;
    ASSERT_EQ(prompter.log().size(), 1) << c.shows;
    EXPECT_EQ(prompter.log()[0], QString("message \"Talvex\" \"Close it?\" ") + c.logged) << c.shows;
    EXPECT_EQ(prompter.PendingAnswers(), 0u) << c.shows;
  }
}

TEST(ScriptedPrompter, AnswersFileFolderColourAndMenuQuestionsInOrder) {
  ScriptedPrompter prompter;
  prompter.AnswerFile("/caps/a.pcap");
  prompter.AnswerFolder("/caps");
  prompter.AnswerColor(0x0000FF);
  prompter.AnswerMenu(2);
  prompter.AnswerMenu(3);

  EXPECT_EQ(gui::prompter().OpenFileName(nullptr, "Import", "", "*.pcap"), "/caps/a.pcap");
  // The only file answer went to the Open question, so Save finds none and returns an empty name.
  EXPECT_EQ(gui::prompter().SaveFileName(nullptr, "Export", "", ""), "") << "no answer left: cancelled";
  EXPECT_EQ(gui::prompter().FolderName(nullptr, "Session folder", ""), "/caps");
  // The colour is passed in and out: its starting value appears in the log as the old colour, and
  // the answer overwrites it.
  COLORREF colour = 0xFFFFFF;
  EXPECT_TRUE(gui::prompter().ChooseColor(nullptr, colour));
  EXPECT_EQ(colour, 0x0000FFu);

  QMenu menu;
  menu.addAction("one")->setData(1);
  menu.addAction("two")->setData(2);
  QAction* three = menu.addAction("three");
  three->setData(3);
  // The third item is disabled so that the second queued menu answer, 3, is refused and the call
  // returns 0.
  three->setEnabled(false);
  int looked = 0;
  // Runs for each popup while the menu is on screen, the refused one included, hence two looks.
  prompter.OnMenuShown([&](QMenu* shown) {
    EXPECT_TRUE(shown->isVisible());
    ++looked;
  });
  EXPECT_EQ(gui::prompter().TrackPopupMenu(&menu, QPoint(10, 10)), 2u);
  EXPECT_EQ(gui::prompter().TrackPopupMenu(&menu, QPoint(10, 10)), 0u) << "a disabled item cannot be chosen";
  EXPECT_EQ(looked, 2);
  EXPECT_EQ(prompter.log(), QStringList({"open \"Import\" -> /caps/a.pcap", "save \"Export\" -> (unscripted)",
                                         "folder \"Session folder\" -> /caps", "colour ffffff -> 0000ff",
                                         "menu -> 2", "menu -> 0 (refused 3)"}));
}

TEST(GuiNotifier, EngineMessagesShowThroughThePrompterOnTheGuiThread) {
  ScriptedPrompter prompter;
  {
    // The inner scope bounds the notifier's life: inside it messages go to the prompter, after it
    // they no longer do, and the log stays at two.
    GuiNotifier shown;
    notifier::Show("Failed to load stk for editor");
    EXPECT_EQ(prompter.log().size(), 1) << "from the GUI thread at once";

    std::thread engine([] { notifier::Show("Ring full", "Capture"); });
    // The join returns although the GUI thread runs no events, so a worker's Show does not wait
    // for its box to be answered.
    engine.join();
    EXPECT_EQ(prompter.log().size(), 1) << "from a worker only in the GUI thread's event loop";
    // Delivers the worker's message while the notifier still exists.
    testing_support::SettleEvents();
  }
  EXPECT_EQ(
      prompter.log(),
      QStringList(
          {QString("message \"%1\" \"Failed to load stk for editor\" -> 1").arg(qApp->applicationName()),
           "message \"Capture\" \"Ring full\" -> 1"}));
  notifier::Show("after the GUI notifier: to the standard error stream");
  EXPECT_EQ(prompter.log().size(), 2);
}

}  // namespace
