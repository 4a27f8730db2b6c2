// The decoder view's rules without widgets: tab titles, navigation, the frame's row height, the
// column swap, the active pane and the refresh timer.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "presenter/viewcolumns.h"
#include "triopane/overviewrules.h"
#include "triopane/titlerules.h"

namespace {

using namespace triopane;

// Pins down rules that work on plain values, so neither a widget nor a trace is needed. Tables
// cover the tab titles and the wrap of the navigation, and single checks cover pixel sizes, the
// column swap, the choice of pane and the refresh decision. The tests share no state. Edge inputs
// such as a count of 0 or an index past the end have a defined answer.
TEST(TabTitle, FromThePendingViewName) {
  const struct {
    const char* name;
    const char* title;
  } cases[] = {
      {"", "Decoder View"},
      {"/s/s1.session_res_0001.tcp_dns", "tcp_dns"},
      {"/s/s1.session_res_0002.a_b_c_d...", "a_b_c_d..."},
      {"x..y", "Decoder View"},  // only a pair
      {"../x/..", "Decoder View"},
      {"name.", "Decoder View"},
      {".hidden", "Decoder View"},  // the first character is not looked at
      {"a.b", "b"},
  };
  for (const auto& c : cases) EXPECT_EQ(TitleFromPendingName(c.name), c.title) << c.name;
}

TEST(TabTitle, FromACallOrItsResultFile) {
  EXPECT_EQ(TitleFromCall("CTA", 4), "CTA_4");
  const CallFileTitle call = TitleFromCallFile("/s/s1.session_res_0003.Call_CTA_7");
  EXPECT_EQ(call.title, "CTA_7");
  EXPECT_EQ(call.instance, "CTA");
  // The folder contains "Call" as well, so taking its first occurrence would give a wrong title.
  const CallFileTitle inFolder = TitleFromCallFile("/home/Callum/s1.session_res_0004.Call_CTB_12");
  EXPECT_EQ(inFolder.title, "CTB_12");
  EXPECT_EQ(inFolder.instance, "CTB");
  EXPECT_EQ(TitleFromCallFile("/Calls/plain").title, "/Calls/plain");
  const CallFileTitle noCall = TitleFromCallFile("/s/plain");
  EXPECT_EQ(noCall.title, "/s/plain");
  EXPECT_EQ(noCall.instance, "");
  // Without a number after the name, title and instance are the same.
  const CallFileTitle noSeparator = TitleFromCallFile("x.Call_CTA");
  EXPECT_EQ(noSeparator.title, "CTA");
  EXPECT_EQ(noSeparator.instance, "CTA");
  EXPECT_EQ(TitleFromCallFile("x.Call").title, "");
}

TEST(TabTitle, LongNamesFitTheBufferWithoutSplittingACharacter) {
  // One byte of the buffer is kept for the terminator: 260 leaves 259.
  EXPECT_EQ(FitBuffer(std::string(300, 'a'), 260).size(), 259u);
  EXPECT_EQ(FitBuffer("ab\xC3\xA9", 4), "ab");  // é would be cut in half
  EXPECT_EQ(FitBuffer("abc", 0), "");
}

TEST(Navigation, WrapsAtBothEnds) {
  // An empty list gives -1, and with a single row both Previous and Next stay on it.
  const struct {
    Nav nav;
    int current, count, target;
  } cases[] = {
      {Nav::First, 5, 10, 0},    {Nav::Last, 0, 10, 9},    {Nav::Previous, 0, 10, 9},
      {Nav::Previous, 5, 10, 4}, {Nav::Next, 9, 10, 0},    {Nav::Next, 3, 10, 4},
      {Nav::Next, 0, 0, -1},     {Nav::Previous, 0, 1, 0}, {Nav::Next, 0, 1, 0},
  };
  for (const auto& c : cases)
    EXPECT_EQ(NavigationTarget(c.nav, c.current, c.count), c.target) << int(c.nav) << " " << c.current;
}

TEST(FrameLayout, OverviewRowIsThreeEighthsMinusFive) {
  // Three eighths of 13 is 4 in whole pixels, and 4 - 5 is clipped to 0. For 16 it is 6 - 5 = 1,
  // for 800 it is 300 - 5 = 295.
  for (int h : {0, 1, 13}) EXPECT_EQ(OverviewRowHeight(h), 0) << h;
  EXPECT_EQ(OverviewRowHeight(16), 1);
  EXPECT_EQ(OverviewRowHeight(800), 295);
  EXPECT_EQ(ColumnWidth(10, 8), 120);
  EXPECT_EQ(ColumnWidth(3, 7), 31);
}

TEST(ColumnSwap, CountsOnlyEnabledColumns) {
  std::vector<_SMoColumn> columns(4);
  const char* names[] = {"No", "Hidden", "Time", "Last"};
  for (size_t i = 0; i < columns.size(); ++i) {
    std::strcpy(columns[i].name, names[i]);
    columns[i].enabled = i != 1;
  }
  std::vector<_SMoColumn*> list;
  for (auto& c : columns) list.push_back(&c);
  // The enabled columns are No, Time and Last, so index 2 means list[3]. Hidden keeps its place in
  // the list.
  EXPECT_EQ(SwapEnabledColumns(list, 0, 2), 0);
  EXPECT_STREQ(list[0]->name, "Last");
  EXPECT_STREQ(list[1]->name, "Hidden");
  EXPECT_STREQ(list[3]->name, "No");
  // Only three columns are enabled, so index 3 is out of range. A refused swap must leave the list
  // as it was.
  EXPECT_EQ(SwapEnabledColumns(list, 0, 3), -1);
  EXPECT_EQ(SwapEnabledColumns(list, -1, 0), -1);
  EXPECT_STREQ(list[0]->name, "Last");
}

TEST(ActivePane, FollowsTheFocusedVisibleColumn) {
  const PaneFocus shown{true, false}, focused{true, true}, hiddenList{false, true};
  EXPECT_EQ(ActivePane(shown, shown, true), 0);
  EXPECT_EQ(ActivePane(focused, shown, true), 0);
  EXPECT_EQ(ActivePane(shown, focused, true), 1);
  EXPECT_EQ(ActivePane(shown, focused, false), 0);  // the focus in the hidden split column
  // The focus is in a list that is not shown, which gives no pane at all instead of falling back
  // to pane 0.
  EXPECT_EQ(ActivePane(shown, hiddenList, true), -1);
  EXPECT_EQ(ActivePane(PaneFocus{false, false}, shown, false), -1);
}

TEST(RefreshTimer, FrozenGrowsStoppedStays) {
  EXPECT_EQ(RefreshAction(false, false, false, kStateRunning), Refresh::Follow);
  EXPECT_EQ(RefreshAction(false, false, false, kStateRunning | kStateFrozen), Refresh::Grow);
  // Frozen counts only together with running. Each of the three flags before the state is enough
  // to suppress the refresh, as the next checks show.
  EXPECT_EQ(RefreshAction(false, false, false, kStateFrozen), Refresh::None);
  EXPECT_EQ(RefreshAction(true, false, false, kStateRunning), Refresh::None);
  EXPECT_EQ(RefreshAction(false, true, false, kStateRunning), Refresh::None);
  EXPECT_EQ(RefreshAction(false, false, true, kStateRunning), Refresh::None);
  // Only the low 32 bits hold the count; the bit above them must not leak in.
  EXPECT_EQ(RowCount(uint64_t(1) << 32 | 7), 7);
}

}  // namespace
