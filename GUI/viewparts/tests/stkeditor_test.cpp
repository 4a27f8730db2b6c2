/*
 * Runs the stack editor on the example stack loaded from a temporary installation tree. Actions go
 * in as window messages, mouse clicks or direct calls; results are read from the diagram's
 * objects, the helper's protocol nodes, the messages sent to the notify window and the prompter's
 * log. Objects are boxes joined by lines, so the five protocols of the example give nine objects,
 * and several tests judge a new layout by that count.
 */
#include "viewparts/stkeditor.h"

#include <gtest/gtest.h>

#include <QTest>

#include "guitoolkit/kit.h"
#include "guitoolkit/resources.h"
#include "stk_fixture.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"
#include "viewparts/resource_ids.h"
#include "viewparts/resourcelib.h"
#include "viewparts/stklayout.h"
#include "viewparts/winmessages.h"

namespace {

using testing_support::DescribeMenu;
using testing_support::RecordingWindow;
using testing_support::ScriptedPrompter;

class StkEditorTest : public ::testing::Test {
 protected:
  // The library's resources are made available first, and the catalogues and the notify window are
  // set before the stack is read.
  void SetUp() override {
    EnableGuiResourceLib();
    guitoolkit::SetResourceLibInstance(GetGuiResourceLibInstance());
    editor.SetCatalogues(t.protocols.get(), t.stacks.get());
    editor.SetNotifyInterested(notify.handle());
    editor.resize(480, 320);
    editor.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&editor));
    ASSERT_TRUE(editor.ReadStkFile(t.Path("Ethernet_IP.stk").c_str()));
  }
  // Both settings are process-wide and would otherwise reach the tests that run later.
  void TearDown() override {
    guitoolkit::SetResourceLibInstance(nullptr);
    ResourceRegistry::instance().SetCurrent(nullptr);
  }

  // Searches the objects now in the diagram and skips the lines, which fail the cast. It returns
  // null for an id without a box, and callers ask again after a new layout instead of keeping the
  // pointer.
  CProtocolEntity* BoxOf(uint32_t id) const {
    for (int i = 0; i < editor.GetObjectCount(); ++i)
      if (auto* box = dynamic_cast<CProtocolEntity*>(editor.GetObject(i));
          box && box->GetNode()->protocolId == id)
        return box;
    return nullptr;
  }
  // Titles and rectangles of every object, in order.
  std::vector<std::pair<QString, QRectF>> Objects() const {
    std::vector<std::pair<QString, QRectF>> out;
    for (int i = 0; i < editor.GetObjectCount(); ++i)
      out.emplace_back(editor.GetObject(i)->GetTitle(), editor.GetObject(i)->GetRect());
    return out;
  }

  // Declared before the editor so that the catalogues and the notify window, which it is given by
  // pointer or handle, are destroyed after it.
  StkTree t;
  RecordingWindow notify;
  CStkEditor editor{nullptr, 0};
};

TEST_F(StkEditorTest, ReplaceAndDeleteAreGreyedOnTheRootAndOnNodesWithNextProtocols) {
  ScriptedPrompter prompter;
  std::vector<QStringList> menus;
  prompter.OnMenuShown([&](QMenu* menu) { menus.push_back(DescribeMenu(menu)); });
  // 0 is the root, 1 has next protocols and 3 is a leaf, so only the third menu may offer
  // replacing and deleting.
  for (uint32_t id : {0u, 1u, 3u}) BoxOf(id)->ShowPopup(QPoint(10, 10), &editor);
  ASSERT_EQ(menus.size(), 3u);
  for (int i : {0, 1}) {
    EXPECT_TRUE(menus[i].contains("32808 Replace With New Protocol [disabled]"))
        << menus[i].join("\n").toStdString();
    EXPECT_TRUE(menus[i].contains("32809 Delete the Protocol [disabled]")) << i;
    EXPECT_TRUE(menus[i].contains("32807 Add Protocol On Top of It")) << i;
  }
  EXPECT_TRUE(menus[2].contains("32808 Replace With New Protocol")) << menus[2].join("\n").toStdString();
  EXPECT_TRUE(menus[2].contains("32809 Delete the Protocol"));
}

TEST_F(StkEditorTest, OnlyMarkedIdsBelow4096AreGreen) {
  // The last two ids lie outside the table and must be passed over without harm to the mark for 3.
  const unsigned long ids[] = {3, 4096, 70000};
  editor.SetExistingProtocol(3, ids);
  // Built by hand, since the loaded stack has no protocol with so high an id.
  StkHlpProtocolNode beyond{};
  beyond.protocolId = 4096;
  StkExistingTable all{};
  // With every entry marked, the grey for 4096 can only come from the range check; 4095 is the
  // last id with an entry.
  all.fill(1);
  EXPECT_EQ(CProtocolEntity::FillColour(&all, 4096), 0xBEBEBEu);
  EXPECT_EQ(CProtocolEntity::FillColour(&all, 4095), 0x21FF7Bu);

  // The last band of a box has the fill colour.
  auto bottomPixel = [](CProtocolEntity& box) {
    // Starts black, so a band that was not painted matches neither of the two expected colours.
    QImage image(100, 60, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    box.Draw(painter, QRect(0, 0, 100, 60));
    painter.end();
    return image.pixelColor(50, 58);  // the last band, above the frame
  };
  CProtocolEntity boxBeyond(&beyond, &all);
  EXPECT_EQ(bottomPixel(boxBeyond), QColor(0xBE, 0xBE, 0xBE));
  // A COLORREF keeps red in its lowest byte, so 0x21FF7B is red 7B, green FF, blue 21.
  EXPECT_EQ(bottomPixel(*BoxOf(3)), QColor(0x7B, 0xFF, 0x21)) << "COLORREF 0x21FF7B";
  EXPECT_EQ(bottomPixel(*BoxOf(4)), QColor(0xBE, 0xBE, 0xBE));
}

TEST_F(StkEditorTest, SelectProtocolSelectsTheBoxAndTellsTheInterestedWindow) {
  EXPECT_FALSE(editor.SelectProtocol(9));
  EXPECT_EQ(editor.GetSelectCount(), 0);
  EXPECT_TRUE(notify.messages().empty());

  ASSERT_TRUE(editor.SelectProtocol(3));
  EXPECT_EQ(editor.GetSelectedObject(), BoxOf(3));
  const auto messages = notify.messages();
  ASSERT_EQ(messages.size(), 1u);
  EXPECT_EQ(messages[0].msg, WM_EDITOR_ENTITY_SELECTED);

  // The failed search also drops the earlier selection of 3.
  EXPECT_FALSE(editor.SelectProtocol(9));
  EXPECT_EQ(editor.GetSelectCount(), 0) << "an unknown id leaves nothing selected";
}

TEST_F(StkEditorTest, DeletingALeafAfterYesLaysOutAgainAndMarksModified) {
  ScriptedPrompter prompter;
  ASSERT_TRUE(editor.SelectProtocol(2));
  // The answer is queued before the command, because SendMessage returns only after the question
  // has been dealt with.
  prompter.AnswerMessage(IDNO);
  editor.SendMessage(WM_COMMAND, ID_STK_DELETE_PROTOCOL);
  EXPECT_EQ(editor.GetObjectCount(), 9) << "5 boxes, 4 lines";
  EXPECT_FALSE(editor.IsModified());

  prompter.AnswerMessage(IDYES);
  editor.SendMessage(WM_COMMAND, ID_STK_DELETE_PROTOCOL);
  // The leaf takes its box and its line along: 9 - 2 = 7.
  EXPECT_EQ(editor.GetObjectCount(), 7);
  EXPECT_TRUE(editor.IsModified());
  // Ids ran from 0 to 4; with four protocols left, the next one is 4 again.
  EXPECT_EQ(editor.GetStkEditorHlper()->GetNexProtocolId(), 4u);
  ASSERT_FALSE(prompter.log().isEmpty());
  EXPECT_TRUE(prompter.log().front().contains("Are you sure you want to remove the selected protocol?"));
}

TEST_F(StkEditorTest, TheExpandMarkCollapsesAndTheRefreshHandsOutTheNode) {
  // Object rectangles are in the diagram's virtual coordinates, while the click needs a point in
  // the viewport.
  const QRect ip = editor.VirtualToScreen(BoxOf(1)->GetRect());
  QTest::mouseClick(editor.viewport(), Qt::LeftButton, {}, ExpandMarkRect(ip).center());
  EXPECT_EQ(editor.GetObjectCount(), 3) << "Ethernet, IP and their line";
  EXPECT_EQ(editor.GetStkEditorHlper()->FindProtocolById(1)->expanded, 0);
  EXPECT_EQ(editor.GetSelectedObject(), BoxOf(1)) << "the box stays selected through the new layout";

  StkHlpProtocolNode* node = nullptr;
  // wParam is the protocol id, and lParam the address of a pointer that the handler fills with the
  // node.
  editor.SendMessage(WM_REFRESH_STK_EDITOR, 1, reinterpret_cast<LPARAM>(&node));
  EXPECT_EQ(node, editor.GetStkEditorHlper()->FindProtocolById(1));
}

TEST_F(StkEditorTest, AWriteAndAReadGiveTheSameRows) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "copy.stk").string();
  ASSERT_TRUE(editor.WriteStkFile(path.c_str()));
  CStkEditor again(nullptr, 0);
  again.SetCatalogues(t.protocols.get(), t.stacks.get());
  // The same size as the fixture's editor, so that a different window size cannot account for a
  // difference between the rectangles.
  again.resize(480, 320);
  again.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&again));
  ASSERT_TRUE(again.ReadStkFile(path.c_str()));
  std::vector<std::pair<QString, QRectF>> copy;
  for (int i = 0; i < again.GetObjectCount(); ++i)
    copy.emplace_back(again.GetObject(i)->GetTitle(), again.GetObject(i)->GetRect());
  EXPECT_EQ(copy, Objects());
}

TEST_F(StkEditorTest, AStackThatDoesNotLoadIsReportedAndEmptiesTheDiagram) {
  // Has to exist before the failing read, which reports the error in a message box.
  ScriptedPrompter prompter;
  EXPECT_FALSE(editor.ReadStkFile("no-such.stk"));
  EXPECT_EQ(editor.GetObjectCount(), 0);
  ASSERT_EQ(prompter.log().size(), 1);
  EXPECT_TRUE(prompter.log().front().contains("Failed to load the protocol stack: no-such.stk"));
}

TEST_F(StkEditorTest, FittingCommandTogglesTheFlagAndTheBackgroundMenuShowsIt) {
  ScriptedPrompter prompter;
  // The flag is off after SetUp, so a single command turns it on.
  editor.SendMessage(WM_COMMAND, ID_STK_DRAW_FITTING_WELL);
  EXPECT_TRUE(editor.GetDrawFittingWell());
  QMenu* menu = editor.GetPopupMenu()->GetPopupMenu(&editor);
  ASSERT_NE(menu, nullptr);
  EXPECT_TRUE(DescribeMenu(menu).contains("32834 Draw fitting-well with the window [checked]"))
      << DescribeMenu(menu).join("\n").toStdString();
}

TEST_F(StkEditorTest, Shots) {
  const unsigned long ids[] = {0, 1, 3};
  editor.SetExistingProtocol(3, ids);
  testing_support::SaveShot(&editor, "stk_editor_expanded");
  editor.GetStkEditorHlper()->FindProtocolById(1)->expanded = 0;
  // Changing the node by hand leaves the diagram as it was; this message makes the editor lay it
  // out again. The lParam of 0 asks for no node.
  editor.SendMessage(WM_REFRESH_STK_EDITOR, 0, 0);
  testing_support::SaveShot(&editor, "stk_editor_collapsed");
}

}  // namespace
