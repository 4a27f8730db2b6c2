/*
 * Finds capture files and tells whether the comparisons with tshark can run and whether they must.
 * The settings are read from the environment at each call.
 */
#include "testing/captures.h"

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "testing/tshark.h"

namespace testing_support {

namespace fs = std::filesystem;

fs::path CapturesDir() {
  fs::path dir;
  // A variable set to nothing counts as unset, so a default given at build time still applies.
  if (const char* own = std::getenv("TALVEX_CAPTURES"); own && *own) dir = own;
#ifdef TALVEX_CAPTURES_DEFAULT
  else
    dir = TALVEX_CAPTURES_DEFAULT;
#endif
  std::error_code ec;
  return fs::is_directory(dir, ec) ? dir : fs::path();
}

std::vector<fs::path> CaptureFiles(const fs::path& dir) {
  std::vector<fs::path> files;
  std::error_code ec;
  // With the error code, a missing folder gives an empty list instead of an exception.
  for (auto it = fs::directory_iterator(dir, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string ext = it->path().extension().string();
    if ((ext == ".pcap" || ext == ".pcapng") && it->is_regular_file(ec)) files.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes it repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

bool OracleRequired() {
  const char* required = std::getenv("TALVEX_REQUIRE_ORACLE");
  // Any text but "0" counts as yes, even "false".
  return required != nullptr && *required != '\0' && std::string(required) != "0";
}

std::string MissingOracleInputs(bool captures) {
  std::string missing;
  if (FindTshark().empty()) missing = "tshark is not on the search path (tools/install-deps installs it)";
  if (captures && CapturesDir().empty()) {
    if (!missing.empty()) missing += "; ";
    missing += "the shared captures are missing (TALVEX_CAPTURES names their folder)";
  }
  return missing;
}

}  // namespace testing_support
