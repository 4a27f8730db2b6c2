#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "recordstore/jexfile.h"

/// An owned file descriptor with positional reads and writes that retry short transfers.
/// Positional IO leaves the file pointer alone, so a failed write can be retried at the
/// same place and readers never depend on where another user left the pointer.
class CJexFile {
 public:
  enum class Access {
    kReadExisting,          ///< read only, the file must exist
    kReadWriteExisting,     ///< read and write, the file must exist
    kReadWriteCreateEmpty,  ///< read and write, created or emptied
  };

  CJexFile() = default;
  ~CJexFile() { Close(); }
  CJexFile(const CJexFile&) = delete;
  CJexFile& operator=(const CJexFile&) = delete;

  /// Opens `path` (closing any file held before); false when it cannot be opened.
  bool Open(const std::string& path, Access access);
  void Close();
  bool IsOpen() const { return m_fd >= 0; }
  JexFileHandle Handle() const { return m_fd; }

  /// Reads up to `length` bytes at `position`; the bytes read (fewer at the end of the file),
  /// or -1 on an error.
  int64_t ReadAt(uint64_t position, void* out, size_t length) const;
  /// Writes all `length` bytes at `position`; false when any of them could not be written.
  bool WriteAt(uint64_t position, const void* data, size_t length) const;
  /// Commits the file's data to the disk; false on failure.
  bool Sync() const;
  /// Starts writing [position, position + length) to the disk and returns at once. A hint: it
  /// reports nothing, Sync still commits.
  void StartWriteBack(uint64_t position, size_t length) const;
  /// Drops the pages of [position, position + length) that have reached the disk from the page
  /// cache, so that a long run of writes keeps recycling the same memory instead of taking fresh
  /// pages (each of which the system must first clear). A hint: the bytes stay readable.
  void ReleaseWritten(uint64_t position, size_t length) const;
  /// The file's size, or -1 on failure.
  int64_t Size() const;

 private:
  int m_fd = -1;
};

/// True when a file (of any kind) exists under `path`.
bool JexFileExists(const std::string& path);
