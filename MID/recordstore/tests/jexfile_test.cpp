/*
 * Moves the position of a ten-byte scratch file with the seek and tell calls, and checks that a
 * CFilePtr puts the position back when its scope ends.
 */
#include "recordstore/jexfile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "testing/temp_dir.h"

namespace {

TEST(JexFile, SeekTellAndThePositionGuard) {
  testing_support::TempDir dir;
  const std::string path = (dir.path() / "f.bin").string();
  const JexFileHandle file = ::open(path.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(file, 0);
  ASSERT_EQ(::write(file, "0123456789", 10), 10);
  EXPECT_EQ(JexFileTell(file), 10);
  EXPECT_EQ(JexFileSeek(file, 3, JEX_FILE_BEGIN), 3);
  EXPECT_EQ(JexFileSeek(file, 2, JEX_FILE_CURRENT), 5);
  EXPECT_EQ(JexFileSeek(file, -1, JEX_FILE_END), 9);
  // Positions beyond 4 GiB are 64-bit throughout.
  EXPECT_EQ(JexFileSeek(file, int64_t(5) << 32, JEX_FILE_BEGIN), int64_t(5) << 32);
  EXPECT_EQ(JexFileSeek(file, -1, JEX_FILE_BEGIN), -1);
  EXPECT_EQ(JexFileSeek(file, 0, 7), -1);
  JexFileSeek(file, 4, JEX_FILE_BEGIN);
  {
    // The guard notes the position when it is built, here 4, so it has to exist before the seek to
    // the end.
    CFilePtr keep(file);
    JexFileSeek(file, 0, JEX_FILE_END);
  }
  EXPECT_EQ(JexFileTell(file), 4);
  ::close(file);
  EXPECT_EQ(JexFileTell(JEX_INVALID_FILE), -1);
  CFilePtr none(JEX_INVALID_FILE);  // nothing to restore
}

}  // namespace
