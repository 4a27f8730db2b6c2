#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <string>

#include "guitoolkit/controlid.h"
#include "testing/gui/shots.h"
#include "viewparts/mysplitterwndex.h"

namespace {

/// A 2 x 3 splitter whose panes are labels named after the place they were created at ("00" to "12").
struct Grid {
  QWidget frame;
  CMySplitterWndEx splitter;
  Grid(int rows = 2, int cols = 3) {
    frame.resize(360, 240);
    EXPECT_TRUE(splitter.CreateStatic(&frame, rows, cols));
    for (int r = 0; r < rows; ++r)
      for (int c = 0; c < cols; ++c) {
        auto* pane = new QLabel(QString("%1%2").arg(r).arg(c));
        pane->setFrameShape(QFrame::Box);
        pane->setAlignment(Qt::AlignCenter);
        pane->setFocusPolicy(Qt::StrongFocus);
        EXPECT_TRUE(splitter.CreateView(r, c, pane, QSize(100, 100)));
      }
    splitter.setGeometry(frame.rect());
    frame.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&frame));
  }
  /// The shown grid by pane name, rows split by '|', with the visible panes checked against it.
  std::string Shown() {
    std::string out;
    for (int r = 0; r < splitter.GetRowCount(); ++r) {
      if (r) out += '|';
      for (int c = 0; c < splitter.GetColumnCount(); ++c) {
        auto* pane = qobject_cast<QLabel*>(splitter.GetPane(r, c));
        if (!pane || !pane->isVisible()) return "missing pane " + std::to_string(r) + std::to_string(c);
        if (c) out += ' ';
        out += pane->text().toStdString();
      }
    }
    return out;
  }
  /// Every pane's name and id offset from the first pane id, in creation order.
  std::string Ids() {
    std::string out;
    for (auto* pane : splitter.findChildren<QLabel*>(Qt::FindDirectChildrenOnly))
      out += pane->text().toStdString() + "=" +
             QString::number(gui::ControlId(pane) - int(AFX_IDW_PANE_FIRST), 16).toStdString() + " ";
    return out;
  }
};

TEST(Splitter, HideAndShowSequencesRenumberThePanes) {
  Grid g;
  struct Step {
    const char* op;  // hc N, sc, hr N, sr
    int arg;
    bool result;
    const char* shown;
    const char* ids;
  };
  const Step steps[] = {
      {"start", 0, true, "00 01 02|10 11 12", "00=0 01=1 02=2 10=10 11=11 12=12 "},
      {"hc", 0, true, "01 02|11 12", "00=2 01=0 02=1 10=12 11=10 12=11 "},
      {"sc", 0, true, "01 02 00|11 12 10", "00=2 01=0 02=1 10=12 11=10 12=11 "},
      {"hc", 1, true, "01 00|11 10", "00=1 01=0 02=2 10=11 11=10 12=12 "},
      {"hc", 1, true, "01|11", "00=1 01=0 02=2 10=11 11=10 12=12 "},
      {"hc", 0, false, "01|11", "00=1 01=0 02=2 10=11 11=10 12=12 "},  // the last shown column stays
      {"sc", 0, true, "01 00|11 10", "00=1 01=0 02=2 10=11 11=10 12=12 "},
      {"sc", 0, true, "01 00 02|11 10 12", "00=1 01=0 02=2 10=11 11=10 12=12 "},
      {"hc", 3, false, "01 00 02|11 10 12", "00=1 01=0 02=2 10=11 11=10 12=12 "},  // not shown
      {"hr", 0, true, "11 10 12", "00=11 01=10 02=12 10=1 11=0 12=2 "},
      {"hr", 0, false, "11 10 12", "00=11 01=10 02=12 10=1 11=0 12=2 "},
      {"hc", 2, true, "11 10", "00=11 01=10 02=12 10=1 11=0 12=2 "},  // the hidden row follows too
      {"sr", 0, true, "11 10|01 00", "00=11 01=10 02=12 10=1 11=0 12=2 "},
      {"sc", 0, true, "11 10 12|01 00 02", "00=11 01=10 02=12 10=1 11=0 12=2 "},
  };
  for (const Step& s : steps) {
    const std::string op = s.op;
    bool result = true;
    if (op == "hc") result = g.splitter.HideColumn(s.arg);
    if (op == "sc") result = g.splitter.AddColumnShow();
    if (op == "hr") result = g.splitter.HideRow(s.arg);
    if (op == "sr") result = g.splitter.AddRowShow();
    EXPECT_EQ(result, s.result) << op << " " << s.arg;
    EXPECT_EQ(g.Shown(), s.shown) << op << " " << s.arg;
    EXPECT_EQ(g.Ids(), s.ids) << op << " " << s.arg;
  }
}

TEST(Splitter, RowsKeepOneHeightAndColumnsTheirSizeRecords) {
  Grid g(2, 2);
  g.splitter.SetColumnInfo(0, 140, 10);
  g.splitter.SetRowInfo(0, 80, 10);
  g.splitter.RecalcLayout();
  for (int r = 0; r < 2; ++r) {
    EXPECT_EQ(g.splitter.GetPane(r, 0)->height(), g.splitter.GetPane(r, 1)->height()) << r;
    EXPECT_EQ(g.splitter.GetPane(r, 0)->y(), g.splitter.GetPane(r, 1)->y()) << r;
  }
  EXPECT_EQ(g.splitter.GetPane(0, 0)->size(), QSize(140, 80));
  // The last column takes the rest; a hidden column's size record travels with its panes.
  const int rest = 360 - 140 - CGuiSplitterWnd::kBarSize;
  EXPECT_EQ(g.splitter.GetPane(0, 1)->width(), rest);
  ASSERT_TRUE(g.splitter.HideColumn(0));
  EXPECT_EQ(g.splitter.GetPane(0, 0)->width(), 360);
  ASSERT_TRUE(g.splitter.AddColumnShow());
  int cur = 0, min = 0;
  g.splitter.GetColumnInfo(0, cur, min);
  EXPECT_EQ(cur, 100);  // the former second column, first now, keeps its own ideal width
  g.splitter.GetColumnInfo(1, cur, min);
  EXPECT_EQ(min, 10);  // the re-shown one brought its record along
  testing_support::SaveShot(&g.frame, "splitter-grid");
  // Dragging the bar resizes the column left of it in every row.
  const int bar = g.splitter.GetPane(0, 1)->x() - CGuiSplitterWnd::kBarSize / 2;
  QTest::mousePress(&g.splitter, Qt::LeftButton, {}, QPoint(bar, 10));
  QMouseEvent move(QEvent::MouseMove, QPointF(60, 10), QPointF(g.splitter.mapToGlobal(QPoint(60, 10))),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&g.splitter, &move);
  QTest::mouseRelease(&g.splitter, Qt::LeftButton, {}, QPoint(60, 10));
  EXPECT_EQ(g.splitter.GetPane(1, 0)->width(), g.splitter.GetPane(0, 0)->width());
  EXPECT_EQ(g.splitter.GetPane(0, 0)->width(), 60);
}

TEST(Splitter, HidingTheActivePanesColumnActivatesTheNextColumn) {
  Grid g;
  g.splitter.SetActivePane(1, 2);
  ASSERT_TRUE(g.splitter.HideColumn(2));
  int row = -1, col = -1;
  QWidget* active = g.splitter.GetActivePane(&row, &col);
  ASSERT_NE(active, nullptr);
  EXPECT_EQ(qobject_cast<QLabel*>(active)->text(), "10");  // wrapped to the first column
  EXPECT_EQ(row, 1);
  EXPECT_EQ(col, 0);
}

}  // namespace
