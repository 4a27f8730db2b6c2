/*
 * Checks the caret history and the outside-change watch through their return values. The history
 * tests feed Record with lines and walk back and forth. The watch test passes made-up statuses to
 * Check in sequence, where an answer depends on the calls before it, and the last test reads a
 * real file from a temporary folder.
 */
#include "forgebench/carethistory.h"

#include <gtest/gtest.h>

#include <fstream>

#include "forgebench/filestatus.h"
#include "testing/temp_dir.h"

namespace {

// The temporary stream closes at the end of the statement, so the text is written out before
// StatFile looks.
void WriteText(const std::filesystem::path& path, const char* text) { std::ofstream(path) << text; }

TEST(CaretHistory, CloseCaretsAreNotRecordedWithoutASelection) {
  struct Case {
    const char* what;
    int line;
    bool selection;
    size_t entries;
  };
  const Case cases[] = {
      {"5 lines below", 25, false, 1},
      {"9 lines above", 11, false, 1},
      {"12 lines below", 32, false, 2},
      {"a selection close by", 21, true, 2},
  };
  for (const Case& c : cases) {
    CCaretHistory history;
    history.Record({0, 20}, false);
    history.Record({3, c.line}, c.selection);
    EXPECT_EQ(history.size(), c.entries) << c.what;
  }
}

TEST(CaretHistory, BackAndForwardWalkTheEntries) {
  CCaretHistory history;
  EXPECT_FALSE(history.Back());
  EXPECT_FALSE(history.Forward());
  history.Record({1, 0}, false);
  history.Record({2, 20}, false);
  history.Record({3, 40}, false);
  EXPECT_FALSE(history.Forward());  // at the newest
  EXPECT_EQ(history.Back(), (SCaretPos{2, 20}));
  EXPECT_EQ(history.Back(), (SCaretPos{1, 0}));
  EXPECT_EQ(history.Back(), (SCaretPos{1, 0}));  // not before the first
  EXPECT_EQ(history.Forward(), (SCaretPos{2, 20}));
  EXPECT_EQ(history.Forward(), (SCaretPos{3, 40}));
  EXPECT_FALSE(history.Forward());
}

TEST(CaretHistory, HoldsAtMost2000Entries) {
  CCaretHistory history;
  // Steps of 10 lines are each recorded, so 2500 calls push out the 500 oldest and leave 500 * 10
  // = 5000 as the first line.
  for (int i = 0; i < 2500; ++i) history.Record({0, i * 10}, false);
  EXPECT_EQ(history.size(), CCaretHistory::kMaxEntries);
  SCaretPos oldest{};
  while (auto pos = history.Back()) {
    // Back repeats the oldest entry instead of returning nothing, so the same position twice ends
    // the walk.
    if (*pos == oldest) break;
    oldest = *pos;
  }
  EXPECT_EQ(oldest.line, 500 * 10);
}

TEST(OutsideChangeWatch, AsksOnceAndNotAfterNo) {
  COutsideChangeWatch watch;
  SFileStatus first{1, 10, 5}, second{2, 10, 5}, third{3, 11, 5}, renamed{3, 11, 6};
  EXPECT_FALSE(watch.Check(std::nullopt));  // cannot be examined
  EXPECT_FALSE(watch.Check(first));         // nothing recorded: recorded now
  EXPECT_FALSE(watch.Check(first));
  EXPECT_TRUE(watch.Check(second));
  EXPECT_FALSE(watch.Check(second));  // asked once
  watch.SetDeclined(true);
  EXPECT_FALSE(watch.Check(third));
  watch.SetDeclined(false);  // the next build
  EXPECT_TRUE(watch.Check(third));
  EXPECT_TRUE(watch.Check(renamed));  // a new inode is a new file
}

TEST(OutsideChangeWatch, FileStatusSeesARewrite) {
  testing_support::TempDir dir;
  auto path = dir.path() / "a.qor";
  EXPECT_FALSE(StatFile(path));
  WriteText(path, "x");
  auto before = StatFile(path);
  ASSERT_TRUE(before);
  // The length goes from 1 to 2, so the statuses differ even if both writes get the same time.
  WriteText(path, "xy");
  auto after = StatFile(path);
  ASSERT_TRUE(after);
  EXPECT_NE(*before, *after);
}

}  // namespace
