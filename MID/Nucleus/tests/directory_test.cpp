/*
 * Runs DeleteDirectoryEx on real folders below a temporary directory and then checks what is left
 * on disk. The fixture builds a fresh tree for each of its tests, with links leading out to a
 * sibling folder, so a deletion that followed a link would show as a file missing there. The
 * second argument chooses between emptying the tree and removing its root too. The filesystem root
 * is tried without the fixture, in a forked child whose exit status carries the result back.
 */
#include "Nucleus/directory.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

void WriteFile(const fs::path& file) { std::ofstream(file) << "x"; }

// A session-like folder "tree" beside a folder "outside" that links inside the tree point to.
class DeleteDirectory : public testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(outside / "inner");
    WriteFile(outside / "keep.txt");
    WriteFile(outside / "inner" / "deep.txt");

    fs::create_directories(tree / "sub" / "deeper");
    fs::create_directories(tree / "empty");
    WriteFile(tree / "a.txt");
    WriteFile(tree / "readonly.txt");
    fs::permissions(tree / "readonly.txt", fs::perms::owner_read | fs::perms::group_read);
    WriteFile(tree / "sub" / "b.txt");
    WriteFile(tree / "sub" / "deeper" / "c.txt");
    fs::create_directory_symlink(outside, tree / "to-outside");
    // A relative target is resolved from the folder that holds the link: from tree/sub, two steps
    // up lead to dir, and from there to outside.
    fs::create_directory_symlink("../../outside", tree / "sub" / "relative-to-outside");
    fs::create_symlink(outside / "keep.txt", tree / "sub" / "to-file");
  }

  void ExpectOutsideUntouched() {
    EXPECT_TRUE(fs::exists(outside / "keep.txt"));
    EXPECT_TRUE(fs::exists(outside / "inner" / "deep.txt"));
  }

  testing_support::TempDir dir;
  // Both paths are built from dir, so they must stay declared after it: members are initialised in
  // declaration order.
  fs::path tree = dir.path() / "tree";
  fs::path outside = dir.path() / "outside";
};

TEST_F(DeleteDirectory, EmptyingDeletesFilesAndLinksButKeepsFoldersAndHiddenFiles) {
  WriteFile(tree / ".hidden");
  WriteFile(tree / "sub" / ".hidden");
  ASSERT_TRUE(DeleteDirectoryEx(tree.string() + "/", false));

  // symlink_status looks at the entry itself, so a link left behind is noticed even if its target
  // has gone.
  for (const char* gone : {"a.txt", "readonly.txt", "to-outside", "sub/b.txt", "sub/deeper/c.txt",
                           "sub/relative-to-outside", "sub/to-file"})
    EXPECT_FALSE(fs::exists(fs::symlink_status(tree / gone))) << gone;
  // The empty name stands for the tree folder itself.
  for (const char* kept : {"", "sub", "sub/deeper", "empty", ".hidden", "sub/.hidden"})
    EXPECT_TRUE(fs::exists(tree / kept)) << kept;
  ExpectOutsideUntouched();
}

TEST_F(DeleteDirectory, RemovingTheRootDeletesTheWholeTreeButNotWhatLinksPointTo) {
  ASSERT_TRUE(DeleteDirectoryEx(tree.string(), true));
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  ExpectOutsideUntouched();
}

TEST_F(DeleteDirectory, HiddenFileKeepsItsFolderAndTheResultIsFalse) {
  WriteFile(tree / ".hidden");
  // A kept hidden file makes the call return false here, whereas emptying with removeRoot false
  // returns true with two of them left.
  EXPECT_FALSE(DeleteDirectoryEx(tree.string(), true));
  EXPECT_TRUE(fs::exists(tree / ".hidden"));
  EXPECT_FALSE(fs::exists(tree / "sub")) << "sub-folders without hidden files go";
  EXPECT_FALSE(fs::exists(tree / "a.txt"));
  ExpectOutsideUntouched();
}

TEST_F(DeleteDirectory, RefusesWhatIsNoFolderOfItsOwn) {
  fs::create_directory_symlink(outside, dir.path() / "link-as-root");
  struct Refusal {
    const char* what;
    std::string path;
  };
  // With a trailing separator the system resolves the link to the folder behind it, so looking up
  // that path as written does not reveal a link.
  const std::vector<Refusal> refusals = {
      {"empty path", ""},
      {"a folder that does not exist", (dir.path() / "missing").string()},
      {"a file", (outside / "keep.txt").string()},
      {"a link as the folder itself", (dir.path() / "link-as-root").string()},
      {"a link as the folder, with a separator", (dir.path() / "link-as-root").string() + "/"},
  };
  for (const Refusal& r : refusals)
    for (bool removeRoot : {false, true})
      EXPECT_FALSE(DeleteDirectoryEx(r.path, removeRoot)) << r.what << " removeRoot " << removeRoot;
  ExpectOutsideUntouched();

  // Shorter than 4 characters, even when it names a folder; the same folder written longer goes.
  fs::create_directories(dir.path() / "abc");
  WriteFile(dir.path() / "abc" / "f.txt");
  const fs::path cwd = fs::current_path();
  fs::current_path(dir.path());
  // "abc" has 3 characters and "./abc" has 5, yet both name the same folder.
  const bool shortAccepted = DeleteDirectoryEx("abc", false);
  const bool shortKept = fs::exists(dir.path() / "abc" / "f.txt");
  const bool longAccepted = DeleteDirectoryEx("./abc", false);
  // The working directory belongs to the whole process, so later tests would inherit the change.
  fs::current_path(cwd);
  EXPECT_FALSE(shortAccepted);
  EXPECT_TRUE(shortKept);
  EXPECT_TRUE(longAccepted);
  EXPECT_FALSE(fs::exists(dir.path() / "abc" / "f.txt"));
}

// The filesystem root, however it is written, is refused. The calls run in a child process jailed
// in a folder of its own, so a faulty check could only empty that folder.
TEST(DeleteDirectoryRoot, RefusesTheFilesystemRootInAnySpelling) {
  testing_support::TempDir dir;
  const fs::path jail = dir.path();
  // The spellings that pass through tmp or sub need these folders, or they would name nothing
  // instead of the root.
  fs::create_directories(jail / "tmp");
  fs::create_directories(jail / "sub");
  WriteFile(jail / "keep.txt");
  WriteFile(jail / "sub" / "keep.txt");

  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    constexpr int kCannotJail = 77;
    // Root may call chroot directly; another user first needs a user namespace, in which the
    // process holds that right.
    if (geteuid() != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(kCannotJail);
    // chroot leaves the working directory where it was, so without chdir the relative spellings
    // would resolve outside the jail.
    if (chroot(jail.c_str()) != 0 || chdir("/") != 0) _exit(kCannotJail);
    // At most 11 spellings times 2 flags, 22, can be accepted, so the count never collides with
    // 77.
    int accepted = 0;
    for (const char* spelling :
         {"/", "//", "/.", "////", "/../", "/./.", "/../..", "/tmp/..", "././", "./tmp/../", "/sub/../"})
      for (bool removeRoot : {false, true})
        if (DeleteDirectoryEx(spelling, removeRoot)) ++accepted;
    // _exit flushes no copied output buffers and runs no destructors, so dir stays the parent's to
    // clean up.
    _exit(accepted);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no way to jail a child process here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "spellings of the root that were accepted";
  // Catches a call that deleted something but still returned false.
  EXPECT_TRUE(fs::exists(jail / "keep.txt"));
  EXPECT_TRUE(fs::exists(jail / "sub" / "keep.txt"));
}

}  // namespace
