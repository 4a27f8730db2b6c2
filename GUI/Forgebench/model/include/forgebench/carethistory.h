#pragma once

#include <cstddef>
#include <deque>
#include <optional>

/// A caret position: column and line index.
struct SCaretPos {
  int x = 0;
  int line = 0;
  bool operator==(const SCaretPos&) const = default;
};

/// The places a view's caret was, for back and forward. Positions close to the last one are not
/// kept unless they come with a selection.
class CCaretHistory {
 public:
  static constexpr size_t kMaxEntries = 2000;
  /// A caret without a selection this many lines or more from the last entry is recorded.
  static constexpr int kMinDistance = 10;

  /// Records pos (the oldest entry drops out of a full list); the new entry becomes current.
  void Record(SCaretPos pos, bool selection);
  /// The entry before the current one (the first stays the first); nothing before any record.
  std::optional<SCaretPos> Back();
  /// The entry after the current one; nothing at the newest entry or before any record.
  std::optional<SCaretPos> Forward();

  size_t size() const { return m_entries.size(); }
  bool valid() const { return m_valid; }

 private:
  std::deque<SCaretPos> m_entries;
  size_t m_current = 0;  // index into m_entries while m_valid
  bool m_valid = false;
};
