/*
 * Loads a source and, recursively, the files it includes into one tree. ParseFile finds and parses
 * a file, then hands the tree to ProcessIncludes, which calls ParseFile for each include and moves
 * the new items into the including tree. Both rely on parsed_, which owns the trees and tells by
 * canonical path whether a file was met before.
 */
#include "source_set.h"

#include <filesystem>
#include <system_error>

#include "driver_log.h"
#include "qorparse/qorparse.h"

namespace qordriver {
namespace {

bool IsFile(const std::string& path) {
  std::error_code ec;
  return !path.empty() && std::filesystem::is_regular_file(path, ec);
}

// One key per file however it was named ("a.qor", "./a.qor", "dir/../a.qor"), so that a file
// is parsed once.
std::string KeyOf(const std::string& path) {
  // A path that cannot be made canonical serves as its own key.
  std::error_code ec;
  std::filesystem::path canonical = std::filesystem::canonical(path, ec);
  return ec ? path : canonical.string();
}

}  // namespace

void CSourceSet::TreeDeleter::operator()(_SQorTree* tree) const { QorFreeTree(tree); }

CSourceSet::CSourceSet(std::vector<std::string> includeDirs) : includeDirs_(std::move(includeDirs)) {}

CSourceSet::~CSourceSet() = default;

int CSourceSet::ParseFile(const std::string& name, int flag, _SQorTree*& tree) {
  tree = nullptr;
  std::string resolved;
  if (IsFile(name)) {
    resolved = name;
  } else {
    for (const std::string& dir : includeDirs_) {
      if (IsFile(dir + name)) {
        resolved = dir + name;
        break;
      }
    }
  }
  if (resolved.empty()) {
    Log(QOR_LOG_MESSAGE, "Can not open the file: %s\n", name.c_str());
    return -1;
  }
  std::string key = KeyOf(resolved);
  if (parsed_.count(key)) {
    Log(QOR_LOG_MESSAGE, "avoiding to compile the include file: %s\n", resolved.c_str());
    return 0;
  }
  TreePtr parsed(QorParseFile(resolved.c_str(), flag));
  if (!parsed || parsed->sections.empty()) return -1;
  // The raw pointer stays valid after the move below, because the map takes over the same tree.
  _SQorTree* raw = parsed.get();
  // In the set before its includes are processed, so a file that includes itself is avoided.
  parsed_.emplace(key, std::move(parsed));
  int result = ProcessIncludes(*raw);
  if (result != 0) {
    Log(QOR_LOG_MESSAGE, "Failed to parse include files...\n");
    return result;
  }
  // Set only after the includes succeed, so a failed call leaves tree NULL while the set still
  // owns what was parsed.
  tree = raw;
  return 0;
}

int CSourceSet::ProcessIncludes(_SQorTree& tree) {
  for (size_t s = 0; s < tree.sections.size(); ++s) {
    // By index: the first section grows while it is walked.
    for (size_t i = 0; i < tree.sections[s].items.size(); ++i) {
      const _SQorNode* item = tree.sections[s].items[i].get();
      if (!item || item->kind != QOR_KIND_INCLUDE) continue;
      const std::string name = item->text;
      Log(QOR_LOG_FILE_BEGINS, name.c_str());
      _SQorTree* included = nullptr;
      int result = ParseFile(name, 0, included);
      Log(QOR_LOG_FILE_ENDS, name.c_str());
      if (result != 0) {
        Log(QOR_LOG_MESSAGE, "Failed to parse the include file: %s ...\n", name.c_str());
        return -1;
      }
      // included is NULL for a file met before, so its items are not added a second time.
      if (included && !included->sections.empty()) QorMoveSectionItems(*included, tree);
    }
  }
  return 0;
}

}  // namespace qordriver
