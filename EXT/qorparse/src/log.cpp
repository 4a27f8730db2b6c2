#include "log.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace qorparse {
namespace {

void BuiltInLog(int /*level*/, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

// Read on every message and written by QorSetLogFunc; atomic so that a compile on another thread
// never sees a torn pointer.
std::atomic<QorLogFunc> g_log{&BuiltInLog};

}  // namespace

QorLogFunc CurrentLog() { return g_log.load(); }

void SetLog(QorLogFunc log) { g_log.store(log ? log : &BuiltInLog); }

void LogError(const std::string& file, int line, const std::string& message) {
  if (line > 0) {
    CurrentLog()(QOR_LOG_LEVEL_MESSAGE, "%s(%d): error: %s", file.c_str(), line, message.c_str());
  } else {
    CurrentLog()(QOR_LOG_LEVEL_MESSAGE, "%s: error: %s", file.c_str(), message.c_str());
  }
}

void ErrorSink::Error(const std::string& file, int line, const std::string& message) {
  ++count_;
  if (count_ <= kMaxLogged) {
    LogError(file, line, message);
  } else if (count_ == kMaxLogged + 1) {
    LogError(file, line, "too many errors; the rest are not shown");
  }
}

}  // namespace qorparse
