#include "flat_map.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

using presenter_detail::FlatMap;

struct Entry {
  uint32_t a;
  uint64_t b;
};

// Keys that fill the table well past its first size, once in a row and once all equal in their
// low bits, so that they are found again after every growth and along long probe runs.
TEST(FlatMap, KeysSurviveGrowthAndClear) {
  struct Case {
    const char* name;
    uint64_t stride;
  } cases[] = {{"consecutive", 1}, {"same low bits", uint64_t(1) << 32}, {"addresses", 88}};
  for (const Case& c : cases) {
    FlatMap<Entry> map;
    std::vector<uint64_t> keys;
    for (uint64_t i = 0; i < 1000; ++i) keys.push_back(0x1000 + i * c.stride);
    for (uint64_t k : keys) {
      bool added = false;
      Entry& e = map.Get(k, added);
      ASSERT_TRUE(added) << c.name << " " << k;
      EXPECT_EQ(e.a, 0u) << c.name;
      e = Entry{uint32_t(k), k * 3};
    }
    for (uint64_t k : keys) {
      bool added = true;
      const Entry& e = map.Get(k, added);
      EXPECT_FALSE(added) << c.name << " " << k;
      EXPECT_EQ(e.a, uint32_t(k)) << c.name;
      EXPECT_EQ(e.b, k * 3) << c.name;
    }
    map.Clear();
    for (uint64_t k : {keys.front(), keys[500], keys.back()}) {
      bool added = false;
      EXPECT_EQ(map.Get(k, added).b, 0u) << c.name;
      EXPECT_TRUE(added) << c.name << " " << k;
    }
  }
}

}  // namespace
