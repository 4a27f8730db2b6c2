/*
 * Drives in-place cell editing in a list control with real Qt key, mouse, wheel and focus events.
 * The fixture builds a shown dialog with a three-row list, one shared line editor and a second
 * button that serves as the place outside the list. Each test starts an edit with StartEdit or a
 * Tab key, ends it in some way and then reads the cell text to see whether the typed value was
 * stored. An end callback can replace the text and decide by its result whether it is kept.
 */
#include "viewparts/listctrlex.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDateEdit>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "testing/gui/shots.h"

namespace {

// The result EndWith gives when its flag is set. It is shared by the whole file, so a test sets it
// before each edit that depends on it.
int g_endResult = 1;
// Replaces the text on every call, so a cell reading "from-end" proves that the callback's text
// was stored and not the editor's. With a flag of 0 it returns 0, the result that leaves the cell
// as it was.
int EndWith(QWidget**, int, int, QString& text, uintptr_t, CListCtrlEx*, int flag) {
  text = "from-end";
  return flag ? g_endResult : 0;
}

struct Fixture {
  // Declared first and so destroyed last. The list and the button are children of this widget but
  // also members: they must be gone before it, or QWidget would delete them itself.
  QWidget dialog;
  CListCtrlEx list;
  QLineEdit editor;
  QPushButton other{"Other", &dialog};
  Fixture() {
    list.setParent(&dialog);
    list.setGeometry(0, 0, 300, 150);
    other.setGeometry(0, 160, 80, 24);
    list.InsertColumn(0, "Name");
    list.InsertColumn(1, "Value");
    list.InsertColumn(2, "Note");
    for (int r = 0; r < 3; ++r) list.InsertItem(r, QString("row%1").arg(r)), list.SetItemText(r, 1, "v");
    // Columns 1 and 2 share one editor, but column 2 is then made read-only and column 0 gets
    // none. Column 1 is the only one that can be edited.
    list.SetColumnEditor(1, nullptr, nullptr, &editor);
    list.SetColumnEditor(2, nullptr, nullptr, &editor);
    list.SetColumnReadOnly(2);
    dialog.resize(320, 200);
    dialog.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  }
};

TEST(ListCtrlEx, TabMovesThroughEditableCellsAndLeavesAtTheEnds) {
  Fixture f;
  f.list.SetItemUserData(1, 0x1234);
  EXPECT_EQ(f.list.GetItemUserData(1), 0x1234u);
  EXPECT_EQ(f.list.StartEdit(0, 0), 0);  // no editor in column 0
  EXPECT_EQ(f.list.StartEdit(0, 2), 0);  // read-only column
  struct Step {
    bool backward;
    std::pair<int, int> cell;  // the edited cell after the key; {-1,-1}: left the list
  };
  // One continuous walk, each key starting where the previous one ended. Tab enters at row 0,
  // passes rows 1 and 2 and leaves; Backtab then enters from the end at row 2 and goes back the
  // same way.
  const Step steps[] = {{false, {0, 1}}, {false, {1, 1}}, {false, {2, 1}}, {false, {-1, -1}},
                        {true, {2, 1}},  {true, {1, 1}},  {true, {0, 1}},  {true, {-1, -1}}};
  for (const Step& s : steps) {
    QKeyEvent key(QEvent::KeyPress, s.backward ? Qt::Key_Backtab : Qt::Key_Tab,
                  s.backward ? Qt::ShiftModifier : Qt::NoModifier);
    QApplication::sendEvent(&f.list, &key);
    if (s.cell.first >= 0) {
      EXPECT_TRUE(f.list.IsEditing());
      EXPECT_EQ(f.list.TabCursor(), s.cell);
    } else {
      EXPECT_EQ(f.list.TabCursor(), (std::pair<int, int>{-1, -1}));
    }
  }
}

TEST(ListCtrlEx, TheHookEndsTheEditOnEnterEscapeAndAClickElsewhere) {
  Fixture f;
  struct Case {
    const char* how;
    QString expected;
  };
  const Case cases[] = {{"enter", "typed"}, {"escape", "v"}, {"click", "typed"}, {"focus", "typed"}};
  int row = 0;
  for (const Case& c : cases) {
    // Four cases run over three rows, so the last one reuses row 0, where the first case left
    // "typed". Resetting the cell keeps that old text from passing as a new result.
    f.list.SetItemText(row % 3, 1, "v");
    ASSERT_EQ(f.list.StartEdit(row % 3, 1), 1) << c.how;
    f.editor.setText("typed");
    if (QString(c.how) == "enter") QTest::keyClick(&f.editor, Qt::Key_Return);
    if (QString(c.how) == "escape") QTest::keyClick(&f.editor, Qt::Key_Escape);
    if (QString(c.how) == "click") QTest::mouseClick(&f.other, Qt::LeftButton);
    // The focus change is followed by a round of event processing, so that anything queued by it
    // is handled before the check.
    if (QString(c.how) == "focus") f.other.setFocus(), QApplication::processEvents();
    EXPECT_FALSE(f.list.IsEditing()) << c.how;
    EXPECT_EQ(f.list.GetItemText(row % 3, 1), c.expected) << c.how;
    ++row;
  }
}

TEST(ListCtrlEx, AnOpenCalendarKeepsTheEditUntilItCloses) {
  Fixture f;
  QDateEdit calendar(QDate(2024, 5, 1));
  calendar.setCalendarPopup(true);
  f.list.SetColumnEditor(1, nullptr, nullptr, &calendar);
  ASSERT_EQ(f.list.StartEdit(0, 1), 1);
  calendar.setFocus();
  // A press on the arrow opens the calendar.
  QTest::mousePress(&calendar, Qt::LeftButton, {}, QPoint(calendar.width() - 4, calendar.height() / 2));
  // The open calendar is a window of its own, yet it belongs to the date edit. Events in it must
  // not count as leaving the editor.
  QWidget* popup = QApplication::activePopupWidget();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(calendar.findChildren<QWidget*>().contains(popup));
  QWheelEvent wheel(QPointF(5, 5), f.other.mapToGlobal(QPointF(5, 5)), {}, {0, -120}, Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(&f.other, &wheel);
  QTest::keyClick(popup, Qt::Key_Return);
  EXPECT_TRUE(f.list.IsEditing()) << "the scroll elsewhere and the Enter in the calendar keep the edit";
  popup->close();
  QApplication::processEvents();
  QTest::mouseClick(&f.other, Qt::LeftButton);  // with the calendar closed a click ends it
  EXPECT_FALSE(f.list.IsEditing());
}

TEST(ListCtrlEx, EndEditorResultsAndADeletedRow) {
  Fixture f;
  f.list.SetColumnEditor(1, nullptr, EndWith, &f.editor);
  g_endResult = 0;
  ASSERT_EQ(f.list.StartEdit(1, 1), 1);
  f.list.EndEdit(1);
  EXPECT_EQ(f.list.GetItemText(1, 1), "v");
  g_endResult = -1;  // stored and sorted by the column
  f.list.SetItemText(0, 1, "zz");
  ASSERT_EQ(f.list.StartEdit(0, 1), 1);
  testing_support::SaveShot(&f.dialog, "listctrlex-editing");
  f.list.EndEdit(1);
  // The stored text sorts before the two "v" cells, so the edited row is still row 0 after the
  // sort.
  EXPECT_EQ(f.list.GetItemText(0, 1), "from-end");
  g_endResult = 1;
  ASSERT_EQ(f.list.StartEdit(2, 1), 1);
  const QStringList before{f.list.GetItemText(0, 1), f.list.GetItemText(1, 1)};
  // Removes the row while it is being edited. Row 2 no longer exists when the edit ends, and
  // neither of the two remaining rows may receive its text.
  f.list.DeleteItem(2);
  f.list.EndEdit(1);  // the text of the gone row is discarded
  EXPECT_FALSE(f.list.IsEditing());
  EXPECT_EQ(f.list.rowCount(), 2);
  EXPECT_EQ((QStringList{f.list.GetItemText(0, 1), f.list.GetItemText(1, 1)}), before);
}

}  // namespace
