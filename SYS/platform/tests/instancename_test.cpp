/*
 * Runs a table of instance names, each with the length of the suffix its file name will get,
 * through the validity check.
 */
#include "platform/instancename.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(InstanceName, RefusesWhatCannotStandAsOneFileNameComponent) {
  // Together with the suffix of 4 used below this is exactly kMaxComponentBytes long, so one more
  // 'k' must tip it over.
  const std::string longest(instancename::kMaxComponentBytes - 4, 'k');
  struct Case {
    const char* what;
    std::string name;
    // Length of the suffix in bytes. The last row uses kMaxComponentBytes + 1, where subtracting
    // the suffix from the limit in size_t would wrap to a huge allowance and let the name "a"
    // through.
    size_t suffix;
    bool valid;
  } cases[] = {
      {"a plain name", "Traffic", 4, true},
      {"blanks, dots and UTF-8 inside", "SIP calls.v2 \xc3\xa9", 4, true},
      {"a name beginning with a dot", ".hidden", 0, true},
      {"empty", "", 0, false},
      {"the folder itself", ".", 0, false},
      {"the parent folder", "..", 0, false},
      {"a path into a parent folder", "../conf", 0, false},
      {"a sub-folder", "a/b", 0, false},
      {"a Windows separator", "a\\b", 0, false},
      {"a line break", "a\nb", 0, false},
      {"a tab", "a\tb", 0, false},
      {"DEL", "a\x7f", 0, false},
      {"exactly as long as the suffix leaves room for", longest, 4, true},
      {"one byte longer than the suffix leaves room for", longest + "k", 4, false},
      {"a suffix longer than any component", "a", instancename::kMaxComponentBytes + 1, false},
  };
  for (const auto& c : cases) EXPECT_EQ(instancename::IsValid(c.name, c.suffix), c.valid) << c.what;
  // A NUL inside the name would end it early in every C call that gets it.
  EXPECT_FALSE(instancename::IsValid(std::string_view("a\0b", 3)));
}

}  // namespace
