/*
 * Passes once the test program links and starts, without the fixture.
 */
#include <gtest/gtest.h>
TEST(ForgebenchBuilds, Links) { SUCCEED(); }
