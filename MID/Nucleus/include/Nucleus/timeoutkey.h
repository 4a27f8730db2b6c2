#pragma once

#include "Nucleus/timevalue.h"
#include "platform/export.h"

/// Base of an object that expires after a time of inactivity. The links belong to the
/// CTimeOutKeyManager list the key is in (both NULL while it is in none); subclasses add their own
/// data and are deleted through the virtual destructor when they expire.
class TALVEX_EXPORT ITimeOutKey {
 public:
  /// Unlinked, latest time (0, 0).
  ITimeOutKey() = default;
  /// Copies the links and the time as they are.
  ITimeOutKey(const ITimeOutKey&) = default;
  ITimeOutKey& operator=(const ITimeOutKey&) = default;
  virtual ~ITimeOutKey() = default;

  /// Sets the time of the latest activity.
  void setLatestTime(const _STimeVal& time) { latestTime_ = time; }
  /// The time of the latest activity.
  const _STimeVal& getLatestTime() const { return latestTime_; }
  /// The older neighbour in the list, or NULL.
  ITimeOutKey* getPreviousKey() const { return previous_; }
  void setPreviousKey(ITimeOutKey* key) { previous_ = key; }
  /// The newer neighbour in the list, or NULL.
  ITimeOutKey* getNextKey() const { return next_; }
  void setNextKey(ITimeOutKey* key) { next_ = key; }

 private:
  ITimeOutKey* previous_ = nullptr;  // older neighbour, NULL at the head or unlinked
  ITimeOutKey* next_ = nullptr;      // newer neighbour, NULL at the tail or unlinked
  _STimeVal latestTime_{0, 0};
};

/// An intrusive list of time-out keys in the order in which they were last added, oldest at the
/// head. An owner re-adds a key right after setting its latest time; at each tick the keys
/// inactive for the time-out are unlinked and deleted, oldest first. The manager owns no storage
/// and does not delete the keys left in it when it goes; it takes no lock.
class TALVEX_EXPORT CTimeOutKeyManager {
 public:
  static constexpr int DEFAULT_TIMEOUT_SECONDS = 30;

  /// Empty, time-out 30 seconds.
  CTimeOutKeyManager() = default;
  /// Copies the four members as they are (the copy then shares the keys: tick only one of them).
  CTimeOutKeyManager(const CTimeOutKeyManager&) = default;
  CTimeOutKeyManager& operator=(const CTimeOutKeyManager&) = default;
  virtual ~CTimeOutKeyManager() = default;

  /// Moves key to the tail (unlinking it first when it is in the list); false when it seemed to be
  /// in the list but could not be unlinked.
  bool addTimeoutKey(ITimeOutKey* key);
  /// Unlinks key and clears its links; false when the list is empty or key is not in it.
  bool removeTimeoutKey(ITimeOutKey* key);
  /// The oldest key into first (NULL when empty); true when there is one.
  bool getTimeoutKeys(ITimeOutKey*& first);
  /// The number of keys in the list.
  int getTotalKeyNumber() const { return count_; }
  /// The time-out in seconds.
  int getTimeOutSeconds() const { return timeoutSeconds_; }
  void setTimeOutSeconds(int seconds) { timeoutSeconds_ = seconds; }

  /// Unlinks and deletes, from the head on, every key whose latest seconds plus the time-out are
  /// at or before now's seconds (microseconds play no part); stops at the first key that has not
  /// expired.
  virtual void tickCallback(const _STimeVal& now);

 private:
  ITimeOutKey* head_ = nullptr;  // oldest key
  ITimeOutKey* tail_ = nullptr;  // newest key
  int timeoutSeconds_ = DEFAULT_TIMEOUT_SECONDS;
  int count_ = 0;
};
