/*
 * Drives four small controls through real widgets and checks what they report back. Dialog stands
 * in for the parent window: controls send it messages, it records them, and for the quick list it
 * also supplies the cell data and stores the check states. The colour dialog and the desktop's
 * link opener are replaced by ScriptedPrompter and FakeOpener, so no test waits for a user or
 * opens a browser.
 */
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QHeaderView>
#include <QPainter>
#include <QTest>
#include <string>
#include <vector>

#include "guitoolkit/controlid.h"
#include "quicklist/quicklist.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "viewparts/bitmappickercombo.h"
#include "viewparts/checkheadctrl.h"
#include "viewparts/colorbox.h"
#include "viewparts/resource_ids.h"
#include "viewparts/urllinkbutton.h"
#include "viewparts/winmessages.h"

namespace {

/// A dialog that records the messages its controls send it and answers the quick list's cells.
class Dialog : public QWidget, public CWnd {
 public:
  Dialog() : CWnd(this) { resize(320, 200); }
  // The check state of each row, indexed by m_item without a range check, so it needs as many
  // entries as the list has rows.
  std::vector<bool> checks{false, true, false};
  std::vector<CQuickList::CListHitInfo> clicks;
  std::vector<WPARAM> linkClicks;
  // Must be set before a row or the header's first section is clicked, because the click branch of
  // WindowProc uses it without a null check.
  CQuickList* list = nullptr;

  void Show() {
    show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
  }

 protected:
  // Plays the owner of the list: a data request is answered by writing into the struct behind
  // lParam, and a click is recorded and then applied to checks.
  LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override {
    if (msg == WM_URL_LINK_CLICKED) linkClicks.push_back(wParam);
    if (msg == WM_LIST_GET_ITEM_DATA) {
      auto* cell = reinterpret_cast<CQuickList::CListItemData*>(lParam);
      if (cell->m_subItem == 0) cell->m_checkbox = true, cell->m_checked = checks[size_t(cell->m_item)];
      if (cell->m_subItem == 1) cell->m_text = "row " + std::to_string(cell->m_item);
    }
    if (msg == WM_LIST_ITEM_CLICK) {
      const auto& hit = *reinterpret_cast<const CQuickList::CListHitInfo*>(lParam);
      clicks.push_back(hit);
      // Only a click that carries a state changes the row. The state is stored before the redraw,
      // because the list asks for the cell again through WM_LIST_GET_ITEM_DATA and would otherwise
      // show the old mark.
      if (hit.m_flags & CQuickList::CHECK_GIVEN) checks[size_t(hit.m_item)] = hit.m_checked;
      list->RedrawItems(hit.m_item, hit.m_item);
    }
    return 0;
  }
};

/// Counts the paint events of a widget.
struct PaintCounter : QObject {
  int paints = 0;
  // Returning false lets the event go on to the widget, so counting does not stop the painting.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

TEST(BitmapPickerCombo, ItemsComeOnlyThroughBitmapsEachLoadedOnce) {
  Dialog dialog;
  CBitmapPickerCombo combo(&dialog);
  combo.setGeometry(10, 10, 200, 40);
  EXPECT_EQ(combo.AddBitmap(IDB_GRAPH_LAYOUT_FIRST, "One pane"), 0);
  EXPECT_EQ(combo.AddBitmap(IDB_GRAPH_LAYOUT_FIRST + 1, "Two panes"), 1);
  // Inserting at 0 moves the others up: the order is now the item without a caption, "One pane",
  // "Two panes". The null caption reads back as an empty string.
  EXPECT_EQ(combo.InsertBitmap(0, IDB_GRAPH_LAYOUT_FIRST, nullptr), 0);  // the same bitmap again
  // With three items, position 5 is past the end and the insertion is refused instead of being
  // moved to the end.
  EXPECT_EQ(combo.InsertBitmap(5, IDB_GRAPH_LAYOUT_FIRST, "beyond"), -1);
  EXPECT_EQ(combo.AddBitmap(0xFFF0, "no such bitmap"), -1);
  EXPECT_EQ(combo.AddString("text"), -1);
  EXPECT_EQ(combo.InsertString(0, "text"), -1);
  EXPECT_EQ(combo.DeleteString(0), -1);
  ASSERT_EQ(combo.count(), 3);
  ASSERT_NE(combo.GetItemBitmap(0), nullptr);
  EXPECT_EQ(combo.GetItemBitmap(0), combo.GetItemBitmap(1)) << "loaded once, shown by both";
  EXPECT_NE(combo.GetItemBitmap(0), combo.GetItemBitmap(2));
  EXPECT_EQ(combo.GetString(0), "");
  EXPECT_EQ(combo.GetString(1), "One pane");
  EXPECT_EQ(combo.GetString(3), "");
  // The item data holds the resource id of the item's bitmap.
  EXPECT_EQ(combo.itemData(2).toUInt(), IDB_GRAPH_LAYOUT_FIRST + 1);
  const QSize item = combo.view()->itemDelegate()->sizeHint({}, combo.model()->index(1, 0));
  // Rows are as high as the tallest bitmap plus 6 pixels, whichever bitmap they show.
  EXPECT_EQ(item.height(), combo.MaxBitmapSize().height() + 6);

  EXPECT_EQ(combo.SelString("Two panes"), 2);
  EXPECT_EQ(combo.SelString("Three panes"), -1);
  EXPECT_EQ(combo.currentIndex(), 2) << "a missing caption changes nothing";
  EXPECT_EQ(combo.FindString("One pane"), 1);
  dialog.Show();
  testing_support::SaveShot(&dialog, "bitmap-picker-combo");
  // Returns the index the item had, or -1 when the caption is not found. "Two panes" then moves
  // from 2 to 1.
  EXPECT_EQ(combo.DelString("One pane"), 1);
  EXPECT_EQ(combo.DelString("One pane"), -1);
  EXPECT_EQ(combo.count(), 2);
  EXPECT_EQ(combo.FindString("Two panes"), 1);
}

TEST(ColorBox, TheDialogChangesTheColourOnlyWhenConfirmedWithAnotherOne) {
  Dialog dialog;
  CColorBox box(&dialog);
  box.setGeometry(10, 10, 60, 30);
  box.SetColor(0x0000FF);
  std::vector<COLORREF> heard;  // what a later listener of the click sees
  QObject::connect(&box, &QPushButton::clicked, [&] { heard.push_back(box.GetColor()); });
  dialog.Show();
  testing_support::ScriptedPrompter prompter;
  PaintCounter counter;
  box.installEventFilter(&counter);
  struct Case {
    bool answer;  // false: the dialog is cancelled
    COLORREF colour;
    COLORREF after;
    bool repainted;
  };
  // From red 0x0000FF, green is accepted and repaints; green again changes nothing, so no repaint;
  // the cancelled dialog keeps green, and its colour 0 is not used.
  const Case cases[] = {
      {true, 0x00FF00, 0x00FF00, true}, {true, 0x00FF00, 0x00FF00, false}, {false, 0, 0x00FF00, false}};
  for (const Case& c : cases) {
    // Without a scripted answer the colour dialog counts as cancelled.
    if (c.answer) prompter.AnswerColor(c.colour);
    // Paints still pending from the show or the previous case are handled before the counter is
    // zeroed, or they would be taken for this click's.
    QApplication::processEvents();
    counter.paints = 0;
    box.click();  // no pressed look, so a paint can only come from the colour
    // A repaint request is only queued by the click, so the event loop has to run before the
    // counter means anything.
    QApplication::processEvents();
    EXPECT_EQ(box.GetColor(), c.after);
    EXPECT_EQ(counter.paints > 0, c.repainted) << std::hex << c.colour;
    EXPECT_EQ(heard.back(), c.after);
  }
  EXPECT_EQ(heard.size(), 3u);
  testing_support::SaveShot(&dialog, "color-box");
}

TEST(CheckHeadCtrl, ClickingTheFirstHeaderChecksAndUnchecksEveryRow) {
  Dialog dialog;
  CQuickList list;
  dialog.list = &list;
  list.Create(QRect(0, 0, 320, 200), &dialog, 1001);
  auto* header = new CCheckHeadCtrl;
  header->Install(&list);
  list.InsertColumn(0, "On", Qt::AlignLeft, 80);
  list.InsertColumn(1, "Name");
  list.SetItemCount(3);
  dialog.Show();
  ASSERT_EQ(list.horizontalHeader(), header);
  // Clicks 20 pixels into the section, in viewport coordinates, where the header receives its
  // mouse events.
  auto clickSection = [&](int section) {
    const int x = header->sectionViewportPosition(section) + 20;
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, QPoint(x, header->height() / 2));
  };
  clickSection(1);
  EXPECT_TRUE(dialog.clicks.empty()) << "other items are ignored";
  EXPECT_EQ(header->GetCheckImage(), CCheckHeadCtrl::kUnchecked);
  // Row 1 starts out checked, yet the first pass expects a click for all three rows: the header
  // sends its new state to every row, not just to those that differ.
  for (bool checked : {true, false}) {
    dialog.clicks.clear();
    clickSection(0);
    EXPECT_EQ(header->GetCheckImage(), checked ? CCheckHeadCtrl::kChecked : CCheckHeadCtrl::kUnchecked);
    ASSERT_EQ(dialog.clicks.size(), 3u);
    for (int row = 0; row < 3; ++row) {
      const auto& hit = dialog.clicks[size_t(row)];
      EXPECT_EQ(hit.m_item, row);
      EXPECT_EQ(hit.m_subItem, 0);
      EXPECT_EQ(hit.m_flags, CQuickList::ON_CHECKBOX | CQuickList::CHECK_GIVEN);
      EXPECT_EQ(hit.m_checked, checked);
      // Goes the whole way round: the list asks the dialog, which answers from the checks that the
      // clicks have just changed.
      EXPECT_EQ(list.GetItemData(row, 0).m_checked, checked);
    }
    if (checked) testing_support::SaveShot(&dialog, "check-head-ctrl");
  }
}

/// Records what the link buttons hand to the desktop.
struct FakeOpener {
  std::vector<QString> opened;
  bool result = true;
  CURLLinkButton::Opener previous;
  FakeOpener() {
    // The opener is static and so shared by all link buttons. The lambda keeps this pointer, so
    // the object must stay in place until its destructor puts the previous opener back.
    previous = CURLLinkButton::SetOpener([this](const QString& url) {
      opened.push_back(url);
      return result;
    });
  }
  ~FakeOpener() { CURLLinkButton::SetOpener(previous); }
};

TEST(URLLinkButton, OnlyWebLinksAreOpenedEverythingElseGoesToTheParent) {
  Dialog dialog;
  CURLLinkButton link(&dialog);
  // The parent gets this id as the wParam of WM_URL_LINK_CLICKED, which is why 1042 is expected
  // below.
  gui::SetControlId(&link, 1042);
  link.move(10, 10);
  dialog.Show();
  FakeOpener opener;
  struct Case {
    const char* prefix;
    const char* url;  // NULL: no URL
    const char* text;
    bool opens;          // what the opener answers
    const char* handed;  // what reaches the opener, "" nothing
    bool toParent;
  };
  const Case cases[] = {
      {"", "https://example.org/help", "Help", true, "https://example.org/help", false},
      {"http://", "example.org/a", "A", true, "http://example.org/a", false},
      {"", "https://example.org/", "Fails", false, "https://example.org/", true},  // failed open
      {"", nullptr, "https://example.org/", true, "", true},                       // no URL
      {"", "file:///etc/passwd", "File", true, "", true},
      {"", "javascript:alert(1)", "Script", true, "", true},
      {"", "--help", "Option", true, "", true},
      {"", "https://", "No host", true, "", true},
      {"", "Start", "Start", true, "", true},
  };
  for (const Case& c : cases) {
    opener.opened.clear();
    opener.result = c.opens;
    dialog.linkClicks.clear();
    link.SetURLPrefix(c.prefix);
    link.SetURL(c.url);
    link.SetDisplayText(c.text);
    QTest::mouseClick(&link, Qt::LeftButton);
    EXPECT_EQ(opener.opened,
              (std::string(c.handed).empty() ? std::vector<QString>{} : std::vector<QString>{c.handed}))
        << c.text;
    EXPECT_EQ(dialog.linkClicks, (c.toParent ? std::vector<WPARAM>{1042} : std::vector<WPARAM>{})) << c.text;
  }
  dialog.linkClicks.clear();
  // The last case left a link that goes to the parent when clicked, so an empty list shows that
  // disabling stopped it.
  link.setEnabled(false);
  link.click();
  EXPECT_TRUE(dialog.linkClicks.empty()) << "a disabled link does nothing";
}

TEST(URLLinkButton, KeysHoverSizeAndTooltip) {
  Dialog dialog;
  CURLLinkButton link(&dialog);
  link.move(20, 20);
  dialog.Show();
  FakeOpener opener;
  link.SetURLPrefix("https://");
  link.SetURL("example.org");
  link.SetDisplayText("Example");
  EXPECT_EQ(link.font().pixelSize(), 20);
  // The button is exactly as large as its text, with no margin.
  EXPECT_EQ(link.size(), QSize(QFontMetrics(link.font()).horizontalAdvance("Example"),
                               QFontMetrics(link.font()).height()));
  link.SetToolTipText();
  EXPECT_EQ(link.toolTip(), "https://example.org");
  // Without a URL the tooltip falls back to the display text, still after the prefix.
  link.SetURL(nullptr);
  link.SetToolTipText();
  EXPECT_EQ(link.toolTip(), "https://Example");

  link.SetURL("example.org");
  link.setFocus();
  QTest::keyClick(&link, Qt::Key_Space);
  EXPECT_TRUE(opener.opened.empty()) << "Space does not click";
  // A release alone must not open the link, for instance when Enter was pressed in another window
  // that has since closed.
  QTest::keyRelease(&link, Qt::Key_Return);
  EXPECT_TRUE(opener.opened.empty()) << "Enter up without Enter down";
  QTest::keyClick(&link, Qt::Key_Return);
  EXPECT_EQ(opener.opened, std::vector<QString>{"https://example.org"});

  // The enter event is sent directly, so the hover state does not depend on where the real pointer
  // is.
  QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), link.mapToGlobal(QPointF(2, 2)));
  QApplication::sendEvent(&link, &enter);
  EXPECT_TRUE(link.IsHovered());
  EXPECT_EQ(link.cursor().shape(), Qt::PointingHandCursor);
  // The parent's picture under the button shows through.
  QPixmap background(dialog.size());
  background.fill(Qt::yellow);
  link.GetTranspacyHelper().source = &background;
  // The offset is the button's place in the parent, so the part of the picture behind the button
  // is the part drawn.
  link.GetTranspacyHelper().x = link.x();
  link.GetTranspacyHelper().y = link.y();
  const QImage drawn = link.grab().toImage();
  // A corner pixel is used because the text is unlikely to cover it.
  EXPECT_EQ(drawn.pixelColor(drawn.width() - 1, 0), QColor(Qt::yellow));
  testing_support::SaveShot(&dialog, "url-link-button-hover");
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&link, &leave);
  EXPECT_FALSE(link.IsHovered());
}

}  // namespace
