#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

/// Collects what a printf-style log function (level, format, arguments) is given, each message as
/// "level: text", for tests that install Capture as a component's logger.
class PrintfLog {
 public:
  /// The messages so far.
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  /// A log function to install; formats the message and keeps it.
  static void Capture(int level, const char* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    Messages().push_back(std::to_string(level) + ": " + buf);
  }
  /// Every message, each followed by separator.
  static std::string Joined(const char* separator) {
    std::string all;
    for (const auto& m : Messages()) all += m + separator;
    return all;
  }
};

}  // namespace testing_support
