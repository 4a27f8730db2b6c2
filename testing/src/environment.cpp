/*
 * Pins the process to UTC and the C locale for repeatable text output.
 */
#include "testing/environment.h"

#include <clocale>
#include <cstdlib>
#include <ctime>

namespace testing_support {

void PinTimeZoneAndLocale() {
  setenv("TZ", "UTC", 1);
  setenv("LC_ALL", "C", 1);
  tzset();
  std::setlocale(LC_ALL, "C");
}

}  // namespace testing_support
