/*
 * Checks the list of recently used paths: how adding, assigning and removing change its order and
 * length, and how an entry is turned into numbered menu text.
 */
#include <gtest/gtest.h>

#include "guitoolkit/recentfilelist.h"

namespace {

using Paths = std::vector<std::string>;

TEST(RecentFileList, KeepsTheNewestFirstWithoutRepeatsUpToItsSize) {
  struct Case {
    const char* shows;
    size_t max;
    Paths added;
    Paths expected;
  };
  const Case cases[] = {
      {"newest first", 4, {"/a", "/b", "/c"}, {"/c", "/b", "/a"}},
      {"a path added again moves to the top", 4, {"/a", "/b", "/c", "/a"}, {"/a", "/c", "/b"}},
      {"the oldest falls off a full list", 3, {"/a", "/b", "/c", "/d"}, {"/d", "/c", "/b"}},
      {"eight kept of ten",
       8,
       {"/1", "/2", "/3", "/4", "/5", "/6", "/7", "/8", "/9", "/10"},
       {"/10", "/9", "/8", "/7", "/6", "/5", "/4", "/3"}},
      {"empty paths are ignored", 4, {"", "/a", ""}, {"/a"}},
      {"a list of no entries keeps none", 0, {"/a"}, {}},
      {"never more than the menu's sixteen", 40, Paths(20, ""), {}},
  };
  for (const Case& c : cases) {
    CRecentFileList list(c.max);
    for (const auto& path : c.added) list.Add(path);
    EXPECT_EQ(list.paths(), c.expected) << c.shows;
    // In the row that asks for 40 the added paths are all empty, so the list stays empty and the
    // cap shows only in GetMaxSize.
    EXPECT_LE(list.GetMaxSize(), CRecentFileList::MAX_ENTRIES) << c.shows;
  }
}

TEST(RecentFileList, AStoredListIsReadBackCutAndCleaned) {
  CRecentFileList list(3);
  // Assign keeps the given order, where Add would put each path on top. The empty path and the
  // second "/a" are skipped, then the size of 3 cuts off "/d".
  list.Assign({"/a", "", "/b", "/a", "/c", "/d"});
  EXPECT_EQ(list.paths(), (Paths{"/a", "/b", "/c"}));
  list.Remove(1);
  // Index 1 removed "/b"; index 7 is past the end and changes nothing.
  list.Remove(7);
  EXPECT_EQ(list.paths(), (Paths{"/a", "/c"}));
}

TEST(RecentFileList, MenuTextsNumberTheEntriesAndShortenLongPaths) {
  struct Case {
    const char* shows;
    std::string path;
    std::string text;
  };
  // Shortening keeps the first folder and the end of the path. A file name too long by itself
  // stays whole and loses its folders. An ampersand in a path is doubled because a menu reads a
  // single one as the mnemonic mark.
  const Case cases[] = {
      {"a short path as it is", "/caps/s1/s1.session", "&1 /caps/s1/s1.session"},
      {"middle folders give way to ...", "/home/engineer/captures/2024/march/s1/s1.session",
       "&1 /home/.../march/s1/s1.session"},
      {"a long file name alone", "/home/a/" + std::string(40, 'x') + ".session",
       "&1 " + std::string(40, 'x') + ".session"},
      {"an ampersand shows as one", "/caps/R&D/s.session", "&1 /caps/R&&D/s.session"},
  };
  for (const Case& c : cases) {
    CRecentFileList list(4);
    list.Add(c.path);
    EXPECT_EQ(list.GetDisplayName(0), c.text) << c.shows;
  }
  CRecentFileList list(4);
  list.Add("/a");
  list.Add("/b");
  // "/b" was added last and holds index 0, so "/a" is entry 2; an index past the end gives an
  // empty text.
  EXPECT_EQ(list.GetDisplayName(1), "&2 /a");
  EXPECT_EQ(list.GetDisplayName(2), "");
}

}  // namespace
