#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

/// What tells one version of a file from another: modification time, size and inode (a file
/// replaced by renaming has a new inode even when time and size match).
struct SFileStatus {
  int64_t mtimeNs = 0;
  uint64_t size = 0;
  uint64_t inode = 0;
  bool operator==(const SFileStatus&) const = default;
};

/// The status of path; nothing when it cannot be examined.
std::optional<SFileStatus> StatFile(const std::filesystem::path& path);

/// Watches a document's file for changes made outside the editor. The editor records the
/// status it wrote or read; a later, different status asks once whether to reload, and after a
/// No nothing is asked until the declined flag is cleared (by the next build).
class COutsideChangeWatch {
 public:
  void Record(const SFileStatus& status) { m_recorded = status; }
  /// Forgets the recorded status (a new or reloaded document).
  void Forget() { m_recorded.reset(); }
  void SetDeclined(bool declined) { m_declined = declined; }
  bool declined() const { return m_declined; }

  /// One check with the file's current status (nothing: it cannot be examined). True when the
  /// user is to be asked whether to reload; the new status is then recorded.
  bool Check(const std::optional<SFileStatus>& current);

 private:
  std::optional<SFileStatus> m_recorded;
  bool m_declined = false;
};
