#pragma once

#include <cstdint>

/// A wall-clock or frame time: seconds since 1970-01-01 UTC and a microsecond part, two 32-bit
/// fields as the design's time value has them.
struct _STimeVal {
  int32_t tv_sec;
  int32_t tv_usec;
};
