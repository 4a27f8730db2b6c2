#include "Nucleus/timevalue.h"

#include <time.h>

#include <mutex>

extern "C" int JexGetTimeOfDay(_STimeVal* tv, void* tz) {
  if (tv != nullptr) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    // The time value keeps the 32-bit seconds field of the design.
    tv->tv_sec = static_cast<int32_t>(now.tv_sec);
    tv->tv_usec = static_cast<int32_t>(now.tv_nsec / 1000);
  }
  if (tz != nullptr) {
    static std::once_flag zoneRead;
    std::call_once(zoneRead, [] { tzset(); });
    int* out = static_cast<int*>(tz);
    out[0] = static_cast<int>(::timezone / 60);
    out[1] = ::daylight;
  }
  return 0;
}
