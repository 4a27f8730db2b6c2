#pragma once

namespace testing_support {

/// Pins the time zone to UTC and the locale to C for the whole process, whatever the machine has.
void PinTimeZoneAndLocale();

}  // namespace testing_support
