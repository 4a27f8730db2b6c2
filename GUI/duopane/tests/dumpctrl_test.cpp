/*
 * Drives the dump control with real Qt mouse, key, wheel and menu events inside a host window,
 * then checks selection, editor text, pixels and the messages the host recorded. The base fixture
 * shows 60 known bytes and paints once, because the tests take cell positions from the layout. The
 * scrolling tests build on it with 4096 bytes and a second paint. Menus are answered by a scripted
 * prompter, whose answers have to be queued before the event that opens the menu.
 */
#include "duopane/dumpctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QScrollBar>
#include <QTest>
#include <numeric>
#include <vector>

#include "duopane/numedit.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/qtwindowtarget.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "viewparts/resource_ids.h"
#include "viewparts/resourcelib.h"

namespace {

// The host: a window that keeps what the control sends (WM_NOTIFY) and posts (WM_COMMAND) to it.
struct Host : QWidget {
  std::vector<uint32_t> codes;
  std::vector<DumpValueEdited> edits;
  std::vector<DumpTopChanged> tops;
  std::vector<DumpContextMenu> menus;
  std::vector<UINT> commands;
  QtWindowTarget target{this, [this](UINT msg, WPARAM wParam, LPARAM lParam) -> LRESULT {
                          // The low word of wParam carries the command id, which is what the menu
                          // test compares.
                          if (msg == WM_COMMAND) commands.push_back(LOWORD(wParam));
                          if (msg != WM_NOTIFY) return 0;
                          // Each record begins with this header, and its code tells which larger
                          // struct lParam may be read as. The records are copied, so the vectors
                          // do not depend on the sender's memory after the call.
                          const auto& hdr = *reinterpret_cast<const DumpNotifyHeader*>(lParam);
                          EXPECT_EQ(int(wParam), hdr.id);
                          codes.push_back(hdr.code);
                          if (hdr.code == DCN_VALUE_EDITED)
                            edits.push_back(*reinterpret_cast<const DumpValueEdited*>(lParam));
                          if (hdr.code == DCN_TOP_CHANGED)
                            tops.push_back(*reinterpret_cast<const DumpTopChanged*>(lParam));
                          if (hdr.code == DCN_CONTEXT_MENU)
                            menus.push_back(*reinterpret_cast<const DumpContextMenu*>(lParam));
                          return 0;
                        }};
};

struct DumpFixture : ::testing::Test {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(60);
  Host host;
  // Declared after host, so it is destroyed first and leaves the host's child list. In the other
  // order the host would try to delete a child that is a member of this fixture.
  CPPDumpCtrl dump{&host, 2};
  void SetUp() override {
    // Unit u holds 0x40 + u, so the values run from 0x40 to 0x7B and a wrong unit shows up as a
    // wrong value.
    std::iota(bytes.begin(), bytes.end(), uint8_t(0x40));
    host.resize(640, 240);
    dump.resize(640, 240);
    dump.SetData(int(bytes.size()), bytes.data(), nullptr, false);
    dump.SetColorEntry(DCC_CHANGED_TEXT, 0x000000, true);
    dump.SetStyleBits(0x5D012B, true);
    dump.SetNotifyParent(true);
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    dump.grab();  // one paint lays the control out
  }
  void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(to, key, mods); }
};

TEST_F(DumpFixture, MarkedBitsLieOnTheSelectionColourInBothOrders) {
  for (int lsb : {0, 1}) {
    // Bits 12 to 19 straddle a unit border: 12 to 15 belong to unit 1 and 16 to 19 to unit 2.
    // Units 0 and 3 are checked as unmarked neighbours.
    dump.SelectBits(12, 19, true, lsb);
    QImage image = dump.grab().toImage();
    testing_support::SaveShot(&dump, lsb ? "dump-bits-12-19-lsb" : "dump-bits-12-19");
    const DumpModel& model = dump.Model();
    const DumpRect column = model.GetLayout().columns[DK_BIN - 1];
    const int c = model.GetLayout().c;
    const int y = model.FirstRowY(column) + 1;  // above the glyphs
    // COLORREF order is blue, green, red from the high byte down, so 0xFFFF00 is full blue and
    // green without red.
    const QColor cyan = gui::fromColorRef(0xFFFF00);
    // Units 1 and 2: digit d of unit u sits at column.left + (1 + u * 9 + d) * c.
    for (int unit : {0, 1, 2, 3})
      for (int digit = 0; digit < 8; ++digit) {
        // With lsb 0 the marked digits are 4 to 7 of unit 1 and 0 to 3 of unit 2. With lsb 1 the
        // digits count down, so it is 0 to 3 of unit 1 and 4 to 7 of unit 2.
        int bit = 8 * unit + (lsb ? 7 - digit : digit);
        bool marked = bit >= 12 && bit <= 19;
        int x = column.left + (1 + unit * 9 + digit) * c + 1;
        EXPECT_EQ(image.pixelColor(x, y) == cyan, marked)
            << "unit " << unit << " digit " << digit << " lsb " << lsb;
      }
  }
}

TEST_F(DumpFixture, ValuePanelShot) {
  dump.SetStyleBits(DCS_DEFAULT | DCS_FIELD_OCT, true);
  dump.SelectBits(8, -1, true, 0);
  // The assertion covers the saving of the shot; the picture itself is not compared.
  EXPECT_FALSE(testing_support::SaveShot(&dump, "dump-value-panel").empty());
}

// Sixty bytes have addresses 0x00 to 0x3B, so 3C is the first invalid one and 3B the last valid
// one. The control is still read-only here, which does not stop the address editor.
TEST_F(DumpFixture, AddressEditorOfASixtyByteMessage) {
  const int n = dump.Model().UnitsPerLine();  // the second row's address
  const DumpRect cell = dump.Model().CellRect(n, DA_COLUMN | DK_ADDRESS);
  QTest::mouseDClick(&dump, Qt::LeftButton, {}, QPoint(cell.left + 4, cell.top + 4));
  ASSERT_NE(dump.Editor(), nullptr);
  CPPNumEdit* editor = dump.Editor();
  EXPECT_EQ(editor->text(), QString::asprintf("%02X", n));
  editor->selectAll();
  // Typing over the selection replaces the old address, and the lower-case c comes out as C.
  QTest::keyClicks(editor, "3c");
  EXPECT_EQ(editor->text(), "3C");
  EXPECT_FALSE(editor->IsValid());
  Key(editor, Qt::Key_Return);  // ignored while invalid
  // The same pointer shows that the editor was neither closed nor replaced by the refused Return.
  ASSERT_EQ(dump.Editor(), editor);
  QTest::keyClick(editor, Qt::Key_Backspace);
  // Backspace has left "3", so B completes "3B" and the 5 finds the two-digit field full.
  QTest::keyClicks(editor, "B5");  // the third digit is dropped
  EXPECT_EQ(editor->text(), "3B");
  Key(editor, Qt::Key_Return);
  EXPECT_EQ(dump.Editor(), nullptr);
  int first = 0, last = 0;
  dump.GetSelectedUnits(first, last);
  EXPECT_EQ(first, 0x3B);
  // A confirmed address moves the selection and is not reported as a value edit.
  EXPECT_TRUE(host.edits.empty());
}

TEST_F(DumpFixture, WritableHexEditSendsTheValueAndKeepsTheData) {
  dump.SetReadOnly(false);
  dump.grab();
  // The argument is a bit number: 8 * 15 = 120 is the first bit of unit 15.
  dump.SelectBits(8 * 0x0F, -1, false, 0);  // byte 0x0F holds 0x4F
  dump.setFocus();
  Key(&dump, Qt::Key_Return);
  ASSERT_NE(dump.Editor(), nullptr);
  EXPECT_EQ(dump.Editor()->text(), "4F");
  Key(dump.Editor(), Qt::Key_Escape);  // Escape sends nothing
  EXPECT_EQ(dump.Editor(), nullptr);
  EXPECT_TRUE(host.edits.empty());
  Key(&dump, Qt::Key_Return);
  dump.Editor()->selectAll();
  QTest::keyClicks(dump.Editor(), "50");
  Key(dump.Editor(), Qt::Key_Return);
  ASSERT_EQ(host.edits.size(), 1u);
  EXPECT_EQ(host.edits[0].unit, 0x0F);
  EXPECT_EQ(host.edits[0].value, 0x50u);
  // The control reports the new value but leaves the data alone, so the cell still shows 4F after
  // 0x50 was confirmed.
  EXPECT_EQ(dump.Model().CellText(DK_HEX, 0x0F), " 4F ");
}

TEST_F(DumpFixture, ReadOnlyRefusesEditsButTheAddress) {
  dump.setFocus();
  Key(&dump, Qt::Key_Return);
  EXPECT_EQ(dump.Editor(), nullptr);
  // Ctrl+H asks for the hex field, a second way to an editor that must be refused as well.
  Key(&dump, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(dump.Editor(), nullptr);
}

TEST_F(DumpFixture, ContextMenuTogglesAColumnAndResetsToUnitZero) {
  EnableGuiResourceLib();
  testing_support::ScriptedPrompter prompter;
  prompter.AnswerMenu(ID_DUMP_SHOW_DEC);
  // Starting at unit 40 makes the reset visible, since the fixture's selection could already be at
  // 0.
  dump.SelectBits(8 * 40, -1, true, 0);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 40), dump.mapToGlobal(QPoint(10, 40)));
  QApplication::sendEvent(&dump, &event);
  EXPECT_TRUE(dump.GetStyleBits() & DCS_DEC);
  int first = -1, last = -1;
  dump.GetSelectedUnits(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(dump.GetTopUnit(), 0);
}

// A frame of many rows, laid out by one paint.
struct ScrollFixture : DumpFixture {
  std::vector<uint8_t> many = std::vector<uint8_t>(4096, 0x5A);
  int n = 0;
  void SetUp() override {
    DumpFixture::SetUp();
    dump.SetData(int(many.size()), many.data(), nullptr, true);
    // The second paint lays out the new data; units per line and the scroll range are read from
    // that layout.
    dump.grab();
    n = dump.Model().UnitsPerLine();
    ASSERT_GT(n, 0);
  }
  // A negative delta scrolls down towards higher units, a positive one back up.
  void Wheel(int delta) {
    const QPointF at(20, 60);
    QWheelEvent event(at, dump.mapToGlobal(at), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                      false);
    QApplication::sendEvent(&dump, &event);
  }
};

TEST_F(ScrollFixture, WheelStepsOneRowWhateverTheDeltaAndTellsTheNewTop) {
  Wheel(-120);
  EXPECT_EQ(dump.GetTopUnit(), n);
  Wheel(-1200);  // one row, not ten
  EXPECT_EQ(dump.GetTopUnit(), 2 * n);
  EXPECT_EQ(dump.ScrollBar()->value(), 2);
  Wheel(1200);
  Wheel(15);
  EXPECT_EQ(dump.GetTopUnit(), 0);
  Wheel(120);  // already at the top: no notification
  // Five wheel events give four notifications, because the last one finds the top already at 0.
  // The delta of 15 counts as a full row although it is far below the usual 120 per notch.
  ASSERT_EQ(host.tops.size(), 4u);
  const int expected[] = {n, 2 * n, n, 0};
  for (size_t i = 0; i < host.tops.size(); ++i) {
    EXPECT_EQ(host.tops[i].top, expected[i]);
    EXPECT_EQ(host.tops[i].zero, 0);
    EXPECT_EQ(host.tops[i].hdr.from, &dump);
    EXPECT_EQ(host.tops[i].hdr.id, 2);
  }
}

TEST_F(ScrollFixture, ScrollBarActionsMoveTheTopByRowsAndPages) {
  QScrollBar* bar = dump.ScrollBar();
  ASSERT_TRUE(bar->isVisible());
  EXPECT_EQ(bar->property("controlId").toInt(), 100);
  const int pageRows = dump.Model().PageUnits() / n;
  // Rounds up so that a partly filled last row counts: with n = 10, 4096 units need 410 rows.
  const int rows = (int(many.size()) + n - 1) / n;
  // The steps run as one sequence, each starting where the previous one ended, so topRow is an
  // absolute row: a page down from row 1 lands on 1 + pageRows.
  struct Step {
    QAbstractSlider::SliderAction action;
    int topRow;
  } steps[] = {{QAbstractSlider::SliderSingleStepAdd, 1},
               {QAbstractSlider::SliderPageStepAdd, 1 + pageRows},
               {QAbstractSlider::SliderPageStepSub, 1},
               {QAbstractSlider::SliderToMaximum, bar->maximum()},
               {QAbstractSlider::SliderSingleStepAdd, bar->maximum()},  // clamped: no move
               {QAbstractSlider::SliderToMinimum, 0}};
  EXPECT_GE(bar->maximum(), rows - pageRows);
  for (const Step& step : steps) {
    bar->triggerAction(step.action);
    EXPECT_EQ(dump.GetTopUnit(), step.topRow * n) << step.action;
    EXPECT_EQ(bar->value(), step.topRow) << step.action;
  }
  // Six actions, but the single step at the maximum moves nothing and so sends nothing.
  EXPECT_EQ(host.tops.size(), 5u);
  // The last row of the data can be scrolled to the top of the page.
  bar->triggerAction(QAbstractSlider::SliderToMaximum);
  EXPECT_LT(dump.GetTopUnit(), int(many.size()));
}

TEST_F(ScrollFixture, ScrollingClosesAColumnEditor) {
  dump.SetReadOnly(false);
  dump.setFocus();
  QTest::keyClick(&dump, Qt::Key_Return);
  ASSERT_NE(dump.Editor(), nullptr);
  // One row is enough: the editor lies over a cell that the scroll moves away.
  Wheel(-120);
  EXPECT_EQ(dump.Editor(), nullptr);
}

TEST_F(DumpFixture, DraggingSelectsARangeAndTellsItOnRelease) {
  auto cell = [&](int unit) {
    // Aims at the middle of the hex cell, clear of the blanks it shares with its neighbours.
    DumpRect r = dump.Model().CellRect(unit, DA_COLUMN | DK_HEX);
    return QPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  };
  // A click selects one unit and tells nothing.
  QTest::mouseClick(&dump, Qt::LeftButton, {}, cell(3));
  EXPECT_TRUE(host.codes.empty());
  QTest::mousePress(&dump, Qt::LeftButton, {}, cell(5));
  QTest::mouseMove(&dump, cell(2));
  QTest::mouseRelease(&dump, Qt::LeftButton, {}, cell(2));
  int first = -1, last = -1;
  dump.GetSelectedUnits(first, last);
  // The drag went backwards from 5 to 2, yet the range comes back in ascending order.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(last, 5);
  // Exactly one code for press, move and release together.
  EXPECT_EQ(host.codes, std::vector<uint32_t>{DCN_RANGE_SELECTED});
  // Without a notify window the drag still selects, and nothing is sent.
  dump.SetNotifyParent(false);
  EXPECT_FALSE(dump.HasNotifyWindow());
  QTest::mousePress(&dump, Qt::LeftButton, {}, cell(1));
  QTest::mouseMove(&dump, cell(4));
  QTest::mouseRelease(&dump, Qt::LeftButton, {}, cell(4));
  dump.GetSelectedUnits(first, last);
  EXPECT_EQ(last, 4);
  EXPECT_EQ(host.codes.size(), 1u);
  // Without range selection a drag stays on one unit.
  dump.SetRangeSelect(false);
  dump.SetNotifyParent(true);
  QTest::mousePress(&dump, Qt::LeftButton, {}, cell(1));
  QTest::mouseMove(&dump, cell(4));
  QTest::mouseRelease(&dump, Qt::LeftButton, {}, cell(4));
  dump.GetSelectedUnits(first, last);
  // Notifying is on again here, so the unchanged count below shows that a drag without a range is
  // not worth a message.
  EXPECT_EQ(first, last);
  EXPECT_EQ(host.codes.size(), 1u);
}

TEST_F(DumpFixture, HostMenuOpensOverValueCellsAndPostsItsCommandToTheNotifyWindow) {
  EnableGuiResourceLib();
  // An unknown menu id is refused with false, whereas 0 further down is accepted and takes the
  // menu away.
  EXPECT_FALSE(dump.SetContextMenu(9999, false));
  ASSERT_TRUE(dump.SetContextMenu(IDR_MT_CONTEXT, false));
  Host other;
  // Redirects the messages to a second window, so the parent's own vectors must stay empty.
  dump.SetNotifyWindow(other.target.hwnd());
  testing_support::ScriptedPrompter prompter;
  const DumpRect hex = dump.Model().CellRect(3, DA_COLUMN | DK_HEX);
  const DumpRect address = dump.Model().CellRect(0, DA_COLUMN | DK_ADDRESS);
  // Answers are used up in the order the menus open, one for each menu.
  prompter.AnswerMenu(32771);  // the host's menu
  prompter.AnswerMenu(0);      // the control's own menu, which follows
  QTest::mousePress(&dump, Qt::RightButton, {}, QPoint(hex.left + 4, hex.top + 4));
  QTest::mouseRelease(&dump, Qt::RightButton, {}, QPoint(hex.left + 4, hex.top + 4));
  // Lets pending events run, such as the posted WM_COMMAND, before the vectors are read.
  QCoreApplication::processEvents();
  ASSERT_EQ(other.menus.size(), 1u);
  EXPECT_NE(other.menus[0].menu, nullptr);
  EXPECT_EQ(other.menus[0].hitArea, DA_COLUMN | DK_HEX);
  EXPECT_EQ(other.menus[0].currentUnit, 3);
  EXPECT_EQ(other.commands, std::vector<UINT>{32771});
  EXPECT_TRUE(host.codes.empty());
  // Over the address column only the control's own menu opens.
  prompter.AnswerMenu(0);
  QTest::mousePress(&dump, Qt::RightButton, {}, QPoint(address.left + 4, address.top + 4));
  QCoreApplication::processEvents();
  EXPECT_EQ(other.menus.size(), 1u);
  // Removed, no host menu opens.
  EXPECT_TRUE(dump.SetContextMenu(0, false));
  prompter.AnswerMenu(0);
  QTest::mousePress(&dump, Qt::RightButton, {}, QPoint(hex.left + 4, hex.top + 4));
  QCoreApplication::processEvents();
  EXPECT_EQ(other.menus.size(), 1u);
  // Still the one command from the first click: an answer of 0 picks nothing, so nothing is
  // posted.
  EXPECT_EQ(other.commands.size(), 1u);
}

}  // namespace
