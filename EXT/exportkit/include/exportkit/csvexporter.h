#pragma once

#include <cstdio>
#include <string>

#include "platform/export.h"

/// Writes the text lines of a decoder view into a CSV file, each ended by "\r\n".
class TALVEX_EXPORT CCSVExporter {
 public:
  CCSVExporter() = default;
  ~CCSVExporter();
  CCSVExporter(const CCSVExporter&) = delete;
  CCSVExporter& operator=(const CCSVExporter&) = delete;

  /// Creates (or empties) the file at path, closing one opened before; 0, or -1.
  int InitExportedCSVFileName(std::string path);
  /// Appends line and "\r\n"; 0, or -1 when no file is open or the write failed.
  int WriteOneFrameText(std::string line);
  /// Writes what is buffered and closes the file; 0, or -1 when no file was open or any write
  /// since the file was opened failed.
  int CloseCSVFile();

 private:
  std::FILE* m_file = nullptr;
  bool m_failed = false;  ///< a write since opening failed
};
