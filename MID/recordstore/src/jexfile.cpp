/*
 * Wraps POSIX file calls in two styles. The free functions and CFilePtr work with the descriptor's
 * shared file pointer, while CJexFile owns its descriptor and passes an explicit position to each
 * transfer. Transfers go on after short results and interrupted calls, and failures come back as
 * -1 or false.
 */
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <limits>

#include "jexfile_io.h"

int64_t JexFileSeek(JexFileHandle file, int64_t distance, unsigned long method) {
  int whence;
  switch (method) {
    case JEX_FILE_BEGIN:
      whence = SEEK_SET;
      break;
    case JEX_FILE_CURRENT:
      whence = SEEK_CUR;
      break;
    case JEX_FILE_END:
      whence = SEEK_END;
      break;
    default:
      return -1;
  }
  if (file < 0) return -1;
  const off_t position = lseek(file, off_t(distance), whence);
  return position < 0 ? -1 : int64_t(position);
}

int64_t JexFileTell(JexFileHandle file) { return JexFileSeek(file, 0, JEX_FILE_CURRENT); }

// Remembers the file pointer so that the destructor can put it back; -1 records that there is
// nothing to restore.
CFilePtr::CFilePtr(JexFileHandle file) : m_file(file), m_position(file < 0 ? -1 : JexFileTell(file)) {}

CFilePtr::~CFilePtr() {
  if (m_position >= 0) JexFileSeek(m_file, m_position, JEX_FILE_BEGIN);
}

bool CJexFile::Open(const std::string& path, Access access) {
  // The old file is closed first, so a failed open leaves the object closed and not on its former
  // file.
  Close();
  int flags = O_CLOEXEC;
  switch (access) {
    case Access::kReadExisting:
      flags |= O_RDONLY;
      break;
    case Access::kReadWriteExisting:
      flags |= O_RDWR;
      break;
    case Access::kReadWriteCreateEmpty:
      flags |= O_RDWR | O_CREAT | O_TRUNC;
      break;
  }
  do {
    m_fd = ::open(path.c_str(), flags, 0644);
  } while (m_fd < 0 && errno == EINTR);
  return m_fd >= 0;
}

void CJexFile::Close() {
  if (m_fd >= 0) ::close(m_fd);
  m_fd = -1;
}

int64_t CJexFile::ReadAt(uint64_t position, void* out, size_t length) const {
  // A position beyond off_t's range would turn negative in the cast below, so it is refused first.
  if (m_fd < 0 || position > uint64_t(std::numeric_limits<off_t>::max())) return -1;
  auto* cursor = static_cast<uint8_t*>(out);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pread(m_fd, cursor + done, length - done, off_t(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    // Zero means the end of the file, so the caller gets a short count and must compare it with
    // length.
    if (n == 0) break;
    done += size_t(n);
  }
  return int64_t(done);
}

bool CJexFile::WriteAt(uint64_t position, const void* data, size_t length) const {
  if (m_fd < 0 || position > uint64_t(std::numeric_limits<off_t>::max())) return false;
  const auto* cursor = static_cast<const uint8_t*>(data);
  size_t done = 0;
  while (done < length) {
    const ssize_t n = ::pwrite(m_fd, cursor + done, length - done, off_t(position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write that makes no progress counts as a failure; otherwise the loop could spin forever.
    if (n == 0) return false;
    done += size_t(n);
  }
  return true;
}

// fdatasync may leave out metadata such as timestamps that is not needed to read the data back.
bool CJexFile::Sync() const { return m_fd >= 0 && ::fdatasync(m_fd) == 0; }

void CJexFile::StartWriteBack(uint64_t position, size_t length) const {
  if (m_fd < 0 || length == 0) return;
  ::sync_file_range(m_fd, off_t(position), off_t(length), SYNC_FILE_RANGE_WRITE);
}

void CJexFile::ReleaseWritten(uint64_t position, size_t length) const {
  if (m_fd < 0 || length == 0) return;
  // Pages still being written stay cached; waiting for them would hold the writer up for the disk.
  ::posix_fadvise(m_fd, off_t(position), off_t(length), POSIX_FADV_DONTNEED);
}

int64_t CJexFile::Size() const {
  struct stat st {};
  if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return -1;
  return int64_t(st.st_size);
}

bool JexFileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}
