#pragma once

#include <filesystem>
#include <string>

namespace testing_support {

/// A fresh folder below the system's temporary folder, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  /// The folder's path with a trailing separator, as the engine's directory strings have it.
  std::string withSlash() const { return path_.string() + "/"; }

 private:
  std::filesystem::path path_;
};

}  // namespace testing_support
