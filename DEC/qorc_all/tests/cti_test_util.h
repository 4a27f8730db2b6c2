#pragma once

#include <memory>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "qorcompile/compiler_log.h"
#include "qorparse/qorparse.h"
#include "testing/delete_with.h"
#include "testing/printf_log.h"

namespace ctitest {

/// Collects the messages of the parser and the compiler while it lives.
class LogCapture {
 public:
  LogCapture() {
    Messages().clear();
    QorSetLogFunc(&testing_support::PrintfLog::Capture);
    QorSetCompilerLog(&testing_support::PrintfLog::Capture);
  }
  ~LogCapture() {
    QorSetLogFunc(nullptr);
    QorSetCompilerLog(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Each message as "level: text".
  static std::vector<std::string>& Messages() { return testing_support::PrintfLog::Messages(); }
  std::string All() const { return testing_support::PrintfLog::Joined("|"); }
};

using TreePtr = testing_support::Owned<_SQorTree, &QorFreeTree>;

/// Parses, links and fixes source as "t.qor"; NULL when any step fails.
inline TreePtr Compile(const std::string& source) {
  TreePtr tree(QorParseText("t.qor", source));
  if (!tree) return tree;
  QorLink(tree.get());
  if (QorFix(tree.get(), 0, 0) != 0) tree.reset();
  return tree;
}

using CtiPtr = testing_support::Owned<CCtiFile, &CCtiFile::Delete>;

/// The sub-member of node whose identifier is name; NULL when none.
inline const _CtiNodeInfo* Member(const _CtiNodeInfo* node, const std::string& name) {
  if (!node) return nullptr;
  for (uint16_t i = 0; i < node->subMemberCount; ++i) {
    const _CtiNodeInfo& m = node->subMembers[i];
    if (m.identifier && name == m.identifier) return &m;
  }
  return nullptr;
}

}  // namespace ctitest
