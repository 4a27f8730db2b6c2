/*
 * Drives a real list widget with synthetic mouse and keyboard input and checks what its parent
 * window is asked and told. The owner keeps the rows and answers the cell requests from them. It
 * also records each click and edit end, so the tests compare those records as well as what the
 * list shows. A fixture builds both windows and waits until they are on screen, because the clicks
 * are aimed at laid-out cell positions.
 */
#include "quicklist/quicklist.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <string>
#include <vector>

#include "guitoolkit/wnd.h"
#include "testing/gui/shots.h"
#include "viewparts/winmessages.h"

namespace {

/// A dialog-like owner: rows of {enabled, name}; column 0 a check box, column 1 an editable name.
class Owner : public QWidget, public CWnd {
 public:
  Owner() : CWnd(this) { resize(320, 200); }
  std::vector<std::pair<bool, std::string>> rows{{true, "tcp"}, {false, "udp"}, {true, "sctp"}};
  std::vector<CQuickList::CListHitInfo> clicks;
  std::vector<std::pair<int, std::string>> ends;  // row, text ("<cancel>")
  std::vector<int> endKeys;
  CQuickList* list = nullptr;
  bool editNextOnEnter = false;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg == WM_LIST_GET_ITEM_DATA) {
      auto* cell = reinterpret_cast<CQuickList::CListItemData*>(lParam);
      // A row past the end returns before the cell is written, so the cell keeps the values it
      // came with.
      if (size_t(cell->m_item) >= rows.size()) return 0;
      auto& row = rows[size_t(cell->m_item)];
      if (cell->m_subItem == 0) cell->m_checkbox = true, cell->m_checked = row.first;
      if (cell->m_subItem == 1) cell->m_text = row.second, cell->m_allowEdit = true;
    } else if (msg == WM_LIST_ITEM_CLICK) {
      auto* hit = reinterpret_cast<const CQuickList::CListHitInfo*>(lParam);
      clicks.push_back(*hit);
      if (hit->m_flags & CQuickList::ON_CHECKBOX) {
        auto& mark = rows[size_t(hit->m_item)].first;
        // With CHECK_GIVEN the list supplies the new state; otherwise the owner flips its own. The
        // mark lives in rows, so the row must be redrawn to show it.
        mark = (hit->m_flags & CQuickList::CHECK_GIVEN) ? hit->m_checked : !mark;
        list->RedrawItems(hit->m_item, hit->m_item);
      }
    } else if (msg == WM_NOTIFY) {
      auto* info = reinterpret_cast<const CQuickList::SEndEditInfo*>(lParam);
      if (info->code != LVN_ENDLABELEDIT) return 0;
      // A null text means the edit was cancelled; it is logged as "<cancel>" and the row keeps its
      // name.
      ends.emplace_back(info->item, info->text ? info->text : "<cancel>");
      endKeys.push_back(list->GetLastEndEditKey());
      if (info->text) rows[size_t(info->item)].second = info->text;
      // This starts a new edit from inside the end notification of the previous one, so the list
      // must allow being re-entered here. The bound stops it after the last row.
      if (editNextOnEnter && list->GetLastEndEditKey() == 13 && size_t(info->item) + 1 < rows.size())
        list->EditSubItem(info->item + 1, 1);
    }
    return 0;
  }
};

// Members are destroyed in reverse order, so the list goes before the owner that is its parent
// window. Swapping the two would let the parent delete a child that is not on the heap.
struct Fixture {
  Owner owner;
  CQuickList list;
  Fixture() {
    owner.list = &list;
    EXPECT_NE(list.Create(QRect(0, 0, 300, 180), &owner, 1035), 0);
    list.InsertColumn(0, "", Qt::AlignLeft, 24);
    list.InsertColumn(1, "Name", Qt::AlignLeft, 200);
    list.SetItemCount(int(owner.rows.size()));
    owner.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
  }
  QPoint CellCentre(int row, int column) {
    return list.visualRect(list.model()->index(row, column)).center();
  }
  // Asks the style where it draws the check mark, as the place differs between styles. The style
  // needs HasCheckIndicator set to reserve room for it.
  QPoint CheckBox(int row) {
    QStyleOptionViewItem opt;
    opt.initFrom(&list);
    opt.rect = list.visualRect(list.model()->index(row, 0));
    opt.features = QStyleOptionViewItem::HasCheckIndicator;
    return list.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &list).center();
  }
};

TEST(QuickList, CellsComeFromTheParentAndClicksGoBack) {
  Fixture f;
  EXPECT_EQ(f.list.model()->data(f.list.model()->index(1, 1)).toString(), "udp");
  EXPECT_EQ(f.list.model()->data(f.list.model()->index(0, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  testing_support::SaveShot(&f.owner, "quicklist");

  QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.CheckBox(1));
  QTest::mouseClick(f.list.viewport(), Qt::LeftButton, {}, f.CellCentre(2, 1));
  ASSERT_EQ(f.owner.clicks.size(), 2u);
  EXPECT_EQ(f.owner.clicks[0].m_item, 1);
  EXPECT_EQ(f.owner.clicks[0].m_subItem, 0);
  // The flags hold no CHECK_GIVEN, so the owner toggles row 1 from false to true.
  EXPECT_EQ(f.owner.clicks[0].m_flags, CQuickList::ON_CHECKBOX);
  EXPECT_TRUE(f.owner.rows[1].first);
  EXPECT_EQ(f.list.model()->data(f.list.model()->index(1, 0), Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_EQ(f.owner.clicks[1].m_item, 2);
  EXPECT_EQ(f.owner.clicks[1].m_subItem, 1);
  EXPECT_EQ(f.owner.clicks[1].m_flags, 0u);
}

TEST(QuickList, InPlaceEditEndsWithItsKeyAndText) {
  Fixture f;
  EXPECT_FALSE(f.list.EditSubItem(0, 0));  // the check column is not editable
  EXPECT_FALSE(f.list.EditSubItem(7, 1));
  QTest::mouseDClick(f.list.viewport(), Qt::LeftButton, {}, f.CellCentre(0, 1));
  ASSERT_TRUE(f.list.IsEditing());
  f.list.GetEditControl()->setText("TCP");
  f.owner.editNextOnEnter = true;
  QTest::keyClick(f.list.GetEditControl(), Qt::Key_Return);
  ASSERT_TRUE(f.list.IsEditing());  // the owner went on to the next row
  QTest::keyClick(f.list.GetEditControl(), Qt::Key_Escape);
  EXPECT_FALSE(f.list.IsEditing());
  // The owner still has editNextOnEnter set, but this edit ends with key 0, not 13, so no further
  // edit starts.
  ASSERT_TRUE(f.list.EditSubItem(2, 1));
  f.list.GetEditControl()->setText("SCTP");
  f.list.setFocus();  // focus leaves the editor: accepted
  QApplication::processEvents();
  const std::vector<std::pair<int, std::string>> want{{0, "TCP"}, {1, "<cancel>"}, {2, "SCTP"}};
  EXPECT_EQ(f.owner.ends, want);
  // One key per ended edit: 13 for Return, 27 for Escape and 0 when the focus moved away.
  EXPECT_EQ(f.owner.endKeys, (std::vector<int>{13, 27, 0}));
  EXPECT_EQ(f.owner.rows[0].second, "TCP");
  EXPECT_EQ(f.owner.rows[1].second, "udp");
}

}  // namespace
