#include "driver_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace qordriver {
namespace {

std::atomic<QorCompilerLogFunc> g_target{&QorBuiltInLog};
std::atomic<bool> g_fatal{false};

}  // namespace

void BeginLog(QorCompilerLogFunc target) {
  g_target.store(target ? target : &QorBuiltInLog);
  g_fatal.store(false);
}

bool FatalLogged() { return g_fatal.load(); }

void Log(int level, const char* format, ...) {
  if (!format) return;
  if (level == QOR_LOG_FATAL) g_fatal.store(true);
  QorCompilerLogFunc target = g_target.load();
  if (QorLogIsFileName(level)) {
    // A file name is no format; the built-in logger would read a '%' in it as one.
    if (target == &QorBuiltInLog) {
      if (level == QOR_LOG_FILE_ENDS) {
        std::fputs(format, stderr);
        std::fputc('\n', stderr);
      }
      return;
    }
    target(level, format);
    return;
  }
  va_list args;
  va_start(args, format);
  va_list again;
  va_copy(again, args);
  int n = std::vsnprintf(nullptr, 0, format, args);
  va_end(args);
  std::string text;
  if (n > 0) {
    text.resize(size_t(n) + 1);
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(size_t(n));
  }
  va_end(again);
  target(level, "%s", text.c_str());
}

}  // namespace qordriver
