#include "file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace dissector_detail {

namespace {

// Closes the descriptor on every path out of a function.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

}  // namespace

FileRead ReadFileBytes(const char* path, std::vector<uint8_t>& out, size_t limit) {
  out.clear();
  if (!path) return FileRead::kCannotOpen;
  Fd fd(::open(path, O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) return FileRead::kCannotOpen;
  struct stat st;
  // A directory or device under a protocol file's name is not a file we can read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return FileRead::kCannotOpen;

  if (st.st_size > 0) out.reserve(std::min<uint64_t>(uint64_t(st.st_size), limit));
  uint8_t chunk[65536];
  while (out.size() < limit) {
    size_t want = std::min<size_t>(sizeof(chunk), limit - out.size());
    ssize_t got = ::read(fd.get(), chunk, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      out.clear();
      return FileRead::kReadError;
    }
    if (got == 0) break;
    out.insert(out.end(), chunk, chunk + got);
  }
  return FileRead::kOk;
}

bool WriteFileBytes(const char* path, std::span<const uint8_t> bytes) {
  if (!path) return false;
  Fd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (fd.get() < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t put = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    done += size_t(put);
  }
  // A failed close can be the first report of a failed write (network and full file systems).
  return ::close(fd.release()) == 0;
}

}  // namespace dissector_detail
