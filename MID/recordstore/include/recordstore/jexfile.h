#pragma once

#include <cstdint>

#include "platform/export.h"

/// An open file as the record-file classes hand it around (a POSIX descriptor).
using JexFileHandle = int;
constexpr JexFileHandle JEX_INVALID_FILE = -1;

/// Starting points of `JexFileSeek`.
constexpr unsigned long JEX_FILE_BEGIN = 0;
constexpr unsigned long JEX_FILE_CURRENT = 1;
constexpr unsigned long JEX_FILE_END = 2;

/// Moves the file pointer of `file` by `distance` from the start, the current position or the
/// end (`method`); returns the new position, or -1 when the move fails or the method is unknown.
TALVEX_EXPORT int64_t JexFileSeek(JexFileHandle file, int64_t distance, unsigned long method);
/// The current position of the file pointer of `file`; -1 on failure.
TALVEX_EXPORT int64_t JexFileTell(JexFileHandle file);

/// Remembers a file's pointer position and moves the pointer back there when it goes out of
/// scope (nothing for an invalid handle or one whose position cannot be had).
class TALVEX_EXPORT CFilePtr {
 public:
  explicit CFilePtr(JexFileHandle file);
  virtual ~CFilePtr();
  CFilePtr(const CFilePtr&) = delete;
  CFilePtr& operator=(const CFilePtr&) = delete;

 private:
  JexFileHandle m_file;
  int64_t m_position;  // -1 when there is nothing to restore
};
