// qorc: the console front end of the compiler. Messages go to the standard error stream.
#include <cstdarg>
#include <cstdio>

#include "qorcompile/qorcompile.h"

namespace {

void ConsoleLog(int level, const char* format, ...) {
  if (!format) return;
  if (QorLogIsFileName(level)) {
    // A file name, printed as it is.
    std::fputs(format, stderr);
    std::fputc('\n', stderr);
    return;
  }
  std::fputs(QorLogPrefix(level, QOR_LOG_CONSOLE_DEBUG), stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("Usag: qorc qor1_file_name -i [included qor1 file path] \n", stdout);
    return -1;
  }
  // A failed build ends with a non-zero status, so that scripts and builds see it.
  return main_qorentry(argc, argv, &ConsoleLog) == 0 ? 0 : 1;
}
