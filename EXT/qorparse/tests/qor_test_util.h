#pragma once

#include <memory>
#include <string>
#include <vector>

#include "qorparse/qorparse.h"
#include "testing/delete_with.h"
#include "testing/printf_log.h"

namespace qortest {

/// Collects every message the parser logs while it lives (and restores the built-in logger).
class LogCapture {
 public:
  LogCapture() {
    Messages().clear();
    QorSetLogFunc(&testing_support::PrintfLog::Capture);
  }
  ~LogCapture() { QorSetLogFunc(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// The messages so far, each "level: text".
  static std::vector<std::string>& Messages() { return testing_support::PrintfLog::Messages(); }
  std::string All() const { return testing_support::PrintfLog::Joined("\n"); }
};

using TreePtr = testing_support::Owned<_SQorTree, &QorFreeTree>;

/// Parses source as the file "t.qor"; NULL on a syntax error.
inline TreePtr Parse(const std::string& source, const char* file = "t.qor") {
  return TreePtr(QorParseText(file, source));
}

/// Parses, links and fixes; fixResult receives QorFix's result (or -2 when parsing failed).
inline TreePtr Compile(const std::string& source, int* fixResult) {
  TreePtr tree = Parse(source);
  if (!tree) {
    *fixResult = -2;
    return tree;
  }
  QorLink(tree.get());
  *fixResult = QorFix(tree.get(), 0, 0);
  return tree;
}

/// The dump without its first lines (tree summary, header, constants): the sections only.
inline std::string Sections(const _SQorTree& tree, bool withIds) {
  std::string dump = QorDumpTree(tree, withIds);
  size_t at = dump.find("section ");
  return at == std::string::npos ? dump : dump.substr(at);
}

}  // namespace qortest
