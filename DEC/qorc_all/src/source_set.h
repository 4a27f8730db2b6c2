#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "qorparse/qortree.h"

namespace qordriver {

/// The sources of one compile: the include directories and every file parsed so far, each
/// parsed once. Owns every tree it parsed and frees them all when it goes.
class CSourceSet {
 public:
  /// includeDirs: directories searched in order, each ending with "/".
  explicit CSourceSet(std::vector<std::string> includeDirs);
  ~CSourceSet();
  CSourceSet(const CSourceSet&) = delete;
  CSourceSet& operator=(const CSourceSet&) = delete;

  /// Finds name (as given, relative to the current directory, then in each include directory),
  /// parses it and merges the items of the files it includes into its first section. Returns 0
  /// with tree = the new tree, or with tree NULL when that file was parsed before in this set
  /// ("avoiding" it); -1 with tree NULL after logging when a file cannot be found or parsed.
  int ParseFile(const std::string& name, int flag, _SQorTree*& tree);

 private:
  struct TreeDeleter {
    void operator()(_SQorTree* tree) const;
  };
  using TreePtr = std::unique_ptr<_SQorTree, TreeDeleter>;

  /// Parses every include of tree and moves the items of each new file to the end of tree's first
  /// section; moved includes are walked too. 0 or -1.
  int ProcessIncludes(_SQorTree& tree);

  std::vector<std::string> includeDirs_;
  std::unordered_map<std::string, TreePtr> parsed_;  // key: the file's canonical path
};

}  // namespace qordriver
