#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/export.h"

/// The most recently used documents, newest first, at most a fixed number. Paths are compared as
/// given: the caller hands them in one normal form (absolute, without "." and "..").
class TALVEX_EXPORT CRecentFileList {
 public:
  /// The command id of the first entry in a menu; entry i has id FIRST_COMMAND + i.
  static constexpr unsigned FIRST_COMMAND = 57616;
  /// At most this many entries fit the menu's command ids.
  static constexpr size_t MAX_ENTRIES = 16;

  /// An empty list that keeps at most maxCount entries (capped at MAX_ENTRIES).
  explicit CRecentFileList(size_t maxCount);

  /// Puts path first; an equal entry moves up, and the last entry falls off a full list. An empty
  /// path is ignored.
  void Add(const std::string& path);
  /// Removes entry index; nothing when there is no such entry.
  void Remove(size_t index);
  /// Replaces the list with paths as stored (newest first): empty and repeated entries are
  /// skipped, the rest cut to the maximum.
  void Assign(const std::vector<std::string>& paths);

  size_t GetSize() const { return m_paths.size(); }
  size_t GetMaxSize() const { return m_maxCount; }
  const std::string& operator[](size_t index) const { return m_paths.at(index); }
  const std::vector<std::string>& paths() const { return m_paths; }

  /// The menu text of entry index: "&<n> " and the path, "&" doubled so that it shows, and a path
  /// longer than maxLength shortened to its first folder, "..." and as many last parts as fit
  /// (the file name always). Empty for no such entry.
  std::string GetDisplayName(size_t index, size_t maxLength = 30) const;

 private:
  size_t m_maxCount;
  std::vector<std::string> m_paths;  // newest first, no two equal, at most m_maxCount
};
