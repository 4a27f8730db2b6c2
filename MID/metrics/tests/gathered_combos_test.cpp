// The index of the combinations that messages only gather: found by their words while marked in
// the current epoch, what they gathered handed back once in order, across the table's growth.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "store/frameplan.h"

namespace {

struct KeyShape {
  const char* name;
  size_t width;
  // The words of combination n.
  std::function<std::vector<uint64_t>(uint32_t)> words;
};

// IPv4 addresses as numbers: the varying byte low, or high as in the other byte order.
const KeyShape kShapes[] = {
    {"one word", 1, [](uint32_t n) { return std::vector<uint64_t>{0x0A000000u + n}; }},
    {"pair, low byte varies", 2,
     [](uint32_t n) {
       return std::vector<uint64_t>{0x0A000001u + n % 16, 0x0A010001u + n / 16};
     }},
    {"pair, high byte varies", 2,
     [](uint32_t n) {
       return std::vector<uint64_t>{uint64_t(1 + n % 16) << 24 | 0x0A, uint64_t(1 + n / 16) << 24 | 0x10A};
     }},
    {"three words", 3,
     [](uint32_t n) {
       return std::vector<uint64_t>{n % 3, uint64_t(n) << 40, 7};
     }},
};

struct Index {
  explicit Index(const KeyShape& shape) : shape(shape), words(shape.width) {
    std::vector<const uint64_t*> at;
    for (uint64_t& w : words) at.push_back(&w);
    combos.Reset(at, 1);
  }
  void Set(uint32_t n) {
    const std::vector<uint64_t> now = shape.words(n);
    std::copy(now.begin(), now.end(), words.begin());  // in place: the index holds their addresses
  }
  uint64_t* Find(uint32_t n, uint64_t epoch) {
    Set(n);
    return combos.Find(epoch);
  }
  const KeyShape& shape;
  std::vector<uint64_t> words;
  CGatheredCombos combos;
};

class GatheredCombosTest : public ::testing::TestWithParam<KeyShape> {};

TEST_P(GatheredCombosTest, FindsMarkedCombinationsOfTheirEpochOnly) {
  Index index(GetParam());
  constexpr uint32_t kCount = 200;  // several times the first table's slots
  for (uint32_t n = 0; n < kCount; n += 2) {
    index.Set(n);
    index.combos.Mark(n, n < kCount / 2 ? 5 : 6);
  }
  for (uint32_t n = 0; n < kCount; ++n) {
    SCOPED_TRACE(n);
    const uint64_t epoch = n < kCount / 2 ? 5 : 6;
    EXPECT_EQ(index.Find(n, epoch) != nullptr, n % 2 == 0);
    EXPECT_EQ(index.Find(n, epoch + 1), nullptr);
  }
  // Marked again in a later epoch: found there, not in the old one.
  index.Set(0);
  index.combos.Mark(0, 9);
  EXPECT_NE(index.Find(0, 9), nullptr);
  EXPECT_EQ(index.Find(0, 5), nullptr);
}

TEST_P(GatheredCombosTest, SpreadsWhatEachCombinationGatheredOnceInOrderAcrossGrowth) {
  Index index(GetParam());
  using Spread = std::tuple<uint32_t, uint64_t, int32_t, uint64_t, uint64_t, uint64_t>;
  std::vector<Spread> expected;
  // Combination n (numbered 1000 + n) is gathered n % 3 + 1 times; new ones are marked between
  // gatherings, so that the table grows while combinations wait to be spread.
  uint64_t base = 0;
  for (uint32_t n = 0; n < 120; ++n) {
    index.Set(n);
    index.combos.Mark(1000 + n, 3);
    uint64_t sums[3] = {0, 0, 0};
    for (uint32_t k = 0; k <= n % 3; ++k) {
      uint64_t* record = index.Find(n, 3);
      ASSERT_NE(record, nullptr) << n;
      uint64_t* sum = index.combos.Gather(record, ++base, {int32_t(100 + n), int32_t(k)});
      for (size_t w = 0; w < 3; ++w) sum[w] += n + w, sums[w] += n + w;
    }
    expected.emplace_back(1000 + n, base, int32_t(100 + n), sums[0], sums[1], sums[2]);
  }
  std::vector<Spread> spread;
  auto collect = [&](uint32_t combo, uint64_t last, const _STimeVal& time, const uint64_t* sum) {
    spread.emplace_back(combo, last, time.tv_sec, sum[0], sum[1], sum[2]);
    EXPECT_EQ(time.tv_usec, int32_t((combo - 1000) % 3));  // the last gathering's
  };
  // Each combination but the first is named one ahead of its own spread.
  std::vector<uint32_t> ahead;
  const auto seeAhead = [&](uint32_t combo) { ahead.push_back(combo); };
  index.combos.Spread<1>(seeAhead, collect);
  EXPECT_EQ(spread, expected);
  std::vector<uint32_t> later;
  for (size_t i = 1; i < expected.size(); ++i) later.push_back(std::get<0>(expected[i]));
  EXPECT_EQ(ahead, later);
  // Nothing waits after a spread, and a combination starts again from nothing.
  spread.clear();
  index.combos.Spread<1>(seeAhead, collect);
  EXPECT_TRUE(spread.empty());
  uint64_t* record = index.Find(7, 3);
  ASSERT_NE(record, nullptr);
  index.combos.Gather(record, 500, {1, 1})[0] += 4;
  index.combos.Spread<1>(seeAhead, collect);
  EXPECT_EQ(spread, (std::vector<Spread>{{1007, 500, 1, 4, 0, 0}}));
}

INSTANTIATE_TEST_SUITE_P(Shapes, GatheredCombosTest, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<KeyShape>& info) {
                           std::string name = info.param.name;
                           for (char& c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

}  // namespace
