/*
 * Tests the wall-clock function and the arithmetic, comparison and text of time differences. The
 * clock reading is bracketed by two readings of the system clock, as its exact value can't be
 * known beforehand. Sums, differences and comparisons run from tables whose rows sit at the edges
 * of a second, where a carry or borrow starts or just fails to.
 */
#include "Nucleus/timevalue.h"

#include <gtest/gtest.h>

#include <ctime>
#include <sstream>

#include "Nucleus/timediff.h"

namespace {

TEST(JexGetTimeOfDay, GivesTheWallClockAndTheZoneOfTheEnvironment) {
  // Neither field may keep its -1: the checks below require both to be written.
  _STimeVal now{-1, -1};
  // std::time reads a coarse clock that can lag the precise one by a tick; read the same clock.
  timespec before{}, after{};
  // The reading must fall between these two in whole seconds, so a second that turns over during
  // the test does no harm.
  clock_gettime(CLOCK_REALTIME, &before);
  EXPECT_EQ(JexGetTimeOfDay(&now, nullptr), 0);
  clock_gettime(CLOCK_REALTIME, &after);
  EXPECT_GE(now.tv_sec, static_cast<int32_t>(before.tv_sec));
  EXPECT_LE(now.tv_sec, static_cast<int32_t>(after.tv_sec));
  EXPECT_GE(now.tv_usec, 0);
  EXPECT_LT(now.tv_usec, 1000000);

  // Filled with a value other than 0, so that the zeros expected below must come from the call.
  int zone[2] = {-7, -7};  // the test binaries run with TZ=UTC
  EXPECT_EQ(JexGetTimeOfDay(nullptr, zone), 0);
  EXPECT_EQ(zone[0], 0);
  EXPECT_EQ(zone[1], 0);
  // Either pointer may be null, and so may both.
  EXPECT_EQ(JexGetTimeOfDay(nullptr, nullptr), 0);
}

struct ArithmeticCase {
  const char* what;
  CTimeDiff a, b;
  CTimeDiff sum, difference;
};

class TimeDiffArithmetic : public testing::TestWithParam<ArithmeticCase> {};

// Seconds and nanoseconds are compared separately, so a result left as 0 s and 1999999998 ns would
// fail where 1 s and 999999998 ns is expected.
TEST_P(TimeDiffArithmetic, CarriesAndBorrowsOneSecond) {
  const ArithmeticCase& c = GetParam();
  const CTimeDiff sum = c.a + c.b;
  const CTimeDiff difference = c.a - c.b;
  EXPECT_EQ(sum.getSecs(), c.sum.getSecs()) << c.what;
  EXPECT_EQ(sum.getNanoSecs(), c.sum.getNanoSecs()) << c.what;
  EXPECT_EQ(difference.getSecs(), c.difference.getSecs()) << c.what;
  EXPECT_EQ(difference.getNanoSecs(), c.difference.getNanoSecs()) << c.what;
}

// For 3.4 s minus 1.599999999 s, the nanoseconds give -199999999; borrowing a second makes them
// 800000001 and the seconds 3 - 1 - 1 = 1. A negative result keeps its nanoseconds positive: 1 s
// minus 2.5 s is -2 s plus 500000000 ns.
INSTANTIATE_TEST_SUITE_P(
    Table, TimeDiffArithmetic,
    testing::Values(
        ArithmeticCase{"carry at the last nanosecond", {1, 999999999}, {0, 1}, {2, 0}, {1, 999999998}},
        ArithmeticCase{"borrow for one nanosecond", {2, 0}, {0, 1}, {2, 1}, {1, 999999999}},
        ArithmeticCase{
            "no carry below a second", {3, 400000000}, {1, 599999999}, {4, 999999999}, {1, 800000001}},
        ArithmeticCase{
            "largest nanoseconds both sides", {0, 999999999}, {0, 999999999}, {1, 999999998}, {0, 0}},
        ArithmeticCase{
            "earlier minus later is negative", {1, 0}, {2, 500000000}, {3, 500000000}, {-2, 500000000}},
        ArithmeticCase{"zero", {}, {}, {0, 0}, {0, 0}}));

struct CompareCase {
  const char* what;
  CTimeDiff a, b;
  int expected;  // a.compare(b)
};

class TimeDiffCompare : public testing::TestWithParam<CompareCase> {};

// Swapping the operands must give the exact opposite, and the six operators must agree with the
// sign of compare.
TEST_P(TimeDiffCompare, SecondsFirstThenNanoseconds) {
  const CompareCase& c = GetParam();
  EXPECT_EQ(c.a.compare(c.b), c.expected) << c.what;
  EXPECT_EQ(c.b.compare(c.a), -c.expected) << c.what;
  EXPECT_EQ(c.a == c.b, c.expected == 0) << c.what;
  EXPECT_EQ(c.a != c.b, c.expected != 0) << c.what;
  EXPECT_EQ(c.a < c.b, c.expected < 0) << c.what;
  EXPECT_EQ(c.a <= c.b, c.expected <= 0) << c.what;
  EXPECT_EQ(c.a > c.b, c.expected > 0) << c.what;
  EXPECT_EQ(c.a >= c.b, c.expected >= 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Table, TimeDiffCompare,
                         testing::Values(CompareCase{"equal", {5, 10}, {5, 10}, 0},
                                         CompareCase{
                                             "seconds decide over nanoseconds", {6, 0}, {5, 999999999}, 1},
                                         CompareCase{"nanoseconds at equal seconds", {5, 9}, {5, 10}, -1},
                                         CompareCase{"negative seconds", {-1, 0}, {0, 0}, -1}));

TEST(TimeDiff, ValidityCopyAndText) {
  EXPECT_TRUE(CTimeDiff().isValid());
  EXPECT_TRUE(CTimeDiff(0, 0).isValid());
  // A negative value in either part alone makes the difference invalid.
  EXPECT_FALSE(CTimeDiff(-1, 5).isValid());
  EXPECT_FALSE(CTimeDiff(1, -5).isValid());

  CTimeDiff copy(CTimeDiff(7, 8));
  const CTimeDiff& self = copy;
  copy = self;  // assignment to itself changes nothing
  EXPECT_EQ(copy, CTimeDiff(7, 8));

  std::ostringstream text;
  // The nanoseconds print as a plain number, without padding to nine digits.
  text << CTimeDiff(12, 345);
  EXPECT_EQ(text.str(), "CTimeDiff[tSecs: 12, tNanoSecs: 345]");
}

}  // namespace
