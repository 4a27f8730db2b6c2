/*
 * Checks how a session's resource files are named, looked up, closed and measured, using real
 * files in a temporary folder. The fixture gives a fake session that folder and a document path,
 * and the object under test works through a pointer to this session. An empty name passed to the
 * create call yields a generated one, while a filled name registers a file that must already
 * exist. Closing forgets either kind, but whether the file also leaves the disk depends on its
 * name and folder.
 */
#include "Nucleus/sessionresfiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <list>
#include <string>

#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// The files member is built before SetUp fills in the session's paths, so those paths have to be
// read when a method is called. It points at session, which must therefore be declared first.
class ResFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    session.sessionDir = dir.withSlash();
    session.sessionFileName = (dir.path() / "s.jex").string();
  }
  std::string Create(const std::string& ext, int type = 1) {
    std::string name;
    EXPECT_EQ(files.CreateResFile(name, ext, type), 0);
    return name;
  }
  static void Touch(const fs::path& path, const char* text = "x") { std::ofstream(path) << text; }

  testing_support::TempDir dir;
  testing_support::FakeSession session;
  CSessionResFiles files{&session};
};

TEST_F(ResFilesTest, GeneratedNamesCountFromZeroInFourOrMoreDigits) {
  const std::string base = session.sessionFileName + "_res_";
  std::list<std::string> names;
  // The inclusive bound makes 10001 names, so the last needs a fifth digit. The list keeps
  // creation order, whereas sorting as text would put 10000 before 1001.
  for (int i = 0; i <= 10000; ++i) names.push_back(Create("rcd"));
  EXPECT_EQ(names.front(), base + "0000.rcd");
  EXPECT_EQ(*std::next(names.begin(), 9), base + "0009.rcd");
  EXPECT_EQ(names.back(), base + "10000.rcd");
  std::list<std::string> listed;
  files.GetResFileList(listed);
  EXPECT_EQ(listed, names);
}

TEST_F(ResFilesTest, AnExistingFileIsRegisteredUnderItsNameAndClosedOnce) {
  const std::string existing = (dir.path() / "mine.rcd").string();
  std::string name = existing;
  EXPECT_EQ(files.CreateResFile(name, "", 7), -1);  // not there yet
  Touch(existing);
  EXPECT_EQ(files.CreateResFile(name, "", 7), 0);
  EXPECT_EQ(name, existing);
  EXPECT_EQ(files.GetResFileGuiType(existing), 7);
  EXPECT_EQ(files.GetResFileGuiType("unknown"), 1);
  EXPECT_NE(files.GetResFileViewBuilder(existing.c_str()), nullptr);
  EXPECT_EQ(files.GetResFileViewBuilder("unknown"), nullptr);
  EXPECT_EQ(Create("rcd"), session.sessionFileName + "_res_0000.rcd");  // counter untouched

  // Not a name of this session's making: forgotten, never deleted.
  EXPECT_EQ(files.CloseResFile(existing), 0);
  EXPECT_TRUE(fs::exists(existing));
  EXPECT_EQ(files.CloseResFile(existing), -1);
}

TEST_F(ResFilesTest, CloseDeletesOnlyGeneratedFilesInsideTheFolder) {
  testing_support::TempDir outside;
  const fs::path victim = outside.path() / "keep.rcd";
  Touch(victim);
  struct Case {
    const char* what;
    std::string listed;  // the name a crafted document lists
    bool deleted;
  };
  const std::string doc = session.sessionFileName;
  fs::create_symlink(victim, doc + "_res_0100.rcd");
  fs::create_directory(dir.path() / "sub");
  Touch(dir.path() / "sub" / "s.jex_res_0001.rcd");
  const Case cases[] = {
      {"generated name", doc + "_res_0001.rcd", true},
      {"link of generated form: the link goes, not its target", doc + "_res_0100.rcd", true},
      {"outside the folder", victim.string(), false},
      {"too few digits", doc + "_res_001.rcd", false},
      {"other folder", (dir.path() / "sub" / "s.jex_res_0001.rcd").string(), false},
  };
  Touch(doc + "_res_0001.rcd");
  Touch(doc + "_res_001.rcd");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = c.listed;
    // Registration accepts all five names; only the close tells them apart, and it returns 0 even
    // where the file stays.
    ASSERT_EQ(files.CreateResFile(name, "", 1), 0);
    EXPECT_NE(files.GetResFileViewBuilder(name.c_str()), nullptr);
    EXPECT_EQ(files.CloseResFile(name), 0);
    // symlink_status looks at the entry itself, so even a dangling link would still count as
    // present.
    EXPECT_EQ(fs::symlink_status(name).type() == fs::file_type::not_found, c.deleted);
  }
  EXPECT_TRUE(fs::exists(victim));
}

TEST_F(ResFilesTest, GeneratedNamesSkipTakenNumbers) {
  Touch(session.sessionFileName + "_res_0000.rcd", "listed by the document");
  std::string listed = session.sessionFileName + "_res_0000.rcd";
  ASSERT_EQ(files.CreateResFile(listed, "", 1), 0);
  Touch(session.sessionFileName + "_res_0001.rcd", "on disk only");
  // 0000 is listed and 0001 is on disk, so the first free number is 2; the next extension
  // continues with 3 rather than starting again.
  EXPECT_EQ(Create("rcd"), session.sessionFileName + "_res_0002.rcd");
  EXPECT_EQ(Create("idx"), session.sessionFileName + "_res_0003.idx");
  std::ifstream kept(session.sessionFileName + "_res_0001.rcd");
  std::string text;
  std::getline(kept, text);
  EXPECT_EQ(text, "on disk only");
}

TEST_F(ResFilesTest, DiskUsageAddsWhole64BitSizes) {
  // Starting at 1 shows that the call writes all three totals, even when they are zero.
  uint64_t trace = 1, capture = 1, other = 1;
  EXPECT_EQ(files.GetDiskUsage(&trace, &capture, &other), 0);
  EXPECT_EQ(trace + capture + other, 0u);

  // Cut to 32 bits, this size would read as 10.
  const uint64_t big = (uint64_t(1) << 32) + 10;
  std::ofstream(dir.path() / "a.kcap") << std::string(10000, 'k');
  std::ofstream(dir.path() / "JEX_TRC_1.rcd").close();
  fs::resize_file(dir.path() / "JEX_TRC_1.rcd", big);  // sparse
  std::ofstream(dir.path() / "x.rcd") << std::string(7, 'r');
  std::ofstream(dir.path() / "x.txt") << "ignored";
  // Following this link would count the 7 bytes twice and make the total 14.
  fs::create_symlink(dir.path() / "x.rcd", dir.path() / "link.rcd");
  EXPECT_EQ(files.GetDiskUsage(&trace, &capture, &other), 0);
  EXPECT_EQ(capture, 10000u);
  EXPECT_EQ(trace, big);
  EXPECT_EQ(other, 7u);
}

}  // namespace
