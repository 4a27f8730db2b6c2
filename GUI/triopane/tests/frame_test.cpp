// The decoder-view plug-in over a trace written from a shared capture: the factory loaded by path,
// the frame's layout and commands, the overview list's rows, columns and timer, and the find.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/winmessages.h"
#include "duopane/dectwoviewwnd.h"
#include "duopane/mttreemodel.h"
#include "duopane/mtview.h"
#include "guitoolkit/doctemplate.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "testing/captures.h"
#include "testing/decoder_view_host.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/gui/walk_driver.h"
#include "triopane/decviewframe.h"
#include "triopane/decviewfrmfactory.h"
#include "triopane/findreplacedlg.h"
#include "triopane/moview.h"
#include "triopane/overviewrules.h"
#include "viewparts/gotomsgdlg.h"
#include "viewparts/mysplitterwndex.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

using testing_support::DecoderViewHost;
using testing_support::SettleEvents;

// Matched as a part of the logged message, so text around it does not matter.
constexpr const char* kFinished = "JEX has finished searching the decoder view!";

/// The session trace with a row count the test sets, as a live session's trace grows.
class GrowingTrace final : public CTrcFileReaderInterface {
 public:
  // The wrapped trace is borrowed and must outlive this object. The total stays 0 until a test
  // sets it.
  explicit GrowingTrace(CTrcFileReaderInterface* trace) : m_trace(trace) {}
  uint64_t total = 0;
  int GetFirstFrame(_SFrame** f) override { return m_trace->GetFirstFrame(f); }
  int GetNextFrame(_SFrame** f) override { return m_trace->GetNextFrame(f); }
  int GetFrame(uint64_t n, _SFrame** f) override { return m_trace->GetFrame(n, f); }
  int GetLastFrame(_SFrame** f) override { return m_trace->GetLastFrame(f); }
  // Only the count is replaced. Frames still come from the wrapped trace, so total should not
  // exceed the number it really holds.
  uint64_t GetTotalFrameNumber() override { return total; }

 private:
  CTrcFileReaderInterface* m_trace;
};

/// The host whose result file "r1" is the trace itself and which records the files it closes.
class Host final : public DecoderViewHost {
 public:
  using DecoderViewHost::DecoderViewHost;
  std::vector<std::string> closed;
  CTrcFileReaderInterface* GetResFileReader(const char* name) override {
    // Reads trcReader at the time of the call, so a reader that a test has swapped in is returned
    // too. Other names yield null.
    return std::strcmp(name, "r1") == 0 ? trcReader : nullptr;
  }
  CDecViewBuilder* GetResFileViewBuilder(const char* name) override {
    return std::strcmp(name, "r1") == 0 ? GetDecViewBuilder() : nullptr;
  }
  int CloseResFile(const std::string& name) override {
    // Each call is kept, including repeats, so a test can tell one close from two.
    closed.push_back(name);
    return 0;
  }
};

/// Runs handler with the next modal dialog of type T once it is shown.
template <class T>
void WhenModal(std::function<void(T*)> handler) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, [timer, handler] {
    // Modal dialogs of another type are passed over and polling goes on, as it does for a dialog
    // that is not visible yet.
    if (auto* dialog = qobject_cast<T*>(QApplication::activeModalWidget());
        dialog != nullptr && dialog->isVisible()) {
      // The timer is stopped before the handler runs, as a handler that processes events could
      // otherwise be entered again. deleteLater() is used because the timer is still emitting its
      // signal here.
      timer->stop();
      timer->deleteLater();
      handler(dialog);
    }
  });
  timer->start();
}

/// Whether some node of the tree has text among its texts (contains, ignoring case).
bool TreeContains(const _SMtNodeInfo& node, const std::string& text) {
  // A null text counts as no match. An empty search text would match the first text that is not
  // null.
  const auto has = [&](const char* t) {
    if (t == nullptr) return false;
    std::string s(t), n(text);
    for (auto* x : {&s, &n})
      for (char& c : *x) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s.find(n) != std::string::npos;
  };
  if (has(node.text)) return true;
  for (int32_t i = 0; node.columnTexts != nullptr && i < node.columnCount; ++i)
    if (has(node.columnTexts[i])) return true;
  for (int32_t i = 0; node.children != nullptr && i < node.childCount; ++i)
    if (TreeContains(node.children[i], text)) return true;
  return false;
}

// Searches depth first and stops at the first marked node, so it tells that a mark exists but not
// where.
bool AnyMarked(const _SMtNodeInfo& node) {
  if (mttree::IsMarked(node)) return true;
  for (int32_t i = 0; node.children != nullptr && i < node.childCount; ++i)
    if (AnyMarked(node.children[i])) return true;
  return false;
}

struct Frame : ::testing::Test {
  void Open(const char* capture, _EJEX_RUN_MODE mode = RUN_MODE_OPEN) {
    if (testing_support::CapturesDir().empty()) GTEST_SKIP() << "the shared captures are not there";
    host = std::make_unique<Host>(testing_support::CapturesDir() / capture);
    ASSERT_TRUE(host->Ok()) << host->Error();
    // The run mode is set before the factory is called, so the frame is built with it.
    host->runMode = mode;
    parent = std::make_unique<QWidget>();
    parent->resize(1200, 800);
    CFrameWnd* made = CDecViewFrmFactory::Instance().CreateChildFrame(host.get(), nullptr);
    ASSERT_NE(made, nullptr);
    frame.reset(static_cast<CDecViewFrame*>(made));
    frame->resize(1200, 800);
    frame->show();
    // Row heights, splitter sizes and painted rows are checked against a real window, so the tests
    // wait until it is exposed and then let queued events run.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(frame.get()));
    SettleEvents();
  }
  void TearDown() override {
    // The frame goes first because its panes still call the host while they are destroyed, for
    // example to close a result file. The host lives on until the fixture itself is destroyed.
    frame.reset();
    parent.reset();
  }
  CMOView& Main() { return *frame->GetOverview(0); }
  CMOView& Split() { return *frame->GetOverview(1); }
  CMOViewListCtrl& List(int c = 0) { return frame->GetOverview(c)->GetListCtrl(); }
  void Command(UINT id) {
    // SendMessage returns after the command was handled; SettleEvents() then runs what the handler
    // left queued, so callers can check results at once.
    frame->SendMessage(WM_COMMAND, id);
    SettleEvents();
  }
  int Selected(int c = 0) { return List(c).GetFirstSelectedRow(); }
  uint64_t ShownMessage(int c = 0) { return frame->GetTwoView(c)->GetMTView()->GetShownMessageNo(); }
  QStringList Headers() {
    QStringList names;
    // Names are read in model order, not in the header's visual order, so a header that had merely
    // moved its sections would not change this list.
    for (int c = 0; c < List().model()->columnCount(); ++c)
      names << List().model()->headerData(c, Qt::Horizontal).toString();
    return names;
  }
  /// A text that only row `row`'s tree holds, from its value column; empty when none.
  std::string UniqueTextOf(uint64_t row) {
    std::vector<std::string> candidates;
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* bytes = nullptr;
    if (host->GetDecViewBuilder()->GetMtMdViewInfo(row, root, bytes) != 0) return {};
    std::function<void(const _SMtNodeInfo&)> collect = [&](const _SMtNodeInfo& n) {
      // Texts under six bytes are left out, as they are likely to turn up in other rows as well.
      for (int32_t i = 0; n.columnTexts != nullptr && i < n.columnCount; ++i)
        if (n.columnTexts[i] != nullptr && std::strlen(n.columnTexts[i]) >= 6)
          candidates.push_back(n.columnTexts[i]);
      for (int32_t i = 0; i < n.childCount; ++i) collect(n.children[i]);
    };
    collect(*root);
    // The candidates are copies, which matters because the loop below reuses root and bytes for
    // the trees of the other rows.
    for (const std::string& text : candidates) {
      bool unique = true;
      for (uint64_t n = 0; unique && n < host->FrameCount(); ++n) {
        if (n == row) continue;
        // TreeContains() matches parts of texts and ignores case, so a text that is merely
        // contained in a longer one elsewhere is rejected too. A row whose tree cannot be built
        // does not count against the text.
        if (host->GetDecViewBuilder()->GetMtMdViewInfo(n, root, bytes) == 0 && TreeContains(*root, text))
          unique = false;
      }
      if (unique) return text;
    }
    return {};
  }
  /// Types text into the find dialog and presses Find Next.
  void FindNext(const std::string& text) {
    // The dialog has to exist already, so a test sends WM_FIND_IN_VIEW with lParam 0 first.
    CFindReplaceDialog* dialog = Main().GetFindDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->findChild<QLineEdit*>()->setText(QString::fromStdString(text));
    dialog->OnFindNext();
    SettleEvents();
  }

  // Members are destroyed in reverse order, so the host, declared first, outlives the frame even
  // without TearDown().
  std::unique_ptr<Host> host;
  std::unique_ptr<QWidget> parent;
  std::unique_ptr<CDecViewFrame> frame;
};

TEST(Plugin, LoadsByPathAndNamesItsTabs) {
  // RTLD_NOW resolves the module's functions at load time, so a missing one fails here instead of
  // at a later call. RTLD_LOCAL keeps its symbols out of the global scope, so they are fetched
  // with dlsym().
  void* module = dlopen(TRIOPANE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(module, nullptr) << dlerror();
  auto make = reinterpret_cast<ChildFrmFactoryInterfaceFn>(dlsym(module, "ChildFrmFactoryInterface"));
  ASSERT_NE(make, nullptr);
  CChildFrmFactoryInterface* factory = make();
  ASSERT_NE(factory, nullptr);
  // Repeated calls hand out the same factory, which therefore must not be deleted by the caller.
  EXPECT_EQ(make(), factory);
  using TemplateFn = CDocTemplate* (*)();
  auto makeTemplate = reinterpret_cast<TemplateFn>(dlsym(module, "GetDecDocViewTemplate"));
  ASSERT_NE(makeTemplate, nullptr);
  // The template belongs to the caller, unlike the factory.
  std::unique_ptr<CDocTemplate> docTemplate(makeTemplate());
  EXPECT_NE(docTemplate, nullptr);
  EXPECT_STREQ(factory->GetModuleName(), "triopane.dll");
  testing_support::FakeSession session;
  EXPECT_EQ(factory->GetViewKind(&session), 1);
  EXPECT_EQ(factory->GetFrameCount(), 0);
  // An empty pending name gives the default title and asks for no new frame. A result file is
  // titled by the text after its last dot, here "dns". The name "../.." has nothing after its last
  // dot, so it gets the default title, yet still needs a new frame because it is not empty.
  const struct {
    const char* pending;
    const char* title;
    int needsNew;
  } cases[] = {
      {"", "Decoder View", 0}, {"/s/s1.session_res_0001.dns", "dns", 1}, {"../..", "Decoder View", 1}};
  for (const auto& c : cases) {
    session.pendingViewName = c.pending;
    EXPECT_STREQ(factory->GetTitle(&session), c.title) << c.pending;
    EXPECT_EQ(factory->NeedsNewFrame(&session), c.needsNew) << c.pending;
  }

  // The module makes a frame; for a call of an instance, and for a call's result file.
  session.pendingViewName.clear();
  // An item with an index of 0 or more is titled by name and index: "CTA" and 4 give "CTA_4".
  SDecViewItem call{"CTA", 4};
  session.currentItem = &call;
  std::unique_ptr<CFrameWnd> made(factory->CreateChildFrame(&session, nullptr));
  ASSERT_NE(made, nullptr);
  EXPECT_STREQ(factory->GetTitle(&session), "CTA_4");
  // With index -1 the name is a result file, and the title is taken from it: "Call_CTA_7" gives
  // "CTA_7".
  SDecViewItem file{"/s/s1.session_res_0002.Call_CTA_7", -1};
  session.currentItem = &file;
  std::unique_ptr<CFrameWnd> second(factory->CreateChildFrame(&session, nullptr));
  ASSERT_NE(second, nullptr);
  // The item is cleared before the title is asked for, so "CTA_7" can only come from what the
  // factory kept when it created the frame.
  session.currentItem = nullptr;
  EXPECT_STREQ(factory->GetTitle(&session), "CTA_7");
  // A frame made without an item names the tab from the pending view name again.
  std::unique_ptr<CFrameWnd> third(factory->CreateChildFrame(&session, nullptr));
  EXPECT_STREQ(factory->GetTitle(&session), "Decoder View");
}

TEST(Plugin, AFrameOpenedForACallFileKeepsItsItem) {
  testing_support::FakeSession session;
  // The same kind of item as in the module test, but here the frame's own fields are checked: the
  // index stays -1, the instance name is cut out of the file name, and the full name is kept.
  SDecViewItem file{"/s/s1.session_res_0002.Call_CTA_7", -1};
  session.currentItem = &file;
  std::unique_ptr<CFrameWnd> made(CDecViewFrmFactory::Instance().CreateChildFrame(&session, nullptr));
  auto* frame = static_cast<CDecViewFrame*>(made.get());
  ASSERT_NE(frame, nullptr);
  EXPECT_TRUE(frame->m_bOpenedForItem);
  EXPECT_EQ(frame->m_nItemIndex, -1);
  EXPECT_EQ(frame->m_strInstanceName, "CTA");
  EXPECT_EQ(frame->m_strItemName, file.name);
}

TEST_F(Frame, LayoutColumnsAndRows) {
  Open("dns_tcp.pcap");
  CMySplitterWndEx* splitter = frame->GetSplitter();
  EXPECT_EQ(splitter->GetColumnCount(), 1);
  EXPECT_EQ(splitter->GetRowCount(), 2);
  EXPECT_FALSE(frame->IsSplitShown());
  int current = 0, minimum = 0;
  splitter->GetRowInfo(0, current, minimum);
  // The upper row gets three eighths of the height less 5: a central widget 800 high gives 300 - 5
  // = 295. Two pixels of tolerance are allowed.
  EXPECT_NEAR(current, frame->centralWidget()->height() * 3 / 8 - 5, 2);
  // The height outside the central widget is added so that the widget itself gets 13 pixels. Then
  // 13 * 3 / 8 is 4, and less 5 it is -1, which must end up as a height of 0 and not a negative
  // one.
  frame->resize(1200, 13 + (frame->height() - frame->centralWidget()->height()));
  SettleEvents();
  splitter->GetRowInfo(0, current, minimum);
  EXPECT_LE(current, 1);  // 0, give or take the paint nudge

  EXPECT_EQ(List().GetItemCount(), int(host->FrameCount()));
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  host->GetDecViewBuilder()->GetMtMoColumnInfoRef(mo, mt);
  EXPECT_EQ(size_t(Headers().size()), triopane::EnabledColumns(*mo).size());
  // The first column shows the message number, counted from 0 like the rows.
  EXPECT_EQ(List().model()->data(List().model()->index(2, 0)).toString(), "2");
  EXPECT_EQ(List().font().weight(), QFont::Medium);

  // One build per painted row, however many cells and roles each row has.
  frame->resize(1200, 800);
  SettleEvents();
  // The counter runs on over the frame's life, so the difference across one repaint is taken.
  // repaint() paints before it returns, which makes the count complete on the next line.
  const uint64_t before = Main().RowBuilds();
  List().viewport()->repaint();
  const int first = List().rowAt(0);
  int last = List().rowAt(List().viewport()->height() - 1);
  // rowAt() gives -1 when the rows end above the bottom of the viewport; the last row of the list
  // is then the last one painted.
  if (last < 0) last = List().GetItemCount() - 1;
  // Both ends count: rows 0 to 9 make 10 builds. A build for each cell or role would give a
  // multiple of that.
  EXPECT_EQ(Main().RowBuilds() - before, uint64_t(last - first + 1));
  testing_support::SaveShot(frame.get(), "decoder-frame");
}

TEST_F(Frame, RowsOfFramesThatDidNotDecodeAreRed) {
  Open("ipv4_invalid_total_length.pcap");
  int red = 0;
  for (int row = 0; row < List().GetItemCount(); ++row) {
    const triopane::RowCopy* copy = Main().RowAt(row);
    ASSERT_NE(copy, nullptr);
    // The colour is asked from the model, which covers the path from the row copy through
    // ShownTextColour() to the view.
    const QColor text =
        List().model()->data(List().model()->index(row, 0), Qt::ForegroundRole).value<QColor>();
    if (copy->decodeResult != 0) {
      ++red;
      EXPECT_EQ(text, QColor(255, 0, 0)) << row;
    }
  }
  // Without a failed frame the loop would have checked no colour at all, so at least one is
  // required.
  EXPECT_GT(red, 0);
}

TEST_F(Frame, NavigationWrapsAndGoToActsOnTheMainPane) {
  Open("dns_tcp.pcap");
  const int last = List().GetItemCount() - 1;
  // The steps and the go-to below need rows 0, 1 and 2 and a last row different from them.
  ASSERT_GT(last, 2);
  // Each step starts from the row the one before it left. The first has no selection, where
  // Previous goes to the last row. Next on the last row wraps to 0, and Previous on row 0 wraps to
  // the last.
  const struct {
    UINT command;
    int row;
  } steps[] = {{ID_PREV_PACKET, last}, {ID_NEXT_PACKET, 0},  {ID_NEXT_PACKET, 1},   {ID_LAST_PACKET, last},
               {ID_NEXT_PACKET, 0},    {ID_FIRST_PACKET, 0}, {ID_PREV_PACKET, last}};
  for (const auto& step : steps) {
    Command(step.command);
    EXPECT_EQ(Selected(), step.row) << step.command;
    // The tree pane must follow the list, so both are checked after each command.
    EXPECT_EQ(ShownMessage(), uint64_t(step.row)) << step.command;
  }

  // The split view shown and closed again: its column's focus no longer counts.
  frame->ShowSplitView();
  SettleEvents();
  // Focus in the split list makes the split view the active one, which is the state that closing
  // it has to undo.
  List(1).setFocus();
  SettleEvents();
  EXPECT_EQ(frame->GetActiveOverview(), &Split());
  frame->CloseSplitView();
  SettleEvents();
  EXPECT_EQ(frame->GetActiveOverview(), &Main());
  // Armed before the command, because Command() does not return until the modal dialog is closed.
  WhenModal<CGotoMsgDlg>([](CGotoMsgDlg* dialog) {
    dialog->findChild<QLineEdit*>()->setText("2");
    // The call goes through QDialog, where accept() is public; being virtual, it still runs an
    // override in the dialog's own class.
    static_cast<QDialog*>(dialog)->accept();
  });
  Command(ID_GOTO_PACKET);
  EXPECT_EQ(Selected(), 2);
  EXPECT_EQ(Selected(1), -1);
  EXPECT_EQ(ShownMessage(), 2u);
}

TEST_F(Frame, HeaderDragSwapsTheBuilderColumns) {
  Open("dns_tcp.pcap");
  const QStringList before = Headers();
  // Two cells of the same row are kept from the columns to be swapped, to show that contents move
  // along with the headers.
  const QString cell0 = List().model()->data(List().model()->index(1, 0)).toString();
  const QString cell2 = List().model()->data(List().model()->index(1, 2)).toString();
  // moveSection() emits sectionMoved just as a drag by the user does, so OnSectionMoved() is run
  // with logical 0 and new position 2.
  List().horizontalHeader()->moveSection(0, 2);
  SettleEvents();
  QStringList swapped = before;
  swapped.swapItemsAt(0, 2);
  EXPECT_EQ(Headers(), swapped);
  EXPECT_EQ(List().horizontalHeader()->visualIndex(0), 0);  // the header did not reorder itself
  EXPECT_EQ(List().model()->data(List().model()->index(1, 0)).toString(), cell2);
  EXPECT_EQ(List().model()->data(List().model()->index(1, 2)).toString(), cell0);
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  host->GetDecViewBuilder()->GetMtMoColumnInfoRef(mo, mt);
  // The swap has to reach the builder's own column list, from which the rows are built, and not
  // just the names in the model.
  EXPECT_EQ(QString::fromUtf8((*mo)[0]->name), before[2]);
  // A target past the last column is refused with -1.
  EXPECT_EQ(Main().SwapColumns(0, 99), -1);
}

TEST_F(Frame, TimerFrozenGrowsStoppedStaysRunningFollows) {
  if (testing_support::CapturesDir().empty()) GTEST_SKIP();
  // The trace's row count is the test's from the start.
  host = std::make_unique<Host>(testing_support::CapturesDir() / "dns_tcp.pcap");
  ASSERT_TRUE(host->Ok());
  GrowingTrace trace(host->trcReader);
  trace.total = 5;
  // The reader is swapped before the frame is created, so the frame sees 5 rows from the start and
  // never the real count.
  host->trcReader = &trace;
  host->runMode = RUN_MODE_REALTIME;
  // The state is a set of flags. Three combinations follow: running and frozen, running alone, and
  // frozen without running.
  host->state = triopane::kStateRunning | triopane::kStateFrozen;
  frame.reset(
      static_cast<CDecViewFrame*>(CDecViewFrmFactory::Instance().CreateChildFrame(host.get(), nullptr)));
  ASSERT_NE(frame, nullptr);
  frame->resize(1200, 800);
  frame->show();
  SettleEvents();
  Main().SelectRow(2);
  SettleEvents();

  // Running and frozen: the list grows from 5 to 8 rows, but the selection stays on row 2.
  trace.total = 8;
  Main().OnRefreshTimer();
  EXPECT_EQ(List().GetItemCount(), 8);
  EXPECT_EQ(Selected(), 2);

  // Running alone: the selection follows the newest message, row 7 of 8, and the tree pane shows
  // it, although no row was added since the last tick.
  host->state = triopane::kStateRunning;
  Main().OnRefreshTimer();
  SettleEvents();
  EXPECT_EQ(Selected(), 7);
  EXPECT_EQ(ShownMessage(), 7u);

  // Without the running flag the tick does not take in the ninth row, so both count and selection
  // stay as they were.
  host->state = triopane::kStateFrozen;  // stopped
  trace.total = 9;
  Main().OnRefreshTimer();
  EXPECT_EQ(List().GetItemCount(), 8);
  EXPECT_EQ(Selected(), 7);
  // The frame reads through the local trace, which ends with this function. TearDown() would
  // release the frame too late.
  frame.reset();
}

TEST_F(Frame, ClosingTheSplitViewClosesItsResultFileOnce) {
  Open("dns_tcp.pcap");
  CMOView* split = frame->ShowSplitView();
  ASSERT_EQ(split, &Split());
  EXPECT_EQ(frame->ShowSplitView(), split);  // shown already
  EXPECT_EQ(frame->GetSplitter()->GetColumnCount(), 2);
  // The host maps "r1" to the trace itself, so the split list must show as many rows as the main
  // one.
  split->SwitchToResultFile("r1");
  EXPECT_EQ(List(1).GetItemCount(), int(host->FrameCount()));
  // The split view is closed by its menu command and then again by a direct call; the second must
  // not close the file a second time.
  frame->SendMessage(WM_COMMAND, ID_MO_CLOSE_SPLIT);
  frame->CloseSplitView();
  EXPECT_EQ(host->closed, (std::vector<std::string>{"r1"}));
  EXPECT_EQ(frame->GetSplitter()->GetColumnCount(), 1);
  EXPECT_FALSE(frame->IsSplitShown());
}

TEST_F(Frame, ContextMenuStatesAndFit) {
  Open("dns_tcp.pcap");
  testing_support::ScriptedPrompter prompter;
  QStringList items;
  // The entries are turned into text while the menu is shown, since the menu need not exist any
  // more when they are checked.
  prompter.OnMenuShown([&](QMenu* menu) { items = testing_support::DescribeMenu(menu); });
  // The answer is set before the menu opens, because ContextMenu() waits for the choice. It picks
  // the fit command, so the width of column 0 must differ afterwards.
  prompter.AnswerMenu(ID_MO_FIT_COLUMNS);
  const int before = List().columnWidth(0);
  Main().ContextMenu(List().mapToGlobal(QPoint(10, 10)));
  SettleEvents();
  // No split view is open, so the entry that closes it is listed but disabled.
  EXPECT_TRUE(items.contains("32814 Close the Sub Decoder View [disabled]"))
      << items.join("\n").toStdString();
  EXPECT_TRUE(items.contains("32793 Decoder View Filter Config... [disabled]"));
  EXPECT_TRUE(items.contains("32879 Config Message Overview Columns"));
  EXPECT_TRUE(items.contains("32827 Find String\tCtrl+F"));
  EXPECT_NE(List().columnWidth(0), before);
}

TEST_F(Frame, FindAHitThenWrapPromptsAnsweredNoAndYes) {
  Open("dns_tcp.pcap");
  ASSERT_GE(host->FrameCount(), 4u);
  // Row 3 leaves rows above it for the wrapped search further down, and the check before makes
  // sure that it exists.
  const uint64_t k = 3;
  const std::string text = UniqueTextOf(k);
  ASSERT_FALSE(text.empty());
  testing_support::ScriptedPrompter prompter;
  // The last argument selects the action: 0 opens the dialog, 1 repeats the search downwards and 2
  // upwards.
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 0);
  ASSERT_NE(Main().GetFindDialog(), nullptr);
  // The dialog follows the tab.
  Main().SendMessage(WM_TAB_VIEW_SHOW, 0);
  EXPECT_FALSE(Main().GetFindDialog()->isVisible());
  Main().SendMessage(WM_TAB_VIEW_SHOW, 1);
  EXPECT_TRUE(Main().GetFindDialog()->isVisible());
  // The text occurs in row 3 alone, so the first hit has to be that row, with its tree shown and a
  // node in it marked.
  FindNext(text);
  EXPECT_EQ(Selected(), int(k));
  EXPECT_EQ(ShownMessage(), k);
  ASSERT_NE(frame->GetTwoView(0)->GetMTView()->GetShownRoot(), nullptr);
  EXPECT_TRUE(AnyMarked(*frame->GetTwoView(0)->GetMTView()->GetShownRoot()));
  EXPECT_FALSE(Main().IsBusy());
  const auto tabShow = host->SessionWindow().messages();
  // The session window keeps the messages it received; the last one after the hit must be the tab
  // message with 1 and 2.
  ASSERT_FALSE(tabShow.empty());
  EXPECT_EQ(tabShow.back().msg, WM_TAB_VIEW_SHOW);
  EXPECT_EQ(tabShow.back().wParam, 1u);
  EXPECT_EQ(tabShow.back().lParam, 2);

  // F3: nothing after the hit; No ends the search.
  prompter.AnswerMessage(IDNO);
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 1);
  SettleEvents();
  ASSERT_EQ(prompter.log().size(), 2);
  EXPECT_TRUE(prompter.log()[0].contains("Already reached the end message of the view"));
  EXPECT_TRUE(prompter.log()[1].contains(kFinished));
  EXPECT_EQ(Selected(), int(k));

  // Yes searches from row 0 up to the start row: the hit again.
  prompter.AnswerMessage(IDYES);
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 1);
  SettleEvents();
  EXPECT_EQ(prompter.log().size(), 3);
  EXPECT_EQ(Selected(), int(k));

  // Upwards from row 0: the begin prompt; Yes searches from the end.
  Main().SelectRow(0);
  SettleEvents();
  prompter.AnswerMessage(IDYES);
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 2);
  SettleEvents();
  ASSERT_EQ(prompter.log().size(), 4);
  EXPECT_TRUE(prompter.log()[3].contains("Already reached the begin message of the view"));
  EXPECT_EQ(Selected(), int(k));
}

TEST_F(Frame, AHitInRowZeroCountsAsTheLastHit) {
  Open("dns_tcp.pcap");
  // Row 0 is the edge case: an index of 0 must not be taken for "no hit yet".
  const std::string text = UniqueTextOf(0);
  ASSERT_FALSE(text.empty());
  testing_support::ScriptedPrompter prompter;
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 0);
  FindNext(text);
  EXPECT_EQ(Selected(), 0);
  EXPECT_TRUE(prompter.log().isEmpty());
  // F3 continues after row 0, where nothing more is found.
  prompter.AnswerMessage(IDNO);
  // If the hit in row 0 were forgotten, the search would start at row 0 again and find it without
  // a prompt. The end prompt shows that it went on from row 1.
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 1);
  SettleEvents();
  ASSERT_EQ(prompter.log().size(), 2);
  EXPECT_TRUE(prompter.log()[0].contains("Already reached the end message"));
}

TEST_F(Frame, CancelKeepsTheSelectionAndJoins) {
  Open("dns_tcp.pcap");
  testing_support::ScriptedPrompter prompter;
  // Written by the GUI thread and read by the search thread, hence atomic. It is declared in the
  // test, so the search must have ended before the test returns.
  std::atomic<bool> release{false};
  // Holds the search at its first tree until released, so the progress dialog is sure to appear.
  // This works because the source is called off the GUI thread; otherwise the wait would block the
  // dialog as well.
  Main().SetFindTreeSource([&](uint64_t, _SMtNodeInfo*& root, _SMdViewInfo*&) {
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    root = nullptr;
    return -1;
  });
  Main().SelectRow(2);
  SettleEvents();
  WhenModal<CJexProgressDialog>([&](CJexProgressDialog* dialog) {
    // The cancel comes before the release. In the other order the search could run to its end
    // first, and the test would not see a cancelled one.
    static_cast<QDialog*>(dialog)->reject();
    release = true;
  });
  Main().SendMessage(WM_FIND_IN_VIEW, 0, 0);
  FindNext("anything");
  // A cancelled search leaves row 2 selected, is no longer busy, and shows the finished message
  // without asking to wrap.
  EXPECT_EQ(Selected(), 2);
  EXPECT_FALSE(Main().IsBusy());
  ASSERT_EQ(prompter.log().size(), 1);
  EXPECT_TRUE(prompter.log()[0].contains(kFinished));
}

TEST_F(Frame, EngineWalkOverviewTreeDump) {
  Open("dns_tcp.pcap");
  testing_support::WalkDriver walk("decoder-view", frame.get());
  // An empty action makes this step a picture of the frame as it was opened.
  walk.Step("overview", [] {});
  // This is QTableView's own selectRow(), not SelectRow(). The change therefore comes in through
  // selectionChanged() as a click would, and must still bring message 1 into the tree pane.
  walk.Step("select-row-1", [&] { List().selectRow(1); });
  EXPECT_EQ(ShownMessage(), 1u);
  EXPECT_GT(frame->GetTwoView(0)->GetMTView()->GetTreeListCtrl().topLevelItemCount(), 0);
  walk.Step("hide-dump-row", [&] { frame->ToggleLowerRow(); });
  EXPECT_FALSE(frame->IsLowerRowShown());
  walk.Step("show-dump-row", [&] { frame->ToggleLowerRow(); });
  // One shot for each of the four steps.
  EXPECT_EQ(walk.shots().size(), 4u);
}

}  // namespace

namespace {

/// The first field node (an IE) of a tree, NULL when none.
const _SMtNodeInfo* FirstField(const _SMtNodeInfo& node) {
  // An element whose ieId is 0 is not taken as a field. The node is tested before its children, so
  // the first match in display order wins.
  if (node.kind == MT_NODE_ELEMENT && node.ieId != 0) return &node;
  for (int32_t i = 0; node.children != nullptr && i < node.childCount; ++i)
    if (const _SMtNodeInfo* found = FirstField(node.children[i])) return found;
  return nullptr;
}

TEST_F(Frame, CloseMarksBothPanesToCloseTheirResultFiles) {
  Open("dns_tcp.pcap");
  // The main pane has no result file open, so "r1" is the one name expected in the list.
  frame->ShowSplitView()->SwitchToResultFile("r1");
  // Closing the frame does not destroy the panes yet; the file is closed when they go, at the
  // reset below.
  frame->close();
  EXPECT_TRUE(host->closed.empty());  // closed with the panes
  frame.reset();
  EXPECT_EQ(host->closed, (std::vector<std::string>{"r1"}));
}

TEST_F(Frame, TellsTheSessionViewWhenShown) {
  Open("dns_tcp.pcap");
  bool told = false;
  // The whole list is searched, since other messages may come before or after this one.
  for (const auto& m : host->SessionWindow().messages())
    if (m.msg == WM_TAB_VIEW_SHOW && m.wParam == 0 && m.lParam == 2) told = true;
  EXPECT_TRUE(told);
}

TEST_F(Frame, TreeColumnCommandOpensTheTreeColumnDialog) {
  Open("dns_tcp.pcap");
  bool opened = false;
  // Waits for a dialog of any type and then compares the class name, so a wrong dialog fails the
  // check instead of leaving the test waiting.
  WhenModal<QDialog>([&](QDialog* dialog) {
    opened = dialog->metaObject()->className() == QString("CMtViewColumnCfg");
    // The dialog must be ended here, or Command() would not return.
    dialog->reject();
  });
  Command(ID_MT_COLUMNS);
  EXPECT_TRUE(opened);
}

TEST_F(Frame, AFieldAddedFromTheTreeBecomesAColumnOnce) {
  Open("dns_tcp.pcap");
  testing_support::ScriptedPrompter prompter;
  // The selection fills the tree pane, and the field to add is taken from the tree shown there.
  Main().SelectRow(1);
  SettleEvents();
  const _SMtNodeInfo* root = frame->GetTwoView(0)->GetMTView()->GetShownRoot();
  ASSERT_NE(root, nullptr);
  const _SMtNodeInfo* field = FirstField(*root);
  ASSERT_NE(field, nullptr);
  const int columns = int(Headers().size());
  // Starts at -1 so that the 0 checked below must have been written by the view.
  int result = -1;
  SMtViewNotify notify;
  notify.code = MT_NOTIFY_ADD_COLUMN;
  notify.node = field;
  notify.result = &result;
  // The notification travels as a pointer in lParam. It may live on the stack because SendMessage
  // returns only after it was handled.
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  SettleEvents();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(int(Headers().size()), columns + 1);
  const triopane::RowCopy* row = Main().RowAt(1);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(int(row->cells.size()), columns + 1);  // the rows carry the new cell
  // The same field again: the column count stays, and one message tells the user why.
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(int(Headers().size()), columns + 1);
  ASSERT_EQ(prompter.log().size(), 1);
  EXPECT_TRUE(prompter.log()[0].contains("The same IE already exists!"));
}

TEST_F(Frame, F7FitsTheColumns) {
  Open("dns_tcp.pcap");
  // Three pixels is narrower than any fitted column, so fitting must widen column 0.
  for (int c = 0; c < List().model()->columnCount(); ++c) List().setColumnWidth(c, 3);
  // The key is sent to the list, as it would be when the list has the focus.
  QTest::keyClick(&List(), Qt::Key_F7);
  SettleEvents();
  EXPECT_GT(List().columnWidth(0), 3);
}

}  // namespace

namespace {

TEST_F(Frame, AnswersTheTreePaneAndRebuildsAfterAStackChange) {
  Open("dns_tcp.pcap");
  int result = -1, row = -1;
  SMtViewNotify notify;
  // One structure serves several requests: code picks the request, and the answer comes back in
  // builder or through the result and value pointers.
  notify.code = MT_NOTIFY_GET_BUILDER;
  notify.result = &result;
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(result, 0);
  EXPECT_EQ(notify.builder, host->GetDecViewBuilder());
  notify.code = MT_NOTIFY_SELECTED_ROW;
  notify.value = &row;
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(row, -1);  // nothing selected
  Main().SelectRow(4);
  SettleEvents();
  // Code and value are still set from the request before, so the same structure asks for the
  // selected row again.
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&notify));
  EXPECT_EQ(row, 4);

  // A replaced stack: the selected message is shown again, built anew.
  Main().SelectRow(5);
  SettleEvents();
  // The tree is emptied first, so the items counted at the end must come from the rebuild and
  // cannot be left over.
  frame->GetTwoView(0)->GetMTView()->GetTreeListCtrl().clear();
  Main().SendMessage(WM_REFRESH_VIEW);
  SettleEvents();
  EXPECT_EQ(ShownMessage(), 5u);
  EXPECT_GT(frame->GetTwoView(0)->GetMTView()->GetTreeListCtrl().topLevelItemCount(), 0);
}

TEST_F(Frame, SynchronisesTheMainPaneWithTheSplitPane) {
  Open("dns_tcp.pcap");
  CMOView* split = frame->ShowSplitView();
  // Both panes now show the same trace, so message 6 of the split pane has its counterpart in row
  // 6 of the main pane.
  split->SwitchToResultFile("r1");
  SettleEvents();
  split->SelectRow(6);
  SettleEvents();
  testing_support::ScriptedPrompter prompter;
  prompter.AnswerMenu(ID_MO_SYNC_SPLIT);
  // The menu is opened on the split view, but the selection checked afterwards is that of the main
  // pane.
  split->ContextMenu(split->GetListCtrl().mapToGlobal(QPoint(5, 5)));
  SettleEvents();
  EXPECT_EQ(Selected(0), 6);
}

}  // namespace

namespace {

TEST_F(Frame, UnhighlightDeletesTheSelectedRowsRule) {
  Open("dns_tcp.pcap");
  Main().SelectRow(2);
  SettleEvents();
  const _SMtNodeInfo* root = frame->GetTwoView(0)->GetMTView()->GetShownRoot();
  ASSERT_NE(root, nullptr);
  ASSERT_GT(root->childCount, 0);
  CDecViewBuilder* builder = host->GetDecViewBuilder();
  // The builder creates the rule and keeps it in its own list, so the test does not free it.
  CMOColorCfg* rule = builder->CreateMOColorCfg();
  rule->sourceType = MO_COLOR_SOURCE_STACK;
  rule->stackId = 0;
  // The rule is tied to the protocol of the first node under the root of message 2, so that row is
  // certain to match.
  rule->protocolId = uint32_t(root->children[0].protocolId);
  rule->protocolName = root->children[0].text;
  rule->ieId = MO_NO_ID;
  // The colour is stored as blue, green, red from the high byte down: 0x00FFFF has blue 0, green
  // 255 and red 255, which the model returns as QColor(255, 255, 0).
  rule->backgroundColour = 0x00FFFF;
  SMtViewNotify repaint;  // the colour dialog applied the rule
  repaint.code = MT_NOTIFY_REPAINT;
  // The rows are matched against the rules again on this request; the next line reads the result
  // from the row copy.
  Main().SendMessage(WM_MT_VIEW_NOTIFY, 0, reinterpret_cast<LPARAM>(&repaint));
  ASSERT_EQ(Main().RowAt(2)->rule, rule);
  EXPECT_EQ(List().model()->data(List().model()->index(2, 0), Qt::BackgroundRole).value<QColor>(),
            QColor(255, 255, 0));
  testing_support::ScriptedPrompter prompter;
  prompter.AnswerMenu(ID_MO_UNHIGHLIGHT);
  // The command acts on the selected row, still row 2, and deletes the rule that row carries.
  // After this the rule pointer must not be followed, so the list and the row are checked instead.
  Main().ContextMenu(List().mapToGlobal(QPoint(5, 5)));
  SettleEvents();
  std::vector<CMOColorCfg*>* rules = nullptr;
  builder->GetMOColorCfgList(rules);
  EXPECT_TRUE(rules->empty());
  EXPECT_EQ(Main().RowAt(2)->rule, nullptr);
}

}  // namespace
