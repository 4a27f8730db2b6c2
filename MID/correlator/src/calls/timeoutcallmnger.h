#pragma once

#include <cstdint>
#include <functional>

#include "Nucleus/timevalue.h"
#include "platform/export.h"

class CCall;

/// An engine's active calls, least recently touched first, linked through the calls' own
/// previous and next pointers; it does not own them. Used by the engine's pipeline thread only.
class TALVEX_EXPORT CTimeoutCallMnger {
 public:
  /// A call expires at a tick whose seconds are at least its last activity's seconds plus this
  /// (unsigned 32-bit seconds; microseconds are not looked at).
  static constexpr uint32_t kTimeoutSeconds = 10;

  CTimeoutCallMnger() = default;
  virtual ~CTimeoutCallMnger() = default;
  CTimeoutCallMnger(const CTimeoutCallMnger&) = delete;
  CTimeoutCallMnger& operator=(const CTimeoutCallMnger&) = delete;

  /// out = the least recently touched call (NULL when empty); 0.
  int GetHead(CCall*& out) const {
    out = m_head;
    return 0;
  }
  CCall* GetTail() const { return m_tail; }
  /// Unlinks the call; -1 when the list is empty or the call is in no list but not its only
  /// element, changing nothing.
  int Remove(CCall* call);
  /// Moves the call to the tail, linking it in when it is in no list; -1 when unlinking fails.
  int Touch(CCall* call);
  /// Ends, oldest first, the calls at the head that have expired at now, stopping at the first
  /// that has not (calls behind it are not looked at). Each is unlinked, then handed to end,
  /// which ends it (its own Remove then finds nothing to do). 0.
  int ExpireIdle(const _STimeVal& now, const std::function<void(CCall*)>& end);

 private:
  CCall* m_head = nullptr;  // least recently touched; NULL when empty
  CCall* m_tail = nullptr;  // most recently touched; NULL when empty
};
