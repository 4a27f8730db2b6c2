// The overview's find without widgets: the rows of each pass, the match of a tree and the search
// thread (a hit, a hit in row 0, the progress, a cancel while a row blocks).

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "triopane/findsearch.h"

namespace {

using namespace triopane::find;

// Checks the find logic with plain structs in place of a trace, from the row range of a pass,
// through the matching of one tree, to the thread that joins the two. FakeRows plays the row
// builder: the worker calls it for a row, gets a Tree and a byte dump back, and stops at the first
// tree that matches. The threaded tests read a worker's results only after Join, and they declare
// the rows and atomics before the worker so that these are destroyed after it.
TEST(FindRange, EachPassCoversItsEnd) {
  constexpr int64_t last = 99;
  // In both directions wrapped = true gives start to last and false gives 0 to start. A last hit
  // takes its own row out, or the next search would find it again: down from 40 begins at 41, up
  // from 40 ends at 39.
  const struct {
    bool down, wrapped;
    int64_t start;
    std::optional<int64_t> selected, lastHit;
    Range range;
  } cases[] = {
      {true, true, 99, std::nullopt, std::nullopt, {0, 99}},  // first pass down, nothing selected
      {true, true, 40, 40, std::nullopt, {40, 99}},
      {true, true, 40, 40, 40, {41, 99}},                       // after a hit: past it
      {true, true, 0, 0, 0, {1, 99}},                           // a hit in row 0 counts
      {true, false, 40, 0, std::nullopt, {0, 40}},              // the second pass after Yes
      {true, true, 99, 99, 99, {100, 99}},                      // past the last row: empty
      {false, false, 99, std::nullopt, std::nullopt, {0, 99}},  // up without selection: the last row
      {false, false, 40, 40, std::nullopt, {0, 40}},
      {false, false, 40, 40, 40, {0, 39}},
      {false, true, 40, 99, std::nullopt, {40, 99}},  // the second pass up after Yes
      {false, false, 0, 0, 0, {0, -1}},               // above row 0: empty
  };
  for (const auto& c : cases) {
    const Range range = SearchRange(c.down, c.wrapped, c.start, last, c.selected, c.lastHit);
    EXPECT_EQ(range, c.range) << c.down << c.wrapped << " start " << c.start;
  }
  EXPECT_TRUE(SearchRange(true, true, -1, -1, std::nullopt, std::nullopt).empty());
}

TEST(FindMatch, CaseAndWholeWord) {
  const struct {
    const char* text;
    const char* find;
    bool matchCase, wholeWord, matches;
  } cases[] = {
      {"Source Port", "source port", false, true, true},
      {"Source Port", "source port", true, true, false},
      {"Source Port", "Source Port", true, true, true},
      {"Source Port", "port", false, false, true},
      {"Source Port", "port", true, false, false},
      {"Source Port", "Port", true, false, true},
      {"Source Port", "Sourc", false, true, false},
      {"anything", "", false, false, true},
      {"anything", "", true, false, true},
      {"anything", "", false, true, false},
  };
  for (const auto& c : cases) {
    // The fourth option is the search direction, which plays no part in these cases.
    Options options{c.find, c.matchCase, c.wholeWord, true};
    EXPECT_EQ(TextMatches(c.text, options), c.matches) << c.text << " / " << c.find;
  }
  EXPECT_FALSE(TextMatches(nullptr, Options{}));
}

// A tree: root > ip (column "4") > ttl (column "64"), udp.
struct Tree {
  Tree() { Reset(); }
  // The nodes point into the tree's own arrays, so a copied Tree would still refer to the children
  // of its source.
  Tree(const Tree&) = delete;
  void Reset() {
    // Clearing each node also clears reserved, the field that holds the match marks.
    for (auto* n : {&root, &ip, &ttl, &udp}) std::memset(n, 0, sizeof *n);
    root.text = const_cast<char*>("frame");
    ip.text = const_cast<char*>("IP");
    ttl.text = const_cast<char*>("ttl");
    udp.text = const_cast<char*>("UDP");
    ttl.columnCount = 2;
    ttl.columnTexts = ttlColumns;
    // Nodes are copied by value from here on, so ttl must be complete before this line. The tests
    // therefore look at ipKids and children, not at the members ip, ttl and udp.
    ipKids[0] = ttl;
    root.childCount = 2;
    children[0] = ip;
    children[0].childCount = 1;
    children[0].children = ipKids;
    children[1] = udp;
    root.children = children;
  }
  _SMtNodeInfo root, ip, ttl, udp;
  _SMtNodeInfo children[2], ipKids[1];
  char* ttlColumns[2] = {nullptr, const_cast<char*>("64")};
};

TEST(FindMatch, MarksEveryMatchingNode) {
  Tree tree;
  // The text "64" occurs only in the second column of ttl, after a null column text. The mark goes
  // to that node and not to its parent.
  EXPECT_TRUE(MarkMatches(tree.root, Options{"64", false, false, true}));
  EXPECT_EQ(tree.ipKids[0].reserved, 1);
  EXPECT_EQ(tree.children[0].reserved, 0);
  Tree all;
  EXPECT_TRUE(MarkMatches(all.root, Options{"p", false, false, true}));  // IP and UDP
  EXPECT_EQ(all.children[0].reserved, 1);
  EXPECT_EQ(all.children[1].reserved, 1);
  EXPECT_EQ(all.ipKids[0].reserved, 0);
  Tree none;
  EXPECT_FALSE(MarkMatches(none.root, Options{"tcp", false, false, true}));
}

// Rows whose tree is the Tree above when the row is in hits, else one without the text.
struct FakeRows {
  // With the node renamed and its column count 0, a search for "ttl" can match only the rows in
  // hits.
  FakeRows() {
    other.ipKids[0].text = const_cast<char*>("hop");
    other.ipKids[0].columnCount = 0;
  }
  std::vector<uint64_t> hits;
  std::vector<uint64_t> built;
  Tree tree, other;
  unsigned char bytes[3] = {1, 2, 3};
  // Points at the bytes of this object, which must outlive each use of the dump.
  _SMdViewInfo dump{3, bytes};
  // Returns 0 for a row that was built, as the worker expects; a negative result means the row
  // failed.
  int operator()(uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& out) {
    built.push_back(row);
    const bool hit = std::find(hits.begin(), hits.end(), row) != hits.end();
    // All hit rows share one tree, so marks left by an earlier match are removed first.
    if (hit) tree.Reset();
    root = hit ? &tree.root : &other.root;
    out = &dump;
    return 0;
  }
};

TEST(FindWorker, StopsAtTheFirstHitAndCopiesItsBytes) {
  for (const bool down : {true, false}) {
    FakeRows rows;
    rows.hits = {0, 7, 12};
    std::atomic<int> percent{0};
    Worker worker;
    // FakeRows cannot be copied because Tree cannot, hence the reference wrapper. Down stops at
    // row 0 and up, coming from row 20, stops at row 12.
    worker.Start(Range{0, 20}, Options{"ttl", false, true, down}, std::ref(rows), &percent);
    worker.Join();
    ASSERT_TRUE(worker.Found());
    EXPECT_EQ(worker.HitRow(), down ? 0u : 12u);
    // The progress ends at 100 even when the hit comes before the end of the range.
    EXPECT_EQ(percent.load(), 100);
    EXPECT_EQ(worker.HitBytes()->length, 3u);
    EXPECT_NE(worker.HitBytes()->bytes, rows.bytes);  // a copy
    rows.bytes[0] = 9;
    EXPECT_EQ(worker.HitBytes()->bytes[0], 1);
  }
}

TEST(FindWorker, ProgressInHundredthsAndNoHit) {
  FakeRows rows;
  std::atomic<int> percent{0};
  std::vector<int> seen;
  Worker worker;
  worker.Start(
      Range{0, 999}, Options{"zzz", false, false, true},
      [&](uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& bytes) {
        // At row 500 the rows 0 to 499 are done, 500 of 1000, which gives 50. The vector is
        // written on the search thread and read after Join.
        if (row == 500) seen.push_back(percent.load());
        return rows(row, root, bytes);
      },
      &percent);
  worker.Join();
  EXPECT_FALSE(worker.Found());
  EXPECT_FALSE(worker.Stopped());
  EXPECT_EQ(worker.Examined(), 1000u);
  EXPECT_EQ(percent.load(), 100);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0], 50);
}

TEST(FindWorker, FailingRowsAreSkipped) {
  FakeRows rows;
  rows.hits = {3};
  Worker worker;
  worker.Start(
      Range{0, 5}, Options{"ttl", false, false, true},
      [&](uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& bytes) {
        // Rows 0 to 2 fail without setting root, so the worker must not look at root after a
        // negative result. The null progress pointer below is allowed too.
        return row < 3 ? -1 : rows(row, root, bytes);
      },
      nullptr);
  worker.Join();
  ASSERT_TRUE(worker.Found());
  EXPECT_EQ(worker.HitRow(), 3u);
}

TEST(FindWorker, CancelWhileARowBlocksEndsBeforeTheNextRow) {
  FakeRows rows;
  std::atomic<bool> entered{false}, release{false};
  std::atomic<int> percent{0};
  Worker worker;
  worker.Start(
      Range{0, 1000000}, Options{"x", false, false, true},
      [&](uint64_t row, _SMtNodeInfo*& root, _SMdViewInfo*& bytes) {
        entered = true;
        while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return rows(row, root, bytes);
      },
      &percent);
  while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The stop must come before the release. The other way round the worker could go on to more rows
  // and Examined could exceed 1.
  worker.RequestStop();
  release = true;
  worker.Join();
  EXPECT_TRUE(worker.Stopped());
  EXPECT_FALSE(worker.Found());
  EXPECT_EQ(worker.Examined(), 1u);
  EXPECT_EQ(percent.load(), 0);  // a stopped search leaves the percent to its owner
}

TEST(FindWorker, ADestroyedWorkerStopsAndJoins) {
  std::atomic<bool> entered{false};
  {
    // The inner scope destroys the worker in mid-search. A destructor that only joined would wait
    // for 1000001 rows of at least 100 microseconds each, more than 100 seconds.
    Worker worker;
    worker.Start(
        Range{0, 1000000}, Options{"x", false, false, true},
        [&](uint64_t, _SMtNodeInfo*& root, _SMdViewInfo*&) {
          entered = true;
          root = nullptr;
          std::this_thread::sleep_for(std::chrono::microseconds(100));
          return -1;
        },
        nullptr);
    while (!entered) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  SUCCEED();
}

}  // namespace
