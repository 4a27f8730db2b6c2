// The two-pane decode window over frames of the shared captures decoded through the installed
// stack: the relays between owner, tree pane and dump pane, the tree's rows and columns, and the
// tree pane's commands.

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "dissector/stkeditor.h"
#include "duopane/dectwoviewwnd.h"
#include "duopane/mdview.h"
#include "duopane/mtview.h"
#include "guitoolkit/colors.h"
#include "guitoolkit/controlid.h"
#include "stackcanvas/diagramentity.h"
#include "testing/captures.h"
#include "testing/decoder_view_host.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/gui/walk_driver.h"
#include "viewparts/mtviewcolumncfg.h"
#include "viewparts/mysplitterwndex.h"
#include "viewparts/stkeditor.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

using testing_support::DecoderViewHost;

/// The message-overview view as the two-pane window sees it: hands out the builder and records the
/// codes of what the tree pane asks.
class Overview : public QWidget, public CWnd {
 public:
  // QWidget is the first base and so is already constructed when CWnd receives this. A null
  // builder makes the view leave builder requests unanswered.
  explicit Overview(CDecViewBuilder* b) : CWnd(this), builder(b) {}
  CDecViewBuilder* builder;
  std::vector<int32_t> codes;
  std::vector<const _SMtNodeInfo*> nodes;

 protected:
  // Returns 0 whether or not it served the request, so the sender has to judge by *result, which
  // is written only when a builder was handed out. The code is recorded first, so refused requests
  // show up in codes too.
  LRESULT WindowProc(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg != WM_MT_VIEW_NOTIFY) return 0;
    auto* notify = reinterpret_cast<SMtViewNotify*>(lParam);
    codes.push_back(notify->code);
    nodes.push_back(notify->node);
    if (notify->code == MT_NOTIFY_GET_BUILDER && builder != nullptr) {
      notify->builder = builder;
      *notify->result = 0;
    }
    return 0;
  }
};

std::filesystem::path Capture(const char* name) { return testing_support::CapturesDir() / name; }

struct TwoView : ::testing::Test {
  /// Opens the window over capture; without giveBuilder the owner answers the builder request with
  /// failure.
  void Open(const char* capture, bool giveBuilder = true) {
    if (testing_support::CapturesDir().empty()) GTEST_SKIP() << "the shared captures are not there";
    host = std::make_unique<DecoderViewHost>(Capture(capture));
    ASSERT_TRUE(host->Ok()) << host->Error();
    owner = std::make_unique<Overview>(giveBuilder ? host->GetDecViewBuilder() : nullptr);
    window = std::make_unique<CDecTwoViewWnd>();
    // Owner and session are set before the initial update, because that update asks the owner for
    // the builder and then builds the tree's columns from it.
    window->SetOwner(owner.get());
    window->SetSession(host.get());
    window->resize(1000, 720);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    window->SendMessage(WM_TWO_VIEW_INITIAL_UPDATE_NOTIFY);
    testing_support::SettleEvents();
  }
  /// Selects frame n as the message-overview view does.
  void Select(uint64_t n) {
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* bytes = nullptr;
    ASSERT_EQ(host->GetDecViewBuilder()->GetMtMdViewInfo(n, root, bytes), 0);
    // The builder reuses its memory for the next message, so the bytes are copied for comparisons
    // made after a later decode.
    shownBytes.assign(bytes->bytes, bytes->bytes + bytes->length);
    messageNo = n;
    SMoListNotify notify;
    notify.code = MO_NOTIFY_SELECTED;
    notify.row = int32_t(n);
    notify.root = root;
    notify.bytes = bytes;
    // The record carries a pointer to the number, so it points at the fixture's member and not at
    // the parameter, which is gone once Select returns.
    notify.messageNo = &messageNo;
    EXPECT_EQ(window->SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify)), 0);
    testing_support::SettleEvents();
  }
  CTreeListCtrl& Tree() { return window->GetMTView()->GetTreeListCtrl(); }
  CPPDumpCtrl& Dump() { return window->GetMDView()->GetDumpCtrl(); }
  /// The first item, in tree order, with that text.
  CTreeListItem* Find(const char* text) { return Tree().FindItemByText(text); }
  std::vector<std::string> TopLevel() {
    std::vector<std::string> texts;
    for (int i = 0; i < Tree().topLevelItemCount(); ++i)
      texts.push_back(Tree().topLevelItem(i)->text(0).toStdString());
    return texts;
  }
  QStringList Headers() {
    QStringList titles;
    // Reads the titles by logical column index, so the result does not depend on the order in
    // which the header displays its sections.
    for (int c = 0; c < Tree().columnCount(); ++c) titles << Tree().headerItem()->text(c);
    return titles;
  }
  // The item data points into the pane's own copy of the tree, so it survives the builder's next
  // decode. The tests look items up again after another Select.
  const _SMtNodeInfo* NodeOf(CTreeListItem* item) {
    return reinterpret_cast<const _SMtNodeInfo*>(Tree().GetItemData(item));
  }
  /// Moves the selection to item as the user does.
  void UserSelects(CTreeListItem* item) {
    Tree().setCurrentItem(item);
    testing_support::SettleEvents();
  }

  // Members are destroyed in reverse order: the window goes first, while the owner and the host it
  // points to still exist. Keep this order.
  std::unique_ptr<DecoderViewHost> host;
  std::unique_ptr<Overview> owner;
  std::unique_ptr<CDecTwoViewWnd> window;
  std::vector<uint8_t> shownBytes;
  uint64_t messageNo = 0;
};

TEST_F(TwoView, ShowsTheTreeOverTheDumpOfADnsFrame) {
  Open("dns_udp.pcap");
  // The first update fetched the builder from the owner and built the default tree columns.
  EXPECT_EQ(owner->codes, (std::vector<int32_t>{MT_NOTIFY_GET_BUILDER}));
  EXPECT_EQ(window->GetMTView()->GetBuilder(), host->GetDecViewBuilder());
  EXPECT_EQ(Headers(), (QStringList{"Message Tree", "Value", "Comments", "Decimal Value", "Bin Value"}));

  const int64_t dns = host->FindFrame("DNS");
  // A negative result means no such frame and must be ruled out before the cast to unsigned.
  ASSERT_GE(dns, 0);
  Select(uint64_t(dns));
  EXPECT_EQ(window->GetSplitter()->GetPane(0, 0), window->GetMTView());
  EXPECT_EQ(window->GetSplitter()->GetPane(1, 0), window->GetMDView());
  EXPECT_LT(window->GetMTView()->geometry().bottom(), window->GetMDView()->geometry().top());
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Ethernet_802_3", "IP", "UDP", "DNS"}));
  EXPECT_EQ(window->GetMTView()->GetShownMessageNo(), uint64_t(dns));
  EXPECT_EQ(Dump().Model().ByteLength(), int(shownBytes.size()));
  EXPECT_TRUE(Tree().GetDecodeStatus() == 0);
  // Painting has to be enabled again once the tree is filled, or the new rows would not be drawn.
  EXPECT_TRUE(Tree().updatesEnabled());

  // Rows of a protocol and of a field value, as the node kinds colour them.
  CTreeListItem* ip = Tree().topLevelItem(1) ? static_cast<CTreeListItem*>(Tree().topLevelItem(1)) : nullptr;
  ASSERT_NE(ip, nullptr);
  EXPECT_EQ(ip->background(0).color(), gui::fromColorRef(mttree::kProtocolBackground));
  CTreeListItem* ttl = Find("ttl");
  ASSERT_NE(ttl, nullptr);
  EXPECT_EQ(ttl->background(0).color(), gui::fromColorRef(mttree::kFieldBackground));
  EXPECT_EQ(ttl->foreground(0).color(), gui::fromColorRef(0x000000));
  EXPECT_EQ(Tree().GetItemText(ttl, 1), std::string("64"));
  EXPECT_EQ(Tree().GetItemData(ttl), reinterpret_cast<uintptr_t>(NodeOf(ttl)));

  // The pane shows its own copy: the builder's next tree reuses the arena under it.
  const std::string value = Tree().GetItemText(ttl, 1);
  _SMtNodeInfo* other = nullptr;
  _SMdViewInfo* bytes = nullptr;
  // Decodes frame 0 straight from the builder without telling the window, so the builder's memory
  // changes while the pane still shows the DNS frame.
  ASSERT_EQ(host->GetDecViewBuilder()->GetMtMdViewInfo(0, other, bytes), 0);
  EXPECT_EQ(std::string(NodeOf(ttl)->columnTexts[1]), value);
  // The dump is compared with the bytes saved in Select, so it too must be independent of the
  // builder's current message.
  for (size_t i = 0; i < shownBytes.size(); ++i)
    ASSERT_EQ(Dump().ReadUnit(int(i), false, 1, 1), shownBytes[i]) << "byte " << i;

  // The question's name selected, its bytes marked in the dump.
  CTreeListItem* name = Find("name");
  ASSERT_NE(name, nullptr);
  UserSelects(name);
  Tree().scrollToItem(name);
  EXPECT_EQ(Dump().Model().SelectedFirstBit(), NodeOf(name)->beginBit);
  testing_support::SaveShot(window.get(), "two-pane-dns");
}

// Ends the test program when the scope it guards is still running after the limit, so that a hang
// fails the run instead of stalling it.
class Watchdog {
 public:
  explicit Watchdog(std::chrono::seconds limit)
      : m_thread([this, limit] {
          // The wait checks m_finished before it sleeps, so a guard that ends before this thread
          // gets going returns at once. Only a timeout with the flag still false goes on to end
          // the program.
          std::unique_lock lock(m_mutex);
          if (m_done.wait_for(lock, limit, [this] { return m_finished; })) return;
          std::fprintf(stderr, "watchdog: the test still runs after %llds\n", (long long)limit.count());
          // _Exit runs no destructors or exit handlers, which could block on the very thread that
          // hangs.
          std::_Exit(EXIT_FAILURE);
        }) {}
  ~Watchdog() {
    {
      // The flag is set under the mutex so that the wake-up can't fall between the thread's check
      // and its sleep. The inner scope releases the lock before the join; holding it there would
      // deadlock, since the thread needs it to return from the wait.
      std::lock_guard lock(m_mutex);
      m_finished = true;
    }
    m_done.notify_one();
    m_thread.join();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_finished = false;
  // Declared last because the thread starts in the constructor and uses the mutex, the condition
  // variable and the flag at once.
  std::thread m_thread;
};

TEST_F(TwoView, WithoutABuilderThePaneShowsTheMessageWithoutColumns) {
  // Created before Open so that opening the window is timed as well. It ends with the test body,
  // so the fixture's teardown is outside the limit.
  const Watchdog watchdog(std::chrono::seconds(30));
  Open("dns_udp.pcap", false);
  EXPECT_EQ(owner->codes, (std::vector<int32_t>{MT_NOTIFY_GET_BUILDER}));
  EXPECT_EQ(window->GetMTView()->GetBuilder(), nullptr);
  EXPECT_EQ(Tree().GetColumnCount(), 0);
  const int64_t dns = host->FindFrame("DNS");
  ASSERT_GE(dns, 0);
  Select(uint64_t(dns));
  // The rows and the title are there, though no column shows the rows; the dump shows the bytes.
  EXPECT_EQ(TopLevel(), (std::vector<std::string>{"Ethernet_802_3", "IP", "UDP", "DNS"}));
  CTreeListItem* ttl = Find("ttl");
  ASSERT_NE(ttl, nullptr);
  // With no columns built there is no value text to return, although the item itself exists.
  EXPECT_EQ(Tree().GetItemText(ttl, 1), std::string());
  const _SMtNodeInfo* root = window->GetMTView()->GetShownRoot();
  ASSERT_NE(root, nullptr);
  auto* title = Tree().findChild<QLabel*>();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->isVisible());
  EXPECT_GT(title->height(), 0);
  // The root's title may be null, which the label shows as empty text.
  EXPECT_EQ(title->text(), QString::fromUtf8(root->title != nullptr ? root->title : ""));
  EXPECT_EQ(window->GetMTView()->GetShownMessageNo(), uint64_t(dns));
  EXPECT_EQ(Dump().Model().ByteLength(), int(shownBytes.size()));
  EXPECT_TRUE(Tree().GetDecodeStatus() == 0);
}

TEST_F(TwoView, AFieldsSelectionMarksItsBitsInTheDump) {
  Open("dns_udp.pcap");
  Select(uint64_t(host->FindFrame("DNS")));
  // Both ends are checked for each field, so a selection rounded out to whole bytes would fail for
  // a field that does not fill its bytes.
  for (const char* field : {"ttl", "df", "destination_port"}) {
    CTreeListItem* item = Find(field);
    ASSERT_NE(item, nullptr) << field;
    UserSelects(item);
    EXPECT_EQ(Dump().Model().SelectedFirstBit(), NodeOf(item)->beginBit) << field;
    EXPECT_EQ(Dump().Model().SelectedLastBit(), NodeOf(item)->endBit) << field;
  }
  // A selection change without an item leaves the dump's selection alone.
  const int first = Dump().Model().SelectedFirstBit();
  // A null item stands for a selection change that names no row; the bits marked for the last
  // field must stay.
  Tree().Notify(WM_MT_TREE_LIST_NOTIFY, TLN_SELCHANGED, nullptr);
  EXPECT_EQ(Dump().Model().SelectedFirstBit(), first);
}

TEST_F(TwoView, ToggleHexViewTwiceRestoresTheDumpRow) {
  Open("dns_udp.pcap");
  EXPECT_TRUE(window->IsHexViewShown());
  window->ToggleHexView();
  EXPECT_FALSE(window->IsHexViewShown());
  // Hiding removes the dump's row from the splitter as well as hiding the pane, so the tree is the
  // one row left.
  EXPECT_EQ(window->GetSplitter()->GetRowCount(), 1);
  EXPECT_FALSE(window->GetMDView()->isVisible());
  // The tree-list's toggle key asks the same of the window.
  Tree().Notify(WM_MT_TREE_LIST_NOTIFY, TLN_VIEWTOGGLE, nullptr);
  EXPECT_TRUE(window->IsHexViewShown());
  EXPECT_EQ(window->GetSplitter()->GetRowCount(), 2);
  EXPECT_TRUE(window->GetMDView()->isVisible());
}

TEST_F(TwoView, ABoxPickedInTheStackDialogHighlightsItsProtocolUntilTheDialogIsGone) {
  Open("dns_udp.pcap");
  const uint64_t dns = uint64_t(host->FindFrame("DNS"));
  Select(dns);
  CMTView* view = window->GetMTView();
  // Qt::Tool makes the widget a window of its own while the view stays its parent.
  auto* dialog = new QWidget(view, Qt::Tool);  // stands in for the protocol-stack dialog
  view->SetProtocolStkDlg(dialog);
  StkHlpProtocolNode udp{};
  udp.protocolId = uint32_t(NodeOf(Find("UDP"))->protocolId);
  // The record carries the node's address as an integer. Both live on the stack, which is enough
  // because SendMessage returns only after the view has handled them.
  const _SDiagramEntityAttachData box{kStkEntityBox, reinterpret_cast<intptr_t>(&udp)};
  view->SendMessage(WM_EDITOR_ENTITY_SELECTED, 0, reinterpret_cast<LPARAM>(&box));
  EXPECT_EQ(view->GetHighlightedProtocol(), int(udp.protocolId));
  EXPECT_EQ(Find("UDP")->background(0).color(), gui::fromColorRef(mttree::kProtocolHighlight));
  // A field row takes the field highlight because it carries the protocol id of the layer it
  // belongs to, here the same id as the UDP row.
  EXPECT_EQ(Find("source_port")->background(0).color(), gui::fromColorRef(mttree::kFieldHighlight));
  EXPECT_EQ(Find("IP")->background(0).color(), gui::fromColorRef(mttree::kProtocolBackground));
  // While the dialog is there the highlight stays with the next message; then it goes.
  Select(dns);
  EXPECT_EQ(Find("UDP")->background(0).color(), gui::fromColorRef(mttree::kProtocolHighlight));
  // Nothing but the deletion itself tells the view that the dialog is gone. The highlight is reset
  // to -1 when the next message is selected.
  delete dialog;
  Select(dns);
  EXPECT_EQ(view->GetHighlightedProtocol(), -1);
  EXPECT_EQ(Find("UDP")->background(0).color(), gui::fromColorRef(mttree::kProtocolBackground));
}

TEST_F(TwoView, TheStackDialogFollowsTheTabUntilTheUserClosesIt) {
  Open("dns_udp.pcap");
  CMTView* view = window->GetMTView();
  EXPECT_EQ(window->SendMessage(WM_TAB_VIEW_SHOW, 1), 0);  // no dialog: nothing to do
  auto* dialog = new QWidget(view, Qt::Tool);
  view->SetProtocolStkDlg(dialog);
  // The first parameter is the tab's state: 1 shows the dialog with the tab, 0 hides it.
  window->SendMessage(WM_TAB_VIEW_SHOW, 1);
  EXPECT_TRUE(dialog->isVisible());
  window->SendMessage(WM_TAB_VIEW_SHOW, 0);
  EXPECT_FALSE(dialog->isVisible());
  // The widget still exists and is merely hidden, so it is this call that keeps the next tab
  // switch from bringing it back.
  view->OnProtocolStkDlgClosed();
  window->SendMessage(WM_TAB_VIEW_SHOW, 1);
  EXPECT_FALSE(dialog->isVisible());
}

TEST_F(TwoView, FocusOnEitherControlCounts) {
  Open("dns_udp.pcap");
  // A widget gets the keyboard focus only in the active window, so the window is activated before
  // the focus is set.
  QApplication::setActiveWindow(window.get());
  Tree().setFocus();
  EXPECT_TRUE(window->IsFocused());
  Dump().setFocus();
  EXPECT_TRUE(window->IsFocused());
  // The focus on the pane around the tree does not count, only that on the tree or dump control
  // inside.
  window->GetMTView()->setFocus();
  EXPECT_FALSE(window->IsFocused());
}

TEST_F(TwoView, ANewFrameSourceRebuildsTheColumns) {
  Open("dns_udp.pcap");
  Select(0);
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  // Hands out the builder's own column lists, so the changes below are made to the builder's
  // records. The tree takes them up when the source-changed code arrives.
  host->GetDecViewBuilder()->GetMtMoColumnInfoRef(mo, mt);
  for (_SMtColumn* c : *mt)
    if (c->type == MT_COLUMN_COMMENTS)
      c->enabled = 0;
    else if (c->type == MT_COLUMN_INTERNAL_NAME)
      c->shown = 1;
  SMoListNotify notify;
  notify.code = MO_NOTIFY_SOURCE_CHANGED;
  notify.source = host->GetTrcFileReader();
  notify.builder = host->GetDecViewBuilder();
  EXPECT_EQ(window->SendMessage(WM_MO_LIST_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify)), 0);
  // There are five columns again: Comments dropped out and Internal Name came in at its place in
  // the list, behind Bin Value.
  EXPECT_EQ(Headers(), (QStringList{"Message Tree", "Value", "Decimal Value", "Bin Value", "Internal Name"}));
  // The rows belonged to the old source, so the tree is emptied until a message is selected.
  EXPECT_EQ(Tree().topLevelItemCount(), 0);
  // The dump pane ignores the code.
  EXPECT_EQ(Dump().Model().ByteLength(), int(shownBytes.size()));
}

TEST_F(TwoView, WithoutAnOwnerTheResultStaysUnset) {
  Open("dns_udp.pcap");
  window->SetOwner(nullptr);
  // -1 marks the result as never written. The return value of 0 can't show this, since it is the
  // same with and without an owner.
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_REPAINT;
  notify.result = &result;
  EXPECT_EQ(window->SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify)), 0);
  EXPECT_EQ(result, -1);
  // With the owner set the record reaches it.
  window->SetOwner(owner.get());
  window->SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(owner->codes.back(), MT_NOTIFY_REPAINT);
}

TEST_F(TwoView, ALengthErrorShowsRedRowsAndTheTitlesStatus) {
  Open("ipv4_invalid_total_length.pcap");
  Select(0);
  EXPECT_NE(Tree().GetDecodeStatus(), 0);
  int red = 0, black = 0;
  // The iterator visits nested rows too, so fields deep in the tree are checked along with the
  // protocols.
  for (QTreeWidgetItemIterator it(&Tree()); *it; ++it) {
    auto* item = static_cast<CTreeListItem*>(*it);
    const QColor expected = gui::fromColorRef(NodeOf(item)->error ? 0x0000FF : 0x000000);
    EXPECT_EQ(item->foreground(0).color(), expected) << item->text(0).toStdString();
    (NodeOf(item)->error ? red : black) += 1;
  }
  // Both colours must occur; otherwise a tree with no error flags, or with nothing but errors,
  // would pass the loop above.
  EXPECT_GT(red, 0);
  EXPECT_GT(black, 0);
}

TEST_F(TwoView, ASwapOfShownColumnsMovesTheBuilderColumns) {
  Open("dns_udp.pcap");
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  host->GetDecViewBuilder()->GetMtMoColumnInfoRef(mo, mt);
  // Copies the pointers, not the columns, so the comparisons below show where each column record
  // went.
  const std::vector<_SMtColumn*> before = *mt;
  CMTView* view = window->GetMTView();
  // Five columns are shown; positions 5 and beyond name hidden ones.
  EXPECT_EQ(view->SendMessage(WM_MT_COLUMN_SWAP, 1, 5), -1);
  EXPECT_EQ(view->SendMessage(WM_MT_COLUMN_SWAP, 7, 0), -1);
  EXPECT_EQ(*mt, before);
  // The first three columns are all shown, so here a shown position equals the index in the
  // builder's list.
  EXPECT_EQ(view->SendMessage(WM_MT_COLUMN_SWAP, 1, 2), 0);
  EXPECT_EQ((*mt)[1], before[2]);
  EXPECT_EQ((*mt)[2], before[1]);
}

TEST_F(TwoView, TheContextMenuCopiesTheCellUnderTheClick) {
  Open("dns_udp.pcap");
  Select(uint64_t(host->FindFrame("DNS")));
  CTreeListItem* ttl = Find("ttl");
  ASSERT_NE(ttl, nullptr);
  // The cell must be scrolled into view to have a rectangle whose centre can serve as the click
  // point.
  Tree().scrollToItem(ttl);
  QRect cell;
  ASSERT_TRUE(Tree().GetItemRect(ttl, 1, &cell));
  testing_support::ScriptedPrompter prompter;
  QStringList shown;
  // Both answers are set up before the click, because the menu opens and is answered within the
  // notification. The list is captured by reference and read afterwards.
  prompter.OnMenuShown([&](QMenu* menu) { shown = testing_support::DescribeMenu(menu); });
  prompter.AnswerMenu(ID_MT_COPY_CELL);
  // Emptied first so that the text found later can only come from the copy command.
  QApplication::clipboard()->clear();
  const TreeListPoint at{cell.center().x(), cell.center().y()};
  Tree().Notify(WM_MT_TREE_LIST_NOTIFY, TLN_RCLICK, ttl, &at);
  EXPECT_EQ(QApplication::clipboard()->text(), "64");
  // The filter and stack items wait for their dialogs; the rest is there.
  EXPECT_EQ(shown,
            (QStringList{
                "32892 Prepare A New Filter For Field\tF6 [disabled]",
                "> Apply As Condition In  Existing Filters ", "32771 Add Field To Message Overview\tF5",
                "32880 Config Message Tree View Columns", "32774 Copy the Selected Sub-Item Text",
                "32818 Highlight the Messages With the Selected Protocol or Field Value in Message "
                "Overview",
                "32802 Show Protocol Stack [disabled]", "32897 Adjust Message Tree View Column Width\tF8"}));
}

TEST_F(TwoView, AHighlightRuleIsAddedOnceAndTheOverviewRepaints) {
  Open("dns_udp.pcap");
  Select(uint64_t(host->FindFrame("DNS")));
  testing_support::ScriptedPrompter prompter;
  CTreeListItem* ttl = Find("ttl");
  ASSERT_NE(ttl, nullptr);
  UserSelects(ttl);
  // The pointer refers to the builder's own list, so rules added by the commands show up without
  // fetching it again.
  std::vector<CMOColorCfg*>* rules = nullptr;
  host->GetDecViewBuilder()->GetMOColorCfgList(rules);
  window->GetMTView()->SendMessage(WM_COMMAND, ID_MT_HIGHLIGHT);
  ASSERT_EQ(rules->size(), 1u);
  EXPECT_EQ(rules->front()->ieId, uint32_t(NodeOf(ttl)->ieId));
  EXPECT_STREQ(rules->front()->targetValue, "64");
  EXPECT_EQ(rules->front()->backgroundColour, 0x00FFFFu);
  EXPECT_EQ(owner->codes.back(), MT_NOTIFY_REPAINT);
  // Adding a new rule asks nothing; only the repeated command below opens a message.
  EXPECT_TRUE(prompter.log().isEmpty());

  // The same node gives the same rule, so the list keeps its one entry and the user gets one
  // message instead.
  window->GetMTView()->SendMessage(WM_COMMAND, ID_MT_HIGHLIGHT);
  EXPECT_EQ(rules->size(), 1u);
  ASSERT_EQ(prompter.log().size(), 1);
  EXPECT_TRUE(prompter.log()[0].contains("\"The same message overview color theme config already set!\""))
      << prompter.log()[0].toStdString();
}

TEST_F(TwoView, TheTreesKeysGoAheadOfTheFramesShortcutsWhileItHasTheFocus) {
  Open("dns_udp.pcap");
  Select(uint64_t(host->FindFrame("DNS")));
  UserSelects(Find("ttl"));
  // The frame's own keys, as a main frame's accelerators would be.
  std::map<int, int> frameKeys;
  // Declared after frameKeys, which the handlers capture by reference, so the actions are
  // destroyed first. They also go before the fixture's window, their parent, and so are not
  // deleted twice.
  std::vector<std::unique_ptr<QAction>> actions;
  for (Qt::Key key : {Qt::Key_F5, Qt::Key_F6}) {
    actions.push_back(std::make_unique<QAction>(window.get()));
    actions.back()->setShortcut(key);
    window->addAction(actions.back().get());
    QObject::connect(actions.back().get(), &QAction::triggered, [&frameKeys, key] { ++frameKeys[key]; });
  }
  QApplication::setActiveWindow(window.get());
  Tree().setFocus();
  QTest::keyClick(&Tree(), Qt::Key_F5);
  EXPECT_EQ(owner->codes.back(), MT_NOTIFY_ADD_COLUMN);
  // The tree keeps F6 even though its menu item is disabled while no filter dialog is set, so
  // neither key may have reached the frame's actions.
  QTest::keyClick(&Tree(), Qt::Key_F6);
  EXPECT_TRUE(frameKeys.empty());
  // Elsewhere F6 is the frame's.
  Dump().setFocus();
  QTest::keyClick(&Dump(), Qt::Key_F6);
  EXPECT_EQ(frameKeys[Qt::Key_F6], 1);
}

TEST_F(TwoView, TheColumnDialogChangesTheTreesColumns) {
  Open("dns_udp.pcap");
  Select(uint64_t(host->FindFrame("DNS")));
  testing_support::WalkDriver walk("two-pane-columns", window.get());
  // The handler is registered before the command is sent, because the dialog runs its own event
  // loop and SendMessage does not return until it closes.
  walk.OnNextModal([](QDialog* dialog) {
    auto* config = static_cast<CMtViewColumnCfg*>(dialog);
    config->GetList()->setFocus();
    // Typing the access code into the focused list makes the internal columns available; they are
    // the last four titles expected below.
    QTest::keyClicks(config->GetList(), MtColumnCfgModel::kDefaultAccessCode);
    config->GetList()->SendClick({2, 0, CQuickList::ON_CHECKBOX, false});  // Comments off
    QTest::mouseClick(gui::FindControl<QPushButton>(dialog, IDOK), Qt::LeftButton);
  });
  walk.Step("configure", [&] { window->SendMessage(WM_COMMAND, ID_CONFIG_MT_COLUMN); });
  // A handler still pending would mean that the dialog never opened.
  EXPECT_EQ(walk.PendingModals(), 0u);
  EXPECT_EQ(Headers(), (QStringList{"Message Tree", "Value", "Decimal Value", "Bin Value", "Internal Name",
                                    "Internal ID", "Context ID", "Parent Context ID"}));
  // The message is shown again with the new columns.
  CTreeListItem* ttl = Find("ttl");
  ASSERT_NE(ttl, nullptr);
  // With Comments gone, Internal Name is column 4, after the tree, value, decimal and binary
  // columns.
  EXPECT_EQ(Tree().GetItemText(ttl, 4), std::string("IPv4Header.ttl"));
}

}  // namespace
