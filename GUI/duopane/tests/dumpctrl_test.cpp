#include "duopane/dumpctrl.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTest>
#include <numeric>
#include <vector>

#include "duopane/numedit.h"
#include "guitoolkit/colors.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "viewparts/resourcelib.h"

namespace {

struct Sink : DumpNotifySink {
  std::vector<DumpValueEdited> edits;
  std::vector<uint32_t> codes;
  void OnDumpNotify(const DumpNotifyHeader& record) override {
    codes.push_back(record.code);
    if (record.code == DCN_VALUE_EDITED) edits.push_back(reinterpret_cast<const DumpValueEdited&>(record));
  }
};

struct DumpFixture : ::testing::Test {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(60);
  CPPDumpCtrl dump;
  Sink sink;
  void SetUp() override {
    std::iota(bytes.begin(), bytes.end(), uint8_t(0x40));
    dump.resize(640, 240);
    dump.SetData(int(bytes.size()), bytes.data(), nullptr, false);
    dump.SetColorEntry(DCC_CHANGED_TEXT, 0x000000, true);
    dump.SetStyleBits(0x5D012B, true);
    dump.SetNotifySink(&sink);
    dump.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dump));
    dump.grab();  // one paint lays the control out
  }
  void Key(QWidget* to, Qt::Key key, Qt::KeyboardModifiers mods = {}) { QTest::keyClick(to, key, mods); }
};

TEST_F(DumpFixture, MarkedBitsLieOnTheSelectionColourInBothOrders) {
  for (int lsb : {0, 1}) {
    dump.SelectBits(12, 19, true, lsb);
    QImage image = dump.grab().toImage();
    testing_support::SaveShot(&dump, lsb ? "dump-bits-12-19-lsb" : "dump-bits-12-19");
    const DumpModel& model = dump.Model();
    const DumpRect column = model.GetLayout().columns[DK_BIN - 1];
    const int c = model.GetLayout().c;
    const int y = model.FirstRowY(column) + 1;  // above the glyphs
    const QColor cyan = gui::fromColorRef(0xFFFF00);
    // Units 1 and 2: digit d of unit u sits at column.left + (1 + u * 9 + d) * c.
    for (int unit : {0, 1, 2, 3})
      for (int digit = 0; digit < 8; ++digit) {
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
  EXPECT_FALSE(testing_support::SaveShot(&dump, "dump-value-panel").empty());
}

TEST_F(DumpFixture, AddressEditorOfASixtyByteMessage) {
  const int n = dump.Model().UnitsPerLine();  // the second row's address
  const DumpRect cell = dump.Model().CellRect(n, DA_COLUMN | DK_ADDRESS);
  QTest::mouseDClick(&dump, Qt::LeftButton, {}, QPoint(cell.left + 4, cell.top + 4));
  ASSERT_NE(dump.Editor(), nullptr);
  CPPNumEdit* editor = dump.Editor();
  EXPECT_EQ(editor->text(), QString::asprintf("%02X", n));
  editor->selectAll();
  QTest::keyClicks(editor, "3c");
  EXPECT_EQ(editor->text(), "3C");
  EXPECT_FALSE(editor->IsValid());
  Key(editor, Qt::Key_Return);  // ignored while invalid
  ASSERT_EQ(dump.Editor(), editor);
  QTest::keyClick(editor, Qt::Key_Backspace);
  QTest::keyClicks(editor, "B5");  // the third digit is dropped
  EXPECT_EQ(editor->text(), "3B");
  Key(editor, Qt::Key_Return);
  EXPECT_EQ(dump.Editor(), nullptr);
  int first = 0, last = 0;
  dump.GetSelectedUnits(first, last);
  EXPECT_EQ(first, 0x3B);
  EXPECT_TRUE(sink.edits.empty());
}

TEST_F(DumpFixture, WritableHexEditSendsTheValueAndKeepsTheData) {
  dump.SetReadOnly(false);
  dump.grab();
  dump.SelectBits(8 * 0x0F, -1, false, 0);  // byte 0x0F holds 0x4F
  dump.setFocus();
  Key(&dump, Qt::Key_Return);
  ASSERT_NE(dump.Editor(), nullptr);
  EXPECT_EQ(dump.Editor()->text(), "4F");
  Key(dump.Editor(), Qt::Key_Escape);  // Escape sends nothing
  EXPECT_EQ(dump.Editor(), nullptr);
  EXPECT_TRUE(sink.edits.empty());
  Key(&dump, Qt::Key_Return);
  dump.Editor()->selectAll();
  QTest::keyClicks(dump.Editor(), "50");
  Key(dump.Editor(), Qt::Key_Return);
  ASSERT_EQ(sink.edits.size(), 1u);
  EXPECT_EQ(sink.edits[0].unit, 0x0F);
  EXPECT_EQ(sink.edits[0].value, 0x50u);
  EXPECT_EQ(dump.Model().CellText(DK_HEX, 0x0F), " 4F ");
}

TEST_F(DumpFixture, ReadOnlyRefusesEditsButTheAddress) {
  dump.setFocus();
  Key(&dump, Qt::Key_Return);
  EXPECT_EQ(dump.Editor(), nullptr);
  Key(&dump, Qt::Key_H, Qt::ControlModifier);
  EXPECT_EQ(dump.Editor(), nullptr);
}

TEST_F(DumpFixture, ContextMenuTogglesAColumnAndResetsToUnitZero) {
  EnableGuiResourceLib();
  testing_support::ScriptedPrompter prompter;
  prompter.AnswerMenu(ID_DUMP_SHOW_DEC);
  dump.SelectBits(8 * 40, -1, true, 0);
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 40), dump.mapToGlobal(QPoint(10, 40)));
  QApplication::sendEvent(&dump, &event);
  EXPECT_TRUE(dump.GetStyleBits() & DCS_DEC);
  int first = -1, last = -1;
  dump.GetSelectedUnits(first, last);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(dump.GetTopUnit(), 0);
}

}  // namespace
