#include "qorcompile/compiler_log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<QorCompilerLogFunc> g_log{&QorBuiltInLog};

}  // namespace

QorCompilerLogFunc QorCompilerLog() { return g_log.load(); }

void QorSetCompilerLog(QorCompilerLogFunc log) { g_log.store(log ? log : &QorBuiltInLog); }

void QorBuiltInLog(int level, const char* format, ...) {
  if (level == QOR_LOG_FILE_BEGINS) return;
  std::fputs(QorLogPrefix(level, QOR_LOG_DEBUG), stderr);
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}
