/*
 * Both outputs of a compile are first created under temporary names and take their real names only
 * at the end. Create has to succeed on both objects before PutInPlace can rename them. An object
 * whose file was never renamed deletes it in its destructor, so an early return leaves no
 * temporary file behind.
 */
#include "output_files.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>

namespace qordriver {

OutputNames OutputNamesOf(const std::string& sourcePath) {
  // The first match counts: "a.qor.qor" gives "a.cti" and "a.din".
  const size_t at = sourcePath.find(".qor");
  const std::string stem = at == std::string::npos ? sourcePath : sourcePath.substr(0, at);
  return OutputNames{stem + ".cti", stem + ".din"};
}

CTempOutput::~CTempOutput() {
  if (!path_.empty() && !placed_) ::unlink(path_.c_str());
}

bool CTempOutput::Create(const std::string& destination) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate =
        destination + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(counter++);
    // O_EXCL: the name is ours alone, never an existing file or a link planted under it.
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      path_ = std::move(candidate);
      destination_ = destination;
      return true;
    }
    // Only a taken name is worth another try, with the next counter value.
    if (errno != EEXIST) return false;
  }
  return false;
}

bool PutInPlace(CTempOutput& din, CTempOutput& cti, std::string& failed) {
  failed.clear();
  // No rename was tried, so failed stays empty here.
  if (din.path_.empty() || cti.path_.empty()) return false;
  if (std::rename(din.path_.c_str(), din.destination_.c_str()) != 0) {
    failed = din.destination_;
    return false;
  }
  din.placed_ = true;
  if (std::rename(cti.path_.c_str(), cti.destination_.c_str()) != 0) {
    ::unlink(din.destination_.c_str());
    failed = cti.destination_;
    return false;
  }
  cti.placed_ = true;
  return true;
}

}  // namespace qordriver
