// The overview list's row cache over a real trace: one build per row however many cells and roles
// are asked, a copy that outlives the builder's next row, and a failing row.

#include "triopane/rowcache.h"

#include <gtest/gtest.h>

#include "presenter/decviewbuilder.h"
#include "testing/captures.h"
#include "testing/decoder_view_host.h"

namespace {

TEST(RowCache, OneBuildPerRowAndAnOwnedCopy) {
  if (testing_support::CapturesDir().empty()) GTEST_SKIP() << "the shared captures are not there";
  testing_support::DecoderViewHost host(testing_support::CapturesDir() / "dns_udp.pcap");
  ASSERT_TRUE(host.Ok()) << host.Error();
  ASSERT_GE(host.FrameCount(), 2u);
  triopane::RowCache cache;
  cache.SetBuilder(host.GetDecViewBuilder());
  const triopane::RowCopy* first = cache.Row(0);
  ASSERT_NE(first, nullptr);
  const std::vector<std::string> cells = first->cells;
  ASSERT_FALSE(cells.empty());
  EXPECT_EQ(cells[0], "0");
  for (int i = 0; i < 10; ++i) EXPECT_EQ(cache.Row(0), first);
  EXPECT_EQ(cache.Builds(), 1u);
  // The builder's next row reuses its arena; the copy stays.
  _SMoColumnInfo* other = nullptr;
  ASSERT_EQ(host.GetDecViewBuilder()->GetMoViewInfo(1, other), 0);
  EXPECT_EQ(cache.Row(0)->cells, cells);
  EXPECT_EQ(cache.Row(1)->cells[0], "1");
  EXPECT_EQ(cache.Builds(), 2u);
  cache.Forget();
  cache.Row(1);
  EXPECT_EQ(cache.Builds(), 3u);
  // A row past the trace fails once and stays failed.
  EXPECT_EQ(cache.Row(int(host.FrameCount())), nullptr);
  EXPECT_EQ(cache.Row(int(host.FrameCount())), nullptr);
  EXPECT_EQ(cache.Builds(), 4u);
  EXPECT_EQ(cache.Row(-1), nullptr);
}

}  // namespace
