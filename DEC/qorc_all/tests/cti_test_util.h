#pragma once

#include <cstdarg>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "qorcompile/compiler_log.h"
#include "qorparse/qorparse.h"

namespace ctitest {

/// Collects the messages of the parser and the compiler while it lives.
class LogCapture {
 public:
  LogCapture() {
    Messages().clear();
    QorSetLogFunc(&Capture);
    QorSetCompilerLog(&Capture);
  }
  ~LogCapture() {
    QorSetLogFunc(nullptr);
    QorSetCompilerLog(nullptr);
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  /// Each message as "level: text".
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  std::string All() const {
    std::string all;
    for (const auto& m : Messages()) all += m + "|";
    return all;
  }

 private:
  static void Capture(int level, const char* format, ...) {
    char buf[4096];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    Messages().push_back(std::to_string(level) + ": " + buf);
  }
};

struct TreeDeleter {
  void operator()(_SQorTree* t) const { QorFreeTree(t); }
};
using TreePtr = std::unique_ptr<_SQorTree, TreeDeleter>;

/// Parses, links and fixes source as "t.qor"; NULL when any step fails.
inline TreePtr Compile(const std::string& source) {
  TreePtr tree(QorParseText("t.qor", source));
  if (!tree) return tree;
  QorLink(tree.get());
  if (QorFix(tree.get(), 0, 0) != 0) tree.reset();
  return tree;
}

struct CtiDeleter {
  void operator()(CCtiFile* f) const { f->Delete(); }
};
using CtiPtr = std::unique_ptr<CCtiFile, CtiDeleter>;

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
