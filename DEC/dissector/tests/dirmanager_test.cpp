/*
 * Checks how the directory manager derives its folders from the path of the dissector library, and
 * when it touches the disk. DirsAt supplies a chosen library path, so most cases need no real
 * installation; those about the temporary stack folder work in a scratch tree because asking for
 * that folder can create it. The last test uses the process-wide instance and the real library
 * location instead.
 */
#include "dissector/dirmanager.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "testing/install_dirs.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::DirsAt;

// Expected folders for one library path, each written with its closing slash.
struct LayoutCase {
  const char* what;
  const char* libraryPath;
  const char* stk;
  const char* tmpStk;
  const char* protocol;
  const char* reasm;
  const char* conf;
};

// The root is the parent of the library's folder, whatever that folder is called. The folder name
// matters only for reassembly: /T/dbin/libdissector.so gives root /T/ and /T/dreasm/, while other
// names give /T/reasm/. At the file system root the result must stay /stk/, without a doubled
// slash.
const LayoutCase kLayouts[] = {
    {"release layout", "/T/bin/libdissector.so", "/T/stk/", "/T/stk/tmp/", "/T/protocol/", "/T/reasm/",
     "/T/conf/"},
    {"debug layout", "/T/dbin/libdissector.so", "/T/stk/", "/T/stk/tmp/", "/T/protocol/", "/T/dreasm/",
     "/T/conf/"},
    {"deeper root", "/opt/talvex/1/bin/libdissector.so", "/opt/talvex/1/stk/", "/opt/talvex/1/stk/tmp/",
     "/opt/talvex/1/protocol/", "/opt/talvex/1/reasm/", "/opt/talvex/1/conf/"},
    {"other folder: its parent is the root", "/T/lib/libdissector.so", "/T/stk/", "/T/stk/tmp/",
     "/T/protocol/", "/T/reasm/", "/T/conf/"},
    {"a folder merely ending in bin is no binary folder", "/T/xbin/libdissector.so", "/T/stk/", "/T/stk/tmp/",
     "/T/protocol/", "/T/reasm/", "/T/conf/"},
    {"other file name in bin", "/T/bin/libother.so", "/T/stk/", "/T/stk/tmp/", "/T/protocol/", "/T/reasm/",
     "/T/conf/"},
    {"the match is case-sensitive", "/T/BIN/libdissector.so", "/T/stk/", "/T/stk/tmp/", "/T/protocol/",
     "/T/reasm/", "/T/conf/"},
    {"library at the file system root", "/libdissector.so", "/stk/", "/stk/tmp/", "/protocol/", "/reasm/",
     "/conf/"},
    {"bin at the file system root", "/bin/libdissector.so", "/stk/", "/stk/tmp/", "/protocol/", "/reasm/",
     "/conf/"},
};

TEST(DirManager, DirectoriesFollowFromTheLibraryPath) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.what);
    DirsAt dirs(c.libraryPath);
    EXPECT_STREQ(dirs.GetStkDir(), c.stk);
    EXPECT_STREQ(dirs.GetProtocolDir(), c.protocol);
    EXPECT_STREQ(dirs.GetReasmDir(), c.reasm);
    EXPECT_STREQ(dirs.GetConfDir(), c.conf);
    // The temporary directory cannot be created below /T; its path is still handed out.
    EXPECT_STREQ(dirs.GetTmpStkDir(), c.tmpStk);
  }
}

// With no library path the working directory itself is the root, not its parent.
TEST(DirManager, UnknownOwnPathFallsBackToTheWorkingDirectory) {
  DirsAt dirs("");
  std::string cwd = std::filesystem::current_path().string();
  // A working directory of / already ends in a slash, and adding another would make the expected
  // path //stk/.
  if (cwd.back() != '/') cwd += '/';
  EXPECT_EQ(std::string(dirs.GetStkDir()), cwd + "stk/");
  EXPECT_EQ(std::string(dirs.GetReasmDir()), cwd + "reasm/");
}

TEST(DirManager, TemporaryStackDirectoryIsCreatedOnceAndKept) {
  testing_support::TempDir tree;
  std::filesystem::create_directory(tree.path() / "stk");
  DirsAt dirs(tree.withSlash() + "bin/libdissector.so");
  const std::string tmp = tree.withSlash() + "stk/tmp/";
  // Building the object creates nothing; the folder appears on the first request for it.
  ASSERT_FALSE(std::filesystem::exists(tmp));

  char* first = dirs.GetTmpStkDir();
  EXPECT_EQ(std::string(first), tmp);
  ASSERT_TRUE(std::filesystem::is_directory(tmp));
  std::ofstream(tmp + "kept.stk") << "x";

  char* second = dirs.GetTmpStkDir();
  // The pointers are compared, not the texts: a repeated call returns the same buffer. The file
  // surviving shows that the folder was not emptied or made anew.
  EXPECT_EQ(second, first);
  EXPECT_TRUE(std::filesystem::exists(tmp + "kept.stk"));
}

// Only the last level is ever created. Without stk the path is still returned, but the caller
// cannot count on the folder existing.
TEST(DirManager, TemporaryDirectoryIsNotCreatedWithoutAStackDirectory) {
  testing_support::TempDir tree;
  DirsAt dirs(tree.withSlash() + "bin/libdissector.so");
  EXPECT_EQ(std::string(dirs.GetTmpStkDir()), tree.withSlash() + "stk/tmp/");
  EXPECT_FALSE(std::filesystem::exists(tree.path() / "stk"));
}

TEST(DirManager, ATemporaryFolderThatCannotBeWrittenMovesToTheStateFolder) {
  testing_support::TempDir tree;
  std::filesystem::create_directories(tree.path() / "stk");
  // What root cannot be kept from writing: a file where the folder should be.
  std::ofstream(tree.path() / "stk" / "tmp") << "not a folder";
  // The state folder does not exist yet, so the request below has to create both it and stk-tmp.
  // The variable is set before the object is built, so it is in place whenever it is read.
  setenv("TALVEX_STATE_DIR", (tree.path() / "state").c_str(), 1);
  DirsAt dirs(tree.withSlash() + "bin/libdissector.so");
  const std::string moved = tree.withSlash() + "state/stk-tmp/";
  EXPECT_EQ(std::string(dirs.GetTmpStkDir()), moved);
  EXPECT_TRUE(std::filesystem::is_directory(moved));
  EXPECT_EQ(std::string(dirs.GetStkDir()), tree.withSlash() + "stk/") << "the stacks themselves stay";
  // The environment belongs to the whole process, so a leftover value could redirect later tests.
  // The checks above use EXPECT, which does not leave the test on failure, so this line is still
  // reached.
  unsetenv("TALVEX_STATE_DIR");
}

TEST(DirManager, ProcessInstanceLiesBelowTheBuildTree) {
  CDirManager* first = CDirManager::CreateInstance();
  // Repeated calls share one instance, so the test does not delete it.
  EXPECT_EQ(CDirManager::CreateInstance(), first);
  // The test binary runs against the library in the build's installation tree.
  const std::string root = std::filesystem::canonical(TALVEX_TREE).string() + "/";
  // The expected root has its symbolic links resolved, so the manager must report the library's
  // real location.
  EXPECT_EQ(std::string(first->GetStkDir()), root + "stk/");
  EXPECT_EQ(std::string(first->GetProtocolDir()), root + "protocol/");
  EXPECT_EQ(std::string(first->GetReasmDir()), root + "reasm/");
  EXPECT_EQ(std::string(first->GetConfDir()), root + "conf/");
}

}  // namespace
