/*
 * Reads a file's modification time, size and inode, and reports a change once by comparing them
 * with the status last recorded.
 */
#include "forgebench/filestatus.h"

#include <sys/stat.h>

std::optional<SFileStatus> StatFile(const std::filesystem::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  SFileStatus status;
  status.mtimeNs = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  status.size = uint64_t(st.st_size);
  status.inode = uint64_t(st.st_ino);
  return status;
}

bool COutsideChangeWatch::Check(const std::optional<SFileStatus>& current) {
  if (!current) return false;
  if (!m_recorded) {
    m_recorded = current;
    return false;
  }
  // While declined the record stays as it was, so a change made meanwhile is reported once
  // declining ends.
  if (m_declined || *current == *m_recorded) return false;
  m_recorded = current;
  return true;
}
