#pragma once

#include <string>

#include "qorparse/qorparse.h"

namespace qorparse {

/// The process-wide log function (the built-in logger unless QorSetLogFunc gave one).
QorLogFunc CurrentLog();
void SetLog(QorLogFunc log);

/// Logs "<file>(<line>): error: <message>" (or "<file>: error: <message>" for a line of 0) at the parser's
/// level. The texts are passed as arguments of a fixed format, so a "%" in a file name or message is printed
/// as it is.
void LogError(const std::string& file, int line, const std::string& message);

/// Counts the errors of one link or fix run; after kMaxLogged errors the rest are counted only.
class ErrorSink {
 public:
  static constexpr int kMaxLogged = 50;
  void Error(const std::string& file, int line, const std::string& message);
  int count() const { return count_; }

 private:
  int count_ = 0;
};

}  // namespace qorparse
