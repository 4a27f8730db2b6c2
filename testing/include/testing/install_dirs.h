#pragma once

#include <string>

#include "dissector/dirmanager.h"

namespace testing_support {

/// The installation directories derived as if the dissector library lay at libraryPath (for
/// example "<tree>/bin/libdissector.so"; the file need not exist), for tests and fuzzers that lay
/// out a tree of their own. Header-only: the caller links the dissector.
class DirsAt : public CDirManager {
 public:
  explicit DirsAt(const std::string& libraryPath) : CDirManager(libraryPath) {}
};

}  // namespace testing_support
