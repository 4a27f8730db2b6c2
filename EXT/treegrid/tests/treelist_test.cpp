/*
 * Drives CTreeListCtrl and CCommonTreeListCtrl with simulated mouse and key input in a shown
 * window and checks what they report. Fixture builds the same small tree for either control under
 * an Owner, whose WindowProc records each notification while it is being handled. Comparing those
 * records with the tree's state afterwards shows whether a message came before or after the
 * change. The fixture empties the log last, so message counts in a test start at zero.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QStyle>
#include <QTest>
#include <functional>
#include <vector>

#include "guitoolkit/wnd.h"
#include "testing/gui/shots.h"
#include "treegrid/commontreelistctrl.h"
#include "treegrid/treelistctrl.h"
#include "viewparts/winmessages.h"

namespace {

/// A parent window that logs each notification with the check mark as the handler saw it.
class Owner : public QWidget, public CWnd {
 public:
  // QWidget is the first base, so it is already constructed when CWnd receives the pointer.
  Owner() : CWnd(this) { resize(400, 300); }
  struct Entry {
    UINT msg;
    int code;
    void* item;
    // Stays false when the notification names no item.
    bool checkedThen;
    QString text;  // the in-place control's text at an end message
  };
  std::vector<Entry> log;
  // Must be set before a message with an item arrives, since WindowProc asks it for the check
  // mark.
  TreeListBase* tree = nullptr;
  // The answer to TLN_CHECKCLICK: 0 lets the mark change, -1 refuses.
  LRESULT result = 0;
  std::function<void()> onMessage;

 protected:
  LRESULT WindowProc(UINT msg, WPARAM, LPARAM lParam) override {
    auto* record = reinterpret_cast<const STreeListNotify*>(lParam);
    if (!record) return 0;
    Entry e{msg, record->code, record->item, false, {}};
    if (record->item) e.checkedThen = tree->GetCheck(static_cast<CTreeListItem*>(record->item));
    // Null for a CTreeListCtrl, which then skips the in-place controls.
    if (auto* plain = dynamic_cast<CCommonTreeListCtrl*>(tree)) {
      // The text has to be read here: the edit box still exists during the end message, but
      // GetEditControl() is null once the key press has been handled.
      if (msg == WM_TREE_EDIT_END && plain->GetEditControl()) e.text = plain->GetEditControl()->text();
      if (msg == WM_TREE_COMBO_END && plain->GetComboBoxControl())
        e.text = plain->GetComboBoxControl()->currentText();
    }
    if (msg == WM_MT_TREE_LIST_NOTIFY && record->code == TLN_RCLICK) {
      EXPECT_NE(record->point, nullptr);
    }
    log.push_back(e);
    if (onMessage) onMessage();
    // Other codes get 0, so a refusal left in result by a test does not affect its later selection
    // or edit messages.
    return record->code == TLN_CHECKCLICK ? result : 0;
  }
};

// The tree holds alpha with its child alpha.1, then beta, with alpha selected. The member order
// matters: tree is declared after owner and so is destroyed first, while the window it reports to
// still exists.
template <class Tree>
struct Fixture {
  Owner owner;
  Tree tree;
  CTreeListItem* a;
  CTreeListItem* a1;
  CTreeListItem* b;
  Fixture() {
    owner.tree = &tree;
    EXPECT_NE(tree.Create(TLC_CHECKBOX, QRect(0, 0, 380, 280), &owner, 1027), 0);
    tree.InsertColumn("Name", 0, 0, 150);
    tree.InsertColumn("Value", 0, 0, 150);
    a = tree.InsertItem("alpha", TLI_ROOT, TLI_LAST);
    b = tree.InsertItem("beta", TLI_ROOT, TLI_LAST);
    a1 = tree.InsertItem("alpha.1", a, TLI_LAST);
    tree.SetItemText(a, "first", 1);
    // A child of a collapsed item has no visible rectangle, and the tests click on alpha.1.
    tree.expandAll();
    owner.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&owner));
    tree.SelectItem(a);
    owner.log.clear();  // the focus may have chosen a current item
  }
  // Finds the centre of an item's check box in viewport coordinates, as mouseClick on the viewport
  // expects. The style computes the place, so the tests do not depend on one style's margins.
  QPoint CheckBoxOf(CTreeListItem* item) {
    QStyleOptionViewItem opt;
    opt.initFrom(&tree);
    opt.rect = tree.visualItemRect(item);
    opt.rect.setWidth(tree.columnWidth(0) - (opt.rect.left() - tree.visualItemRect(item).left()));
    // Without the check indicator feature the style would reserve no room for the box.
    opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay;
    opt.text = item->text(0);
    QRect box = tree.style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt, &tree);
    return box.center();
  }
};

TEST(TreeList, DataStateAndParentLinksRoundTrip) {
  Fixture<CTreeListCtrl> f;
  CTreeListCtrl& t = f.tree;
  // The address of f checks that item data keeps the full width of a pointer, beyond 32 bits.
  const uintptr_t values[] = {0, 1, 0xFFFFFFFFu, uintptr_t(&f)};
  for (uintptr_t v : values) {
    t.SetItemData(f.a1, v);
    EXPECT_EQ(t.GetItemData(f.a1), v);
  }
  // The second argument gives the bits to set, the third those to clear. 0x10 | 0x2 makes 0x12,
  // and SetCheck adds 0x10000, hence 0x10012 below.
  t.SetItemState(f.a, 0x10 | 0x2, 0);
  t.SetCheck(f.a, true);
  EXPECT_EQ(t.GetItemState(f.a, 0xFFFFFFFF), 0x10012u);
  EXPECT_TRUE(t.GetCheck(f.a));
  // The check mark is itself a state bit: clearing it through the state clears GetCheck and leaves
  // 0x10 alone.
  t.SetItemState(f.a, 0, TLIS_CHECKED);
  EXPECT_FALSE(t.GetCheck(f.a));
  EXPECT_EQ(t.GetItemState(f.a, 0x10), 0x10u);

  EXPECT_STREQ(t.GetItemText(f.a, 0), "alpha");
  EXPECT_STREQ(t.GetItemText(f.a, 1), "first");
  EXPECT_STREQ(t.GetItemText(f.b, 1), "");
  EXPECT_EQ(t.GetRootItem(), f.a);
  EXPECT_EQ(t.GetNextSiblingItem(f.a), f.b);
  EXPECT_EQ(t.GetNextSiblingItem(f.b), nullptr);
  EXPECT_EQ(t.GetChildItem(f.a), f.a1);
  EXPECT_EQ(t.GetParentItem(f.a1), f.a);
  // A top-level item does have a parent, the hidden root; only the root's own parent is null,
  // which ends a walk upwards.
  CTreeListItem* root = t.GetParentItem(f.a);
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(t.GetParentItem(root), nullptr);
  EXPECT_EQ(t.GetChildItem(root), f.a);
  // Inserting below the hidden root itself, and first.
  CTreeListItem* z = t.InsertItem("zero", root, nullptr);
  EXPECT_EQ(t.GetRootItem(), z);
  EXPECT_EQ(t.FindItemByText("alpha.1"), f.a1);
  EXPECT_EQ(t.FindItemByText("ALPHA.1", false), f.a1);
  EXPECT_EQ(t.FindItemByText("ALPHA.1", true), nullptr);
  // With whole-text matching off a part is enough; the dot rules out "alpha", which comes earlier.
  EXPECT_EQ(t.FindItemByText("pha.", true, false), f.a1);
  EXPECT_EQ(t.HitTest(QPoint(-5, -5)), nullptr);
  QRect cell;
  ASSERT_TRUE(t.GetItemRect(f.b, 1, &cell, false));
  EXPECT_EQ(t.HitTest(cell.center()), f.b);

  // alpha, beta, alpha.1 and zero already reach this limit, so the next insertion returns null.
  // DeleteAllItems makes room again.
  t.SetMaxTreeListItemBuffNum(4);
  EXPECT_EQ(t.InsertItem("full", TLI_ROOT, TLI_LAST), nullptr);
  t.DeleteAllItems();
  EXPECT_EQ(t.GetRootItem(), nullptr);
  EXPECT_NE(t.InsertItem("again", TLI_ROOT, TLI_LAST), nullptr);

  EXPECT_EQ(t.GetColumnCount(), 2);
  EXPECT_TRUE(t.DeleteColumn(0));
  // The former column 1 has moved to index 0, and "again" never got a text there.
  EXPECT_STREQ(t.GetItemText(t.GetRootItem(), 0), "");
  EXPECT_EQ(t.GetColumnCount(), 1);
}

TEST(TreeList, CheckClicksReportTheOldMarkAndMayBeRefused) {
  Fixture<CTreeListCtrl> f;
  QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.CheckBoxOf(f.b));
  ASSERT_EQ(f.owner.log.size(), 1u);
  EXPECT_EQ(f.owner.log[0].msg, WM_MT_TREE_LIST_NOTIFY);
  EXPECT_EQ(f.owner.log[0].code, TLN_CHECKCLICK);
  EXPECT_EQ(f.owner.log[0].item, f.b);
  // The owner is asked before the mark changes: it still sees the box unchecked, and the tree
  // checks it once the answer is 0.
  EXPECT_FALSE(f.owner.log[0].checkedThen);
  EXPECT_TRUE(f.tree.GetCheck(f.b));

  f.owner.result = -1;  // refused: the mark stays
  QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.CheckBoxOf(f.b));
  ASSERT_EQ(f.owner.log.size(), 2u);
  EXPECT_TRUE(f.owner.log[1].checkedThen);
  EXPECT_TRUE(f.tree.GetCheck(f.b));

  // A click on the text selects; right click and Ctrl+H follow.
  f.owner.log.clear();
  QRect cell;
  f.tree.GetItemRect(f.a1, 1, &cell);
  // GetItemRect counts from the control's corner, as HitTest does, while the click needs viewport
  // coordinates; subtracting the viewport's position converts them.
  QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, cell.center() - f.tree.viewport()->pos());
  const QPoint inView = cell.center() - f.tree.viewport()->pos();
  QContextMenuEvent menu(QContextMenuEvent::Mouse, inView, f.tree.viewport()->mapToGlobal(inView));
  QApplication::sendEvent(f.tree.viewport(), &menu);
  QTest::keyClick(&f.tree, Qt::Key_H, Qt::ControlModifier);
  std::vector<int> codes;
  for (auto& e : f.owner.log) codes.push_back(e.code);
  // The right click adds no second TLN_SELCHANGED because alpha.1 is already selected.
  EXPECT_EQ(codes, (std::vector<int>{TLN_SELCHANGED, TLN_RCLICK, TLN_VIEWTOGGLE}));
  EXPECT_EQ(f.owner.log[0].item, f.a1);
  testing_support::SaveShot(&f.owner, "treegrid-tree-list");
}

TEST(TreeList, PlainTreeReportsCheckClickBeforeAndChangeAfter) {
  Fixture<CCommonTreeListCtrl> f;
  QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.CheckBoxOf(f.a));
  // One accepted click gives two messages here: TLN_CHECKCLICK with the old mark, then
  // TLN_CHECKCHANGED with the new one.
  ASSERT_EQ(f.owner.log.size(), 2u);
  EXPECT_EQ(f.owner.log[0].msg, WM_NOTIFY);
  EXPECT_EQ(f.owner.log[0].code, TLN_CHECKCLICK);
  EXPECT_FALSE(f.owner.log[0].checkedThen);
  EXPECT_EQ(f.owner.log[1].code, TLN_CHECKCHANGED);
  EXPECT_TRUE(f.owner.log[1].checkedThen);
  f.owner.result = -1;
  f.owner.log.clear();
  QTest::mouseClick(f.tree.viewport(), Qt::LeftButton, {}, f.CheckBoxOf(f.a));
  ASSERT_EQ(f.owner.log.size(), 1u);  // refused: no change reported
  EXPECT_TRUE(f.tree.GetCheck(f.a));

  f.owner.log.clear();
  QRect cell;
  f.tree.GetItemRect(f.b, 1, &cell);
  const QPoint at = cell.center() - f.tree.viewport()->pos();
  QTest::mouseDClick(f.tree.viewport(), Qt::LeftButton, {}, at);
  std::vector<std::pair<UINT, int>> got;
  for (auto& e : f.owner.log) got.emplace_back(e.msg, e.code);
  // beta was not selected, so the double click first reports the selection, once under each
  // message, and then asks for the edit.
  const std::vector<std::pair<UINT, int>> want{{WM_TREE_ITEM_NOTIFY, TLN_SELCHANGED},
                                               {WM_NOTIFY, TLN_SELCHANGED},
                                               {WM_TREE_ITEM_NOTIFY, TLN_EDITREQUEST}};
  EXPECT_EQ(got, want);
}

TEST(TreeList, InPlaceEditAndComboDeliverTheirTextAtTheEnd) {
  Fixture<CCommonTreeListCtrl> f;
  CCommonTreeListCtrl& t = f.tree;
  ASSERT_TRUE(t.BeginEdit(f.a, 1));
  ASSERT_NE(t.GetEditControl(), nullptr);
  EXPECT_EQ(t.GetEditControl()->text(), "first");
  testing_support::SaveShot(&f.owner, "treegrid-plain-edit");
  t.GetEditControl()->setText("renamed");
  QTest::keyClick(t.GetEditControl(), Qt::Key_Return);
  // Starting the edit sent nothing; Return alone produced this entry.
  ASSERT_EQ(f.owner.log.size(), 1u);
  EXPECT_EQ(f.owner.log[0].msg, WM_TREE_EDIT_END);
  EXPECT_EQ(f.owner.log[0].text, "renamed");
  EXPECT_EQ(t.GetEditControl(), nullptr);

  // Escape cancels without a message.
  ASSERT_TRUE(t.BeginEdit(f.b, 0));
  QTest::keyClick(t.GetEditControl(), Qt::Key_Escape);
  EXPECT_EQ(t.GetEditControl(), nullptr);
  EXPECT_EQ(f.owner.log.size(), 1u);

  ASSERT_TRUE(t.BeginCombo(f.b, 1));
  t.GetComboBoxControl()->addItems({"one", "two"});
  t.GetComboBoxControl()->setCurrentIndex(1);
  // Setting the index from code does not emit activated, so the test emits it in place of a user's
  // choice.
  emit t.GetComboBoxControl()->activated(1);
  ASSERT_EQ(f.owner.log.size(), 2u);
  EXPECT_EQ(f.owner.log[1].msg, WM_TREE_COMBO_END);
  EXPECT_EQ(f.owner.log[1].text, "two");
  EXPECT_EQ(t.GetComboBoxControl(), nullptr);

  // Deleting the edited item closes the edit box.
  ASSERT_TRUE(t.BeginEdit(f.a1, 0));
  // alpha.1 is the only child of alpha, so alpha has no child left afterwards.
  EXPECT_TRUE(t.DeleteItem(f.a1));
  EXPECT_EQ(t.GetEditControl(), nullptr);
  EXPECT_EQ(t.GetChildItem(f.a), nullptr);
}

}  // namespace
