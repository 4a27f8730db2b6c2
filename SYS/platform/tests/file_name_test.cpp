/*
 * Runs a table of names through the check for a plain file name, where each row gives the bytes to
 * reserve for a suffix and the expected answer.
 */
#include "platform/file_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FileName, RefusesNamesThatLeaveTheFolderOrCannotBeFileNames) {
  struct Case {
    std::string name;
    // Bytes to be appended to the name later. Name and reserve together may take 255 bytes: 223 +
    // 32 is 255 and passes, 224 + 32 is 256 and fails. With size_t(-1) a plain sum would wrap, as
    // 1 + size_t(-1) is 0, and look as if it fitted.
    size_t reserve;
    bool plain;
    const char* why;
  };
  const Case cases[] = {
      {"SIP calls", 0, true, "blanks are allowed"},
      {"gtp-v2.c", 4, true, "dots inside a name are allowed"},
      {"...", 0, true, "only . and .. name folders"},
      {"caf\xc3\xa9", 0, true, "bytes above 0x7F are allowed"},
      {"", 0, false, "empty"},
      {".", 0, false, "this folder"},
      {"..", 0, false, "the parent folder"},
      {"../conf", 0, false, "a path upwards"},
      {"a/b", 0, false, "a slash"},
      {"a\\b", 0, false, "a backslash"},
      {std::string("a\0b", 3), 0, false, "a NUL byte"},
      {"line\nbreak", 0, false, "a control character"},
      {"tab\t", 0, false, "a tab"},
      {"del\x7F", 0, false, "DEL"},
      {std::string(255, 'n'), 0, true, "255 bytes fit"},
      {std::string(256, 'n'), 0, false, "256 bytes do not"},
      {std::string(223, 'n'), 32, true, "223 bytes and a 32-byte suffix fit"},
      {std::string(224, 'n'), 32, false, "224 bytes and a 32-byte suffix do not"},
      {"x", 255, false, "a reserve that leaves no room"},
      {"x", size_t(-1), false, "a reserve beyond any name"},
  };
  for (const Case& c : cases) EXPECT_EQ(file_name::IsPlain(c.name, c.reserve), c.plain) << c.why;
}

}  // namespace
