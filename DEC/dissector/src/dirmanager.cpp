#include "dissector/dirmanager.h"

#include <unistd.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "platform/dynlib.h"
#include "platform/statedir.h"

namespace {

// Any function of this library: its address tells which loaded file is the library.
void Anchor() {}

bool EndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

}  // namespace

CDirManager* CDirManager::CreateInstance() {
  static CDirManager instance;
  return &instance;
}

CDirManager::CDirManager() { Derive(dynlib::PathOfLoadedFile(reinterpret_cast<const void*>(&Anchor))); }

CDirManager::CDirManager(const std::string& libraryPath) { Derive(libraryPath); }

CDirManager::~CDirManager() = default;

void CDirManager::Derive(const std::string& libraryPath) {
  // The debug pattern contains the release one, so it is tested first. Both are matched as whole
  // path components at the end of the path, so ".../xbin/libdissector.so" is no release layout.
  static constexpr std::string_view kDebug = "/dbin/libdissector.so";
  static constexpr std::string_view kRelease = "/bin/libdissector.so";
  std::string root;
  bool debug = false;
  if (EndsWith(libraryPath, kDebug)) {
    root = libraryPath.substr(0, libraryPath.size() - kDebug.size() + 1);
    debug = true;
  } else if (EndsWith(libraryPath, kRelease)) {
    root = libraryPath.substr(0, libraryPath.size() - kRelease.size() + 1);
  } else if (!libraryPath.empty()) {
    // Any other folder is taken for the binary folder: the root is its parent.
    std::filesystem::path folder = std::filesystem::path(libraryPath).parent_path();
    std::filesystem::path parent = folder.has_relative_path() ? folder.parent_path() : folder;
    root = parent.string();
  }
  if (root.empty()) {
    std::error_code ec;
    root = std::filesystem::current_path(ec).string();
  }
  if (root.empty() || root.back() != '/') root += '/';

  m_stkDir = root + "stk/";
  m_tmpStkDir = m_stkDir + "tmp/";
  m_protocolDir = root + "protocol/";
  m_reasmDir = root + (debug ? "dreasm/" : "reasm/");
  m_confDir = root + "conf/";
}

char* CDirManager::GetTmpStkDir() {
  std::call_once(m_tmpChosen, [this] { ChooseTmpStkDir(); });
  std::error_code ec;
  if (!std::filesystem::exists(m_tmpStkDir, ec)) std::filesystem::create_directory(m_tmpStkDir, ec);
  return m_tmpStkDir.data();
}

void CDirManager::ChooseTmpStkDir() {
  std::error_code ec;
  // Without a stack folder there is no installation to choose for.
  if (!std::filesystem::is_directory(m_stkDir, ec)) return;
  if (!std::filesystem::exists(m_tmpStkDir, ec)) std::filesystem::create_directory(m_tmpStkDir, ec);
  if (std::filesystem::is_directory(m_tmpStkDir, ec) && ::access(m_tmpStkDir.c_str(), W_OK | X_OK) == 0)
    return;
  // An installation under a system prefix is not the user's to write: the user's state folder
  // holds the temporary stacks instead.
  const std::filesystem::path state = statedir::Folder();
  if (state.empty()) return;
  m_tmpStkDir = (state / "stk-tmp").string() + "/";
}
