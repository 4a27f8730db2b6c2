// The bytes of every KPI table a run writes, pinned by a digest per file: the shipped Traffic
// definitions, and items that exercise the other write paths (no reset, interval 0, "or"
// dimensions, an item with dimensions that is not indexed, values that expire and come back,
// the maximum number), over one generated frame sequence. The digests were taken from the
// straightforward write path (a fresh row per write); a faster path must write the same bytes.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "kpi_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace metrics_test;

uint64_t Fnv1a(const std::vector<uint8_t>& bytes) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (uint8_t b : bytes) hash = (hash ^ b) * 0x100000001b3ull;
  return hash;
}

// Frames every 140 ms over 210 s: five sources, four destinations, lengths that vary;
// source 10.0.0.5 is silent from 60 s to 140 s, longer than every time-out below.
void FeedSequence(KpiRun& run) {
  run.Begin();
  for (int i = 0; i < 1500; ++i) {
    const double time = 10 + i * 0.14;
    uint8_t src = uint8_t(1 + (i * 7) % 5);
    if (src == 5 && time >= 70 && time < 150) src = 1;
    run.Feed(UdpFrame(src, uint8_t(1 + (i / 3) % 4), size_t(i % 23)), time);
  }
  run.End();
}

// File name -> digest of its bytes, over the session's KPI folder.
std::map<std::string, std::string> Digests(KpiRun& run) {
  std::map<std::string, std::string> digests;
  for (const auto& entry : fs::directory_iterator(run.dir.path() / "session" / "KPI")) {
    char text[17];
    std::snprintf(text, sizeof text, "%016llx",
                  static_cast<unsigned long long>(Fnv1a(testing_support::ReadBytes(entry.path()))));
    digests[entry.path().filename().string()] = text;
  }
  return digests;
}

std::string Listing(const std::map<std::string, std::string>& digests) {
  std::string text;
  for (auto& [name, digest] : digests) text += "      {\"" + name + "\", \"" + digest + "\"},\n";
  return text;
}

TEST(KpiTables, TheShippedTrafficTablesKeepTheirBytes) {
  KpiRun run;
  const std::string shipped =
      testing_support::ReadAll(fs::path(TALVEX_TREE) / "conf" / "KPI" / "Traffic.xml");
  ASSERT_EQ(run.Load({{"Traffic", shipped}}), 0);
  FeedSequence(run);
  run.store->Release();
  run.store = nullptr;
  const std::map<std::string, std::string> expected = {
#include "data/kpi/traffic_digests.inc"
  };
  const auto digests = Digests(run);
  EXPECT_EQ(digests, expected) << Listing(digests);
}

TEST(KpiTables, TheOtherWritePathsKeepTheirBytes) {
  const std::string items =
      CountItem("grow", "interval=\"1000\" reset=\"false\"",
                "<dimensions><dim_value name=\"src\"/></dimensions>") +
      CountItem("each", "interval=\"0\"",
                "<dimensions type=\"and\"><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>") +
      CountItem("either", "interval=\"2000\"",
                "<dimensions type=\"or\"><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>") +
      CountItem("flat", "interval=\"1500\" dim_indexed=\"false\"",
                "<dimensions><dim_value name=\"dst\"/></dimensions>");
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(items, "timeout=\"20\" maxnumber=\"12\"")}}), 0);
  FeedSequence(run);
  run.store->Release();
  run.store = nullptr;
  const std::map<std::string, std::string> expected = {
#include "data/kpi/paths_digests.inc"
  };
  const auto digests = Digests(run);
  EXPECT_EQ(digests, expected) << Listing(digests);
}

}  // namespace
