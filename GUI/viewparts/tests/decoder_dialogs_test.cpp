// The decoder views' dialogs over a session of a real capture: the column dialogs on the view
// builder's columns, the go-to dialog and the colour-theme dialog on the builder's rules.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/stkeditor.h"
#include "guitoolkit/controlid.h"
#include "presenter/decviewbuilder.h"
#include "testing/captures.h"
#include "testing/decoder_view_host.h"
#include "testing/gui/qt_printers.h"
#include "testing/gui/scripted_prompter.h"
#include "testing/gui/shots.h"
#include "testing/gui/walk_driver.h"
#include "viewparts/colorbox.h"
#include "viewparts/gotomsgdlg.h"
#include "viewparts/mocolorthemecfgdlg.h"
#include "viewparts/moviewcolumncfgdlg.h"
#include "viewparts/mtviewcolumncfg.h"
#include "viewparts/resourcelib.h"
#include "viewparts/stkeditor.h"
#include "viewparts/viewnotify.h"
#include "viewparts/winmessages.h"

namespace {

using testing_support::DecoderViewHost;

/// The decoder view the colour dialog belongs to: records the codes it is sent.
class Parent : public QWidget, public CWnd {
 public:
  // QWidget comes first in the base list, so the widget is already built when CWnd is given a
  // pointer to it.
  Parent() : CWnd(this) {}
  std::vector<int32_t> codes;

 protected:
  // For WM_MT_VIEW_NOTIFY the lParam is a pointer to an SMtViewNotify. For other messages it may
  // hold anything, so the message is tested before the cast. Only the code is copied out, and
  // nothing here keeps the pointer after the call.
  LRESULT WindowProc(UINT msg, WPARAM, LPARAM lParam) override {
    if (msg == WM_MT_VIEW_NOTIFY) codes.push_back(reinterpret_cast<const SMtViewNotify*>(lParam)->code);
    return 0;
  }
};

// Loads the DNS capture into a fresh host for each test. The builder and both column lists are
// borrowed from that host, so a test must not use them after it. Without the captures the whole
// test is skipped, because a skip in SetUp keeps the test body from running.
struct DecoderDialogs : ::testing::Test {
  void SetUp() override {
    if (testing_support::CapturesDir().empty()) GTEST_SKIP() << "the shared captures are not there";
    EnableGuiResourceLib();
    host = std::make_unique<DecoderViewHost>(testing_support::CapturesDir() / "dns_udp.pcap");
    // Stops here when the capture did not load, before anything is asked of the builder.
    ASSERT_TRUE(host->Ok()) << host->Error();
    builder = host->GetDecViewBuilder();
    // Binds mo and mt to the builder's own lists instead of copying them. A column added later
    // through the builder therefore shows up in mo->back() and mo->size().
    builder->GetMtMoColumnInfoRef(mo, mt);
  }
  /// The id of the named protocol in the session's stack 0.
  uint32_t ProtocolId(const char* name) {
    // Ids are probed from 0 to 63, and an id without a protocol is passed over. When no name
    // matches, the recorded failure is the real signal: the 0 returned afterwards could also be a
    // genuine id.
    for (uint32_t id = 0; id < 64; ++id)
      if (CProtocol* p = host->stacks[0]->GetProtocolById(id);
          p != nullptr && std::string(p->GetProtocolName()) == name)
        return id;
    ADD_FAILURE() << name << " is not in the stack";
    return 0;
  }
  /// The IE id of the first node with that text under the named protocol, in a DNS frame's tree.
  int32_t IeId(const char* protocol, const char* text) {
    // The result is -1 when there is no DNS frame, when its tree cannot be built, when the
    // protocol is not in it or when no element has the text.
    const int64_t frame = host->FindFrame("DNS");
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* bytes = nullptr;
    if (frame < 0 || builder->GetMtMdViewInfo(uint64_t(frame), root, bytes) != 0) return -1;
    // Depth-first search that tests a node before its children, so the first match in display
    // order wins. It is a std::function because the lambda has to call itself by name. A negative
    // result from one child means not found there, and the search goes on with the next child.
    std::function<int32_t(const _SMtNodeInfo&)> find = [&](const _SMtNodeInfo& n) -> int32_t {
      if (n.kind == MT_NODE_ELEMENT && n.text != nullptr && std::string(n.text) == text) return n.ieId;
      for (int32_t i = 0; i < n.childCount; ++i)
        if (int32_t id = find(n.children[i]); id >= 0) return id;
      return -1;
    };
    // Protocol names are compared only with the direct children of the root. The first protocol
    // with the name decides the result, even if the text is not found below it.
    for (int32_t i = 0; i < root->childCount; ++i)
      if (std::string(root->children[i].text) == protocol) return find(root->children[i]);
    return -1;
  }
  static QString Cell(CQuickList* list, int row, int column) {
    return QString::fromStdString(list->GetItemData(row, column).m_text);
  }
  static bool Checked(CQuickList* list, int row) { return list->GetItemData(row, 0).m_checked; }
  // Hands the list a click that is already resolved to a row and to the check box, so the tests do
  // not depend on pixel positions or on the list being visible.
  static void ClickCheckBox(CQuickList* list, int row) {
    list->SendClick({row, 0, CQuickList::ON_CHECKBOX, false});
  }
  // Clicks a button by its control id. Qt ignores click() on a disabled button, so the enabled
  // check matters: without it a test that expects nothing to happen would pass although the
  // handler never ran. A failed assertion leaves only this helper, and the calling test goes on.
  template <class Button = QPushButton>
  static void Press(QWidget* dialog, UINT id) {
    auto* button = gui::FindControl<Button>(dialog, int(id));
    ASSERT_NE(button, nullptr) << id;
    ASSERT_TRUE(button->isEnabled()) << id;
    button->click();
  }

  std::unique_ptr<DecoderViewHost> host;
  CDecViewBuilder* builder = nullptr;
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
};

TEST_F(DecoderDialogs, OverviewColumnsKeepTheirFixedColumnsAndRemoveOnlyIeColumns) {
  _SMoColumn ie{};
  ie.type = MO_COLUMN_IE_VALUE;
  ie.protocolId = ProtocolId("IP");
  ie.ieId = uint32_t(IeId("IP", "source"));
  ie.enabled = 1;
  ASSERT_EQ(builder->AddMoColumn(ie), 0);
  builder->GetMoColumnName(mo->back());
  // Taken after the IE column was added, so it counts that column too. With the four fixed columns
  // it is 5, and the IE column is the last row, ieRow = 4.
  const size_t count = mo->size();

  CMoViewColumnCfgDlg dialog(host.get(), nullptr);
  ASSERT_TRUE(dialog.Create());
  CQuickList* list = dialog.GetList();
  ASSERT_EQ(list->GetItemCount(), int(count));
  const int ieRow = int(count) - 1;
  EXPECT_EQ(Cell(list, ieRow, 1), "IPv4Header.source");
  EXPECT_EQ(Cell(list, ieRow, 2), "IP");
  for (int row = 0; row < ieRow; ++row) EXPECT_EQ(Cell(list, row, 2), "") << row;
  EXPECT_EQ(Cell(list, 0, 1), QString(mo->front()->name));

  // The message number and time stamp stay on; nothing counts as a change.
  for (int row : {0, 1}) {
    ClickCheckBox(list, row);
    EXPECT_TRUE(Checked(list, row)) << row;
  }
  EXPECT_FALSE(dialog.IsModified());
  // Moves beyond the ends are refused.
  list->selectRow(0);
  Press(&dialog, IDC_MO_COLUMN_UP);
  list->selectRow(ieRow);
  Press(&dialog, IDC_MO_COLUMN_DOWN);
  EXPECT_FALSE(dialog.IsModified());

  // The state of the remove button follows the selected row, so each fixed row is selected in turn
  // before the button is looked at.
  auto* remove = gui::FindControl<QPushButton>(&dialog, IDC_MO_COLUMN_REMOVE);
  for (int row = 0; row < ieRow; ++row) {
    list->selectRow(row);
    EXPECT_FALSE(remove->isEnabled()) << row;
  }
  list->selectRow(ieRow);
  EXPECT_TRUE(remove->isEnabled());
  testing_support::SaveShot(&dialog, "mo-column-config");
  remove->click();
  EXPECT_EQ(list->GetItemCount(), int(count) - 1);
  // After the last row is gone the selection moves to the new last row, from 4 to 3, so there is
  // still a selected row for the buttons to act on.
  EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), ieRow - 1);
  std::vector<uint32_t> types;
  for (const _SMoColumn* c : dialog.GetColumnList()) types.push_back(c->type);
  EXPECT_EQ(types, (std::vector<uint32_t>{MO_COLUMN_FRAME_NO, MO_COLUMN_TIME_STAMP, MO_COLUMN_LAST_MESSAGE,
                                          MO_COLUMN_LAST_PROTOCOL}));
  EXPECT_TRUE(dialog.IsModified());
  // The builder keeps its columns until the caller applies the dialog's.
  EXPECT_EQ(mo->size(), count);
  dialog.EndDialog(IDCANCEL);
}

// Types each text into a newly created dialog and compares the row count with the shown columns
// alone or with shown and hidden ones together. The characters count from the first one typed: one
// wrong character in front keeps the hidden columns away even when the right code follows.
TEST_F(DecoderDialogs, TreeColumnsOpenTheirHiddenModeOnlyWithTheAccessCodeTypedFirst) {
  size_t offered = 0, hidden = 0;
  for (const _SMtColumn* c : *mt) (c->shown ? offered : hidden) += 1;
  // With no hidden columns both expected counts would be equal and the cases below would prove
  // nothing.
  ASSERT_GT(hidden, 0u);
  // A code left in the settings by an earlier run would replace the default one, so it is removed
  // before the first case and again after each case.
  QSettings("Halvorn", "Talvex").remove(kMtColumnAccessCodeKey);
  struct Case {
    const char* setting;  // nullptr: none
    const char* typed;
    size_t rows;
  };
  const Case cases[] = {
      {nullptr, "plumtak", offered + hidden},
      {nullptr, "plumtakplumtak", offered + hidden},  // each hidden column once
      {nullptr, "xplumtak", offered},                 // one wrong first character
      {"zebraqx", "plumtak", offered},
      {"zebraqx", "zebraqx", offered + hidden},
      {"Zebra", "plumtak", offered + hidden},  // not a valid code: the default
  };
  for (const Case& c : cases) {
    // Written before the dialog is constructed, so the value is in place whenever the dialog reads
    // it.
    if (c.setting) QSettings("Halvorn", "Talvex").setValue(kMtColumnAccessCodeKey, c.setting);
    CMtViewColumnCfg dialog(host.get(), nullptr);
    ASSERT_TRUE(dialog.Create());
    // Qt gives a widget the keyboard focus only while its window is the active one, so the window
    // is activated before the list's setFocus.
    QApplication::setActiveWindow(&dialog);
    CQuickList* list = dialog.GetList();
    ASSERT_EQ(list->GetItemCount(), int(offered));
    list->setFocus();
    QTest::keyClicks(list, c.typed);
    EXPECT_EQ(list->GetItemCount(), int(c.rows)) << c.typed;
    // Opening the hidden mode counts as a change by itself, while typing a wrong code leaves the
    // dialog unmodified.
    EXPECT_EQ(dialog.IsModified(), c.rows != offered) << c.typed;
    if (c.rows != offered) {
      // Hidden columns are appended at the end, and the dialog's entry is marked as shown.
      EXPECT_TRUE(dialog.GetColumnList().back()->shown);
      testing_support::SaveShot(&dialog, "mt-column-config-hidden-mode");
    }
    dialog.EndDialog(IDCANCEL);
    QSettings("Halvorn", "Talvex").remove(kMtColumnAccessCodeKey);
  }
}

// Row 0 is the tree column. It can be neither switched off nor moved, and no other column may take
// its place. The other rows can be moved and switched off freely.
TEST_F(DecoderDialogs, TreeColumnsKeepTheTreeColumnFirstAndOn) {
  CMtViewColumnCfg dialog(host.get(), nullptr);
  ASSERT_TRUE(dialog.Create());
  CQuickList* list = dialog.GetList();
  const int last = list->GetItemCount() - 1;
  ClickCheckBox(list, 0);
  EXPECT_TRUE(Checked(list, 0));
  // Row 0 has nothing above it, and row 1 would displace the tree column, so both moves up are
  // refused.
  for (int row : {0, 1}) {
    list->selectRow(row);
    Press(&dialog, IDC_MT_COLUMN_UP);
  }
  // Moving row 0 down would also displace the tree column, and the last row has nothing below it.
  for (int row : {0, last}) {
    list->selectRow(row);
    Press(&dialog, IDC_MT_COLUMN_DOWN);
  }
  EXPECT_FALSE(dialog.IsModified());
  EXPECT_EQ(Cell(list, 0, 1), "Message Tree");
  // Row 2 is the first one that may move up. It lands in row 1 and the selection goes with it, so
  // pressing the button again would act on the same column.
  list->selectRow(2);
  Press(&dialog, IDC_MT_COLUMN_UP);
  EXPECT_EQ(list->selectionModel()->selectedRows().front().row(), 1);
  EXPECT_TRUE(dialog.IsModified());
  ClickCheckBox(list, 1);
  EXPECT_FALSE(Checked(list, 1));
  testing_support::SaveShot(&dialog, "mt-column-config");
  dialog.EndDialog(IDCANCEL);
  EXPECT_TRUE((*mt)[1]->enabled);  // Cancel: the builder was not touched
}

// The range given to the dialog only appears in its label. Text that is not an integer brings up a
// message and keeps the dialog open, while any integer is accepted, such as 500 with a range of 0
// to 99.
TEST_F(DecoderDialogs, GoToTakesAnyIntegerAndRefusesOtherText) {
  QWidget frame;
  frame.resize(400, 300);
  testing_support::ScriptedPrompter prompter;
  testing_support::WalkDriver walk("goto-message", &frame);
  CGotoMsgDlg dialog(&frame);
  dialog.SetMsgNoInfo(0, 99);
  dialog.m_msgNo = 12;
  QString label, preset;
  bool stayedOpen = false;
  // Registered before DoModal runs, because DoModal does not return until the dialog is closed.
  // What the script sees is stored in locals and checked afterwards.
  walk.OnNextModal([&](QDialog* shown) {
    label = gui::FindControl<QLabel>(shown, IDC_GOTO_LABEL)->text();
    auto* edit = gui::FindControl<QLineEdit>(shown, IDC_GOTO_NUMBER);
    preset = edit->text();
    edit->setText("5x");
    gui::FindControl<QPushButton>(shown, IDOK)->click();
    // Read between the two clicks on OK: the refused text must leave the dialog open, otherwise
    // the second number could not be entered.
    stayedOpen = shown->isVisible();
    edit->setText("500");
    gui::FindControl<QPushButton>(shown, IDOK)->click();
  });
  int result = 0;
  walk.Step("ok", [&] { result = dialog.DoModal(); });
  EXPECT_EQ(result, IDOK);
  EXPECT_EQ(dialog.m_msgNo, 500);  // not checked against the range shown
  EXPECT_EQ(label, "Message number(0-99):\n");
  EXPECT_EQ(preset, "12");
  EXPECT_TRUE(stayedOpen);
  ASSERT_EQ(prompter.log().size(), 1);
  EXPECT_TRUE(prompter.log()[0].contains("\"Please enter an integer.\"")) << prompter.log()[0].toStdString();
}

// Adds the colour-theme dialog and a recording parent to the loaded session. The dialog edits its
// own list of rules, and the tests compare that list with the builder's before and after Apply.
struct ColorTheme : DecoderDialogs {
  void SetUp() override {
    DecoderDialogs::SetUp();
    // A skip or a failed assertion in the base SetUp returns only from that function. Without this
    // check the code below would go on with a host that may be null.
    if (IsSkipped() || HasFatalFailure()) return;
    parent.resize(200, 100);
    dialog = std::make_unique<CMOColorThremeCfgDlg>(host.get(), builder, &parent);
    ASSERT_TRUE(dialog->Create());
    dialog->resize(900, 520);
  }
  void Pick(const char* protocol) {
    ASSERT_TRUE(dialog->GetStkEditor()->SelectProtocol(ProtocolId(protocol)));
  }
  std::vector<std::string> BuilderRules() {
    std::vector<CMOColorCfg*>* rules = nullptr;
    // The list is fetched anew on each call and the names are copied, so a result stays valid
    // after Apply has replaced the builder's rules.
    builder->GetMOColorCfgList(rules);
    std::vector<std::string> names;
    for (const CMOColorCfg* r : *rules) names.push_back(r->protocolName);
    return names;
  }

  // Members are destroyed in reverse order: the dialog goes first, then the parent and the
  // prompter it may still use, and last the host in the base class.
  testing_support::ScriptedPrompter prompter;
  Parent parent;
  std::unique_ptr<CMOColorThremeCfgDlg> dialog;
};

TEST_F(ColorTheme, RulesGoToTheBuilderInStackOrderAndTheParentRepaints) {
  auto* source = gui::FindControl<QComboBox>(dialog.get(), IDC_THEME_SOURCE);
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->currentText(), "By Protocol");
  EXPECT_EQ(gui::FindControl<CColorBox>(dialog.get(), IDC_THEME_BK_COLOR)->GetColor(), 0xFFDCDCu);
  EXPECT_EQ(gui::FindControl<CColorBox>(dialog.get(), IDC_THEME_TEXT_COLOR)->GetColor(), 0x280A28u);
  EXPECT_FALSE(gui::FindControl<QPushButton>(dialog.get(), IDC_THEME_DELETE)->isEnabled());

  // Add without a protocol only brings up a message. The four presses of Add below thus give two
  // rules and two messages: the first press has no protocol and the last one repeats IP.
  Press(dialog.get(), IDC_THEME_ADD);  // nothing picked yet
  Pick("DNS");
  EXPECT_EQ(gui::FindControl<QLineEdit>(dialog.get(), IDC_THEME_PROTOCOL)->text(), "DNS");
  Press(dialog.get(), IDC_THEME_ADD);
  Pick("IP");
  Press(dialog.get(), IDC_THEME_ADD);
  Press(dialog.get(), IDC_THEME_ADD);  // a second rule of IP
  EXPECT_EQ(prompter.log(),
            (QStringList{
                QString("message \"%1\" \"Please select one protocol first!\" -> 1")
                    .arg(QApplication::applicationName()),
                QString("message \"%1\" \"The color config of the protocol already exists!\" -> 1")
                    .arg(QApplication::applicationName()),
            }));
  CQuickList* list = dialog->GetRuleList();
  ASSERT_EQ(list->GetItemCount(), 2);
  // Until Apply the rows stand in the order of adding, DNS before IP. The two colours are shown as
  // the background of columns 1 and 2.
  EXPECT_EQ(Cell(list, 0, 0), "By Protocol/DNS");
  EXPECT_EQ(list->GetItemData(0, 1).m_backColor, 0xFFDCDCu);
  EXPECT_EQ(list->GetItemData(0, 2).m_backColor, 0x280A28u);
  EXPECT_TRUE(BuilderRules().empty());  // only Apply writes
  testing_support::SaveShot(dialog.get(), "mo-color-theme");

  Press(dialog.get(), IDC_THEME_APPLY);
  // IP lies below DNS in the stack, so its rule comes first although it was added second. The
  // dialog's own list takes over the same order.
  EXPECT_EQ(BuilderRules(), (std::vector<std::string>{"IP", "DNS"}));
  EXPECT_EQ(parent.codes, (std::vector<int32_t>{MT_NOTIFY_REPAINT}));
  EXPECT_EQ(Cell(list, 0, 0), "By Protocol/IP");
  // Apply without changes does nothing.
  Press(dialog.get(), IDC_THEME_APPLY);
  EXPECT_EQ(parent.codes.size(), 1u);
  // Apply has already written everything, so OK closes the dialog without a second repaint notice.
  Press(dialog.get(), IDOK);
  EXPECT_EQ(parent.codes.size(), 1u);
  EXPECT_EQ(dialog->result(), IDOK);
}

TEST_F(ColorTheme, DeletingTheOnlyRuleAndApplyingLeavesTheBuilderWithoutRules) {
  Pick("UDP");
  Press(dialog.get(), IDC_THEME_ADD);
  Press(dialog.get(), IDOK);  // OK applies the change
  EXPECT_EQ(BuilderRules(), (std::vector<std::string>{"UDP"}));

  // A second dialog on the same builder starts from the rule the first one wrote, which shows that
  // the rules are read back from the builder.
  CMOColorThremeCfgDlg again(host.get(), builder, &parent);
  ASSERT_TRUE(again.Create());
  CQuickList* list = again.GetRuleList();
  ASSERT_EQ(list->GetItemCount(), 1);
  list->selectRow(0);
  Press(&again, IDC_THEME_DELETE);
  EXPECT_EQ(list->GetItemCount(), 0);
  EXPECT_FALSE(gui::FindControl<QPushButton>(&again, IDC_THEME_DELETE)->isEnabled());
  // Delete changes only the dialog's list. The builder keeps UDP until Apply.
  EXPECT_EQ(BuilderRules(), (std::vector<std::string>{"UDP"}));
  Press(&again, IDC_THEME_APPLY);
  EXPECT_TRUE(BuilderRules().empty());
  // Both dialogs have the same parent: one notice comes from OK in the first dialog, the other
  // from Apply in the second.
  EXPECT_EQ(parent.codes, (std::vector<int32_t>{MT_NOTIFY_REPAINT, MT_NOTIFY_REPAINT}));
}

}  // namespace
