#include "Nucleus/timediff.h"

#include <ostream>

namespace {
constexpr int32_t kNanosPerSecond = 1000000000;
}

CTimeDiff CTimeDiff::operator+(const CTimeDiff& other) const {
  int32_t secs = tSecs_ + other.tSecs_;
  int32_t nanos = tNanoSecs_ + other.tNanoSecs_;
  if (nanos > kNanosPerSecond - 1) {
    secs += 1;
    nanos -= kNanosPerSecond;
  }
  return {secs, nanos};
}

CTimeDiff CTimeDiff::operator-(const CTimeDiff& other) const {
  int32_t secs = tSecs_ - other.tSecs_;
  int32_t nanos = tNanoSecs_ - other.tNanoSecs_;
  if (nanos < 0) {
    secs -= 1;
    nanos += kNanosPerSecond;
  }
  return {secs, nanos};
}

int CTimeDiff::compare(const CTimeDiff& other) const {
  if (tSecs_ != other.tSecs_) return tSecs_ > other.tSecs_ ? 1 : -1;
  if (tNanoSecs_ != other.tNanoSecs_) return tNanoSecs_ > other.tNanoSecs_ ? 1 : -1;
  return 0;
}

std::ostream& operator<<(std::ostream& out, const CTimeDiff& diff) {
  return out << "CTimeDiff["
             << "tSecs: " << diff.getSecs() << ", "
             << "tNanoSecs: " << diff.getNanoSecs() << "]";
}
