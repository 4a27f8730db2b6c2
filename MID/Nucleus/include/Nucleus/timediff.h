#pragma once

#include <cstdint>
#include <iosfwd>

#include "platform/export.h"

/// A time difference in whole seconds and nanoseconds, with carry and borrow arithmetic.
/// A normalised value has nanoseconds 0 to 999 999 999.
class TALVEX_EXPORT CTimeDiff {
 public:
  /// (0, 0).
  CTimeDiff() = default;
  /// (seconds, nanoseconds) as given.
  CTimeDiff(int32_t seconds, int32_t nanoSeconds) : tSecs_(seconds), tNanoSecs_(nanoSeconds) {}
  CTimeDiff(const CTimeDiff&) = default;
  CTimeDiff& operator=(const CTimeDiff&) = default;
  virtual ~CTimeDiff() = default;

  /// The seconds.
  int32_t getSecs() const { return tSecs_; }
  /// The nanoseconds.
  int32_t getNanoSecs() const { return tNanoSecs_; }

  /// Seconds and nanoseconds added separately; nanoseconds above 999 999 999 carry one second.
  CTimeDiff operator+(const CTimeDiff& other) const;
  /// Seconds and nanoseconds subtracted separately; negative nanoseconds borrow one second.
  CTimeDiff operator-(const CTimeDiff& other) const;
  /// 1 when this is later than other, -1 when earlier, 0 when equal: seconds first, then
  /// nanoseconds.
  int compare(const CTimeDiff& other) const;
  bool operator==(const CTimeDiff& other) const { return compare(other) == 0; }
  bool operator!=(const CTimeDiff& other) const { return compare(other) != 0; }
  bool operator<(const CTimeDiff& other) const { return compare(other) < 0; }
  bool operator<=(const CTimeDiff& other) const { return compare(other) <= 0; }
  bool operator>(const CTimeDiff& other) const { return compare(other) > 0; }
  bool operator>=(const CTimeDiff& other) const { return compare(other) >= 0; }
  /// True when neither part is negative.
  bool isValid() const { return tSecs_ >= 0 && tNanoSecs_ >= 0; }

 private:
  int32_t tSecs_ = 0;      // whole seconds
  int32_t tNanoSecs_ = 0;  // nanoseconds on top of the seconds
};

/// Writes "CTimeDiff[tSecs: <seconds>, tNanoSecs: <nanoseconds>]".
TALVEX_EXPORT std::ostream& operator<<(std::ostream& out, const CTimeDiff& diff);
