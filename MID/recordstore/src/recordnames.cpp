/*
 * Builds the path of one numbered file from the session folder, the subfolder of its table type,
 * the prefix and the index; an empty string reports failure.
 */
#include "recordnames.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "Nucleus/session.h"

std::string RecordFileName(_eAppRecordFileType type, SessionInterface* session, const std::string& prefix,
                           uint32_t index) {
  const char* sessionDir = session ? session->GetSessionDir() : nullptr;
  const bool inSession = sessionDir && *sessionDir;
  const bool ownFolder = type == APP_RECORD_FILE_CALL_TABLE || type == APP_RECORD_FILE_KPI_TABLE;
  if (ownFolder && !inSession) return {};
  // A series lives directly in its folder: a table name from outside must not lead elsewhere.
  if (inSession && prefix.find('/') != std::string::npos) return {};
  // A NUL inside the name would end it early for system calls that take C strings.
  if (prefix.find('\0') != std::string::npos) return {};

  std::string folder;
  if (inSession) {
    folder = sessionDir;
    if (folder.back() != '/') folder += '/';
    if (ownFolder) {
      folder += type == APP_RECORD_FILE_CALL_TABLE ? "CT/" : "KPI/";
      std::error_code ec;
      std::filesystem::create_directories(folder, ec);
      if (ec || !std::filesystem::is_directory(folder, ec)) return {};
    }
  }
  char number[16];
  // Index 12 gives "00000012". SeriesPrefix in the reader strips exactly eight digits and the
  // extension, so the two must change together.
  std::snprintf(number, sizeof number, "%.8u", index);
  std::string name = folder + prefix + number + ".rcd";
  if (name.size() > kMaxRecordFileName) return {};
  return name;
}
