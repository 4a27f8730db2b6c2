#pragma once

#include <cstdint>

#include "platform/export.h"

/// A wall-clock or frame time: seconds since 1970-01-01 UTC and a microsecond part, two 32-bit
/// fields as the design's time value has them.
struct _STimeVal {
  int32_t tv_sec;
  int32_t tv_usec;
};

extern "C" {
/// Fills *tv (when not NULL) with the wall-clock time: seconds since 1970-01-01 UTC and
/// microseconds 0 to 999 999. When tz is not NULL it is filled as two ints, the local time zone's
/// minutes west of UTC and the C runtime's daylight-saving flag (the time-zone information is
/// read from the environment on the first call that asks for it). Always 0; callable from any thread.
TALVEX_EXPORT int JexGetTimeOfDay(_STimeVal* tv, void* tz);
}
