#include <gtest/gtest.h>

#include "testing/environment.h"

// Every test binary runs with the same pinned time zone and locale, whatever the machine has.
int main(int argc, char** argv) {
  testing_support::PinTimeZoneAndLocale();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
