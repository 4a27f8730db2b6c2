// The KPI store: its lookups, loads and resets, the writer's flush and progress, the names of
// index tables, a saved session read back, and reads from another thread during a run.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "Nucleus/winmessages.h"
#include "kpi_fixture.h"
#include "metrics/kpigroup.h"
#include "metrics/kpiguischeme.h"
#include "metrics/kpiitem.h"
#include "platform/instancename.h"
#include "testing/files.h"

namespace {

namespace fs = std::filesystem;
using namespace metrics_test;

const std::string kPerSrc =
    CountItem("per_src", "interval=\"1000\"", "<dimensions><dim_value name=\"src\"/></dimensions>");
const std::string kPkts = CountItem("pkts", "interval=\"0\" reset=\"false\" dim_indexed=\"false\"");

std::vector<LPARAM> Progress(const testing_support::RecordingWindow& window) {
  std::vector<LPARAM> values;
  for (auto& m : window.messages())
    if (m.msg == WM_PIPELINE_PROGRESS && !m.sent) values.push_back(m.lParam);
  return values;
}

TEST(KpiStore, UnknownNamesAndEmptyTables) {
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(kPkts + kPerSrc)}}), 0);
  IKpiIO* io = run.store;
  KpiRecordMap* out = nullptr;
  EXPECT_EQ(io->GetKpiRecordCount("nope"), RECORD_NONE);
  EXPECT_EQ(io->ReadKpiRecord("nope", 0, out), -1);
  EXPECT_EQ(io->GetDimRecordCount("nope"), RECORD_NONE);
  EXPECT_EQ(io->ReadDimRecord("nope", 0, out), -1);
  EXPECT_EQ(io->ReadDimValueRecord("nope", nullptr, "k", 0, out), -1);
  EXPECT_EQ(io->FindKpiItem("nope"), nullptr);
  EXPECT_EQ(io->ReadKpiRecord("pkts", RECORD_NONE, out), -1) << "an empty table has no last record";
  EXPECT_EQ(io->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.1", RECORD_NONE, out), -1);

  run.Begin();
  for (int i = 0; i < 10; ++i) run.Feed(UdpFrame(1, 2, size_t(i)), 10 + i * 0.1);
  run.End();
  ASSERT_EQ(io->GetKpiRecordCount("pkts"), 10u);
  ASSERT_EQ(io->ReadKpiRecord("pkts", RECORD_NONE, out), 0);
  EXPECT_EQ(Int((*out)["pkts"]), 10) << "all ones reads record 9";
  ASSERT_EQ(io->ReadKpiRecord("pkts", 3, out), 0);
  EXPECT_EQ(Int((*out)["pkts"]), 4);
  EXPECT_EQ(out->size(), 2u);  // the KPI value and "time"
  EXPECT_EQ(io->ReadKpiRecord("pkts", 10, out), -1);
}

TEST(KpiStore, LoadsAndResets) {
  KpiRun run;
  // Instances load in name order; their groups go into one list in that order.
  const std::string second = "<kpi><kpi_group name=\"h\">" + kPkts + "</kpi_group></kpi>";
  ASSERT_EQ(run.Load({{"b_second", second}, {"a_first", Definitions(kPerSrc)}}), 0);
  std::list<CKpiGroup*>* groups = nullptr;
  ASSERT_EQ(run.store->GetKpiGroups(groups), 0);
  std::vector<std::string> names;
  for (CKpiGroup* g : *groups) names.push_back(g->GetGroupName());
  EXPECT_EQ(names, (std::vector<std::string>{"g", "h"}));
  ASSERT_NE(run.Item("per_src"), nullptr);
  EXPECT_NE(run.Item("per_src")->GetKpiDbIO(), nullptr);

  ASSERT_NE(run.store->GetGuiSchemeConfig()->AddSchemeEntry(run.Item("per_src"), "s", 1, 0), nullptr);
  run.store->Reset();
  ASSERT_EQ(run.store->GetKpiGroups(groups), 0);
  EXPECT_TRUE(groups->empty());
  EXPECT_EQ(run.Item("per_src"), nullptr);
  EXPECT_EQ(run.store->GetKpiRecordCount("per_src"), RECORD_NONE);
  std::map<std::string, _SKpiGuiSchemeConfigItem*>* schemes = nullptr;
  ASSERT_EQ(run.store->GetGuiSchemeConfig()->GetSchemes(schemes), 0);
  EXPECT_TRUE(schemes->empty());

  // A missing file fails the load and leaves what was read before it.
  EXPECT_EQ(run.Load({{"a_first", Definitions(kPerSrc)}}), 0);
  run.app.instances["z_missing"] = std::make_unique<_SAppInstance>();
  EXPECT_EQ(run.store->LoadKpiConfigs(1, &run.session(), &run.app), -1);

  // The writer still runs after the resets: rows of a new load are written.
  ASSERT_EQ(run.Load({{"h", second}}), 0);
  run.Begin();
  run.Feed(UdpFrame(1, 2), 10);
  run.End();
  EXPECT_EQ(run.Values("pkts"), std::vector<int64_t>{1});
}

TEST(KpiStore, TheWriterReportsItsFlushes) {
  {
    // Two item tables, two dimension tables (an "or" item over src and dst) and no value.
    KpiRun run;
    ASSERT_EQ(
        run.Load({{"t", Definitions(kPkts + CountItem("either", "interval=\"1000\"",
                                                      "<dimensions type=\"or\"><dim_value name=\"src\"/>"
                                                      "<dim_value name=\"dst\"/></dimensions>"))}}),
        0);
    run.store->Stop();
    EXPECT_EQ(Progress(run.window), (std::vector<LPARAM>{25, 50, 75, 100, 100}));
  }
  {
    KpiRun run;
    ASSERT_EQ(run.Load({{"t", "<kpi/>"}}), 0);
    run.store->Stop();
    EXPECT_EQ(Progress(run.window), std::vector<LPARAM>{100});
  }
}

TEST(KpiStore, EveryQueuedRowIsWrittenBeforeStopReturns) {
  // More rows than the writer's ring holds.
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(kPkts)}}), 0);
  run.Begin();
  for (int i = 0; i < 4097; ++i) run.Feed(UdpFrame(1, 2), 10 + i * 1e-4);
  run.node.Stop();
  EXPECT_EQ(run.store->GetKpiRecordCount("pkts"), 4097u);
  KpiRecordMap* out = nullptr;
  ASSERT_EQ(run.store->ReadKpiRecord("pkts", 4096, out), 0);
  EXPECT_EQ(Int((*out)["pkts"]), 4097);
}

TEST(KpiStore, ASavedSessionIsReadBack) {
  const std::string defs = Definitions(kPkts + kPerSrc);
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", defs}}), 0);
  run.Begin();
  run.Feed(UdpFrame(1, 9), 10.0);
  run.Feed(UdpFrame(2, 9), 10.5);
  run.Feed(UdpFrame(1, 9), 11.0);
  run.End();
  run.store->Release();
  run.store = new CKpiIO;
  run.store->SetConfDir((run.dir.path() / "conf").string() + "/");
  run.store->Start();
  run.session().runMode = RUN_MODE_OPEN;
  ASSERT_EQ(run.store->LoadKpiConfigs(1, &run.session(), &run.app), 0);

  EXPECT_EQ(run.Values("pkts"), (std::vector<int64_t>{1, 2, 3}));
  EXPECT_EQ(run.Values("per_src"), (std::vector<int64_t>{1, 1, 1}));
  EXPECT_EQ(run.store->GetDimRecordCount("per_src_src"), 2u);
  KpiRecordMap* out = nullptr;
  ASSERT_EQ(run.store->ReadDimRecord("per_src_src", 1, out), 0);
  EXPECT_EQ(Text((*out)["src"]), "10.0.0.2");
  // From the value's index table on disk: 10.0.0.1 has rows 0 and 2.
  ASSERT_EQ(run.store->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.1", RECORD_NONE, out), 0);
  EXPECT_EQ(Text((*out)["src"]), "10.0.0.1");
  EXPECT_EQ(Text((*out)["time"]).substr(Text((*out)["time"]).size() - 7), ",000000");
  ASSERT_EQ(run.store->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.1", 0, out), 0);
  EXPECT_EQ(run.store->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.1", 2, out), -1);
}

// The tables of a dimension-indexed item: the columns of its value and dimension tables, and
// the bytes of an index table (a uint32 column "index"; rows 0 and 2 of the value table).
TEST(KpiStore, GoldenTables) {
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(CountItem("n", "interval=\"1000\"",
                                                  "<dimensions><dim_value name=\"src\"/></dimensions>"))}}),
            0);
  run.Begin();
  run.Feed(UdpFrame(1, 9), 10.0);
  run.Feed(UdpFrame(2, 9), 10.5);
  run.Feed(UdpFrame(1, 9), 11.0);
  run.End();
  run.store->Release();
  run.store = nullptr;
  auto columns = [&](const char* series) {
    CSessionAppRecordIO io;
    std::string text;
    int count = 0;
    const _SRecordDataDef* defs = nullptr;
    if (io.Open(series, &run.session(), APP_RECORD_FILE_KPI_TABLE, false) != 0 ||
        io.GetRecordDataDef(count, defs) != 0)
      return text;
    for (int i = 0; i < count; ++i)
      text += std::string(defs[i].name) + ":" + std::to_string(defs[i].type) + " ";
    return text;
  };
  EXPECT_EQ(columns("n"), "n:6 src:12 time:8 ");
  EXPECT_EQ(columns("n_src"), "src:12 ");
  const auto golden =
      testing_support::ReadBytes(fs::path(TALVEX_TEST_DATA) / "kpi" / "index_n_src10.0.0.1.rcd");
  ASSERT_FALSE(golden.empty());
  EXPECT_EQ(testing_support::ReadBytes(run.dir.path() / "session" / "KPI" / "n_src10.0.0.100000000.rcd"),
            golden);
}

TEST(KpiStore, IndexTablesAreNamedSafely) {
  struct Case {
    std::string key;
    std::string name;  // empty: only checked to be a valid, distinct name
  };
  const std::string longKey(600, 'a');
  const Case cases[] = {
      {"rate_src10.0.0.1", "rate_src10.0.0.1"},
      {"item_path../../etc/passwd", "item_path..%2F..%2Fetc%2Fpasswd"},
      {"item_when2026-01-02,10:11:12,000000", "item_when2026-01-02%2C10%3A11%3A12%2C000000"},
      {std::string("a\0b", 3), "a%00b"},
      {longKey, ""},
      {longKey + "b", ""},
  };
  std::set<std::string> names;
  for (const Case& c : cases) {
    const std::string name = DimValueSeriesName(c.key);
    if (!c.name.empty()) {
      EXPECT_EQ(name, c.name);
    }
    EXPECT_TRUE(instancename::IsValid(name, 16)) << name;
    EXPECT_EQ(name.find('/'), std::string::npos);
    names.insert(name);
  }
  EXPECT_EQ(names.size(), std::size(cases)) << "long keys that differ get different names";
}

// A GUI thread reads the item's table while the node computes and the writer writes.
TEST(KpiStore, TicksThatDropNothingLeaveTheOrderOfUseIntact) {
  // Ticks that drop nothing may leave the time-out list as it was; a later tick that drops must
  // still find the values in the order of their last use. A tick comes with the first frame a
  // second or more after the last one.
  struct Frame {
    uint8_t src;  // 0: a frame without IPv4
    double time;
  };
  struct Case {
    const char* what;
    const char* limits;
    std::vector<Frame> frames;
    std::vector<std::string> kept;
  };
  const std::vector<Case> cases = {
      {"used again in the other order, then one more than the maximum: the one used first goes",
       "timeout=\"60\" maxnumber=\"2\"",
       {{1, 10.0}, {2, 10.1}, {2, 11.2}, {1, 11.4}, {3, 12.5}, {0, 13.6}},
       {"n_src10.0.0.1", "n_src10.0.0.3"}},
      {"both used in a tick that drops nothing, one of them later: the other expires",
       "timeout=\"2\" maxnumber=\"10\"",
       {{1, 10.0}, {2, 10.1}, {1, 11.0}, {2, 11.1}, {0, 12.0}, {2, 12.5}, {0, 13.0}},
       {"n_src10.0.0.2"}},
      {"one used again, the other idle: the idle one expires behind the used one",
       "timeout=\"2\" maxnumber=\"10\"",
       {{1, 10.0}, {2, 10.1}, {1, 11.0}, {0, 12.0}},
       {"n_src10.0.0.1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KpiRun run;
    ASSERT_EQ(run.Load({{"t", Definitions(CountItem("n", "interval=\"1000\"",
                                                    "<dimensions><dim_value name=\"src\"/></dimensions>"),
                                          c.limits)}}),
              0);
    run.Begin();
    for (const Frame& f : c.frames) run.Feed(f.src ? UdpFrame(f.src, 9) : ArpFrame(), f.time);
    std::vector<std::string> kept;
    for (auto& [key, value] : *run.Item("n")->GetDimension2KpiValues()) kept.push_back(key);
    EXPECT_EQ(kept, c.kept);
    run.End();
  }
}

TEST(KpiStoreThreads, AReaderDuringTheRun) {
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(kPkts + kPerSrc)}}), 0);
  std::atomic<bool> done{false};
  std::atomic<uint64_t> reads{0};
  std::thread gui([&] {
    IKpiIO* io = run.store;
    while (!done.load()) {
      KpiRecordMap* out = nullptr;
      const uint64_t count = io->GetKpiRecordCount("pkts");
      if (count && count != RECORD_NONE && io->ReadKpiRecord("pkts", RECORD_NONE, out) == 0) {
        EXPECT_GE(Int((*out)["pkts"]), 1);
        ++reads;
      }
      io->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.1", RECORD_NONE, out);
      io->GetKpiRecordCount("per_src");
    }
  });
  run.Begin();
  for (int i = 0; i < 3000; ++i) run.Feed(UdpFrame(uint8_t(1 + i % 5), 9), 10 + i * 0.01);
  run.End();
  done = true;
  gui.join();
  EXPECT_EQ(run.store->GetKpiRecordCount("pkts"), 3000u);
}

TEST(KpiStoreThreads, RowsReachTheTablesWhileTheRunGoesOn) {
  // Before each burst of rows the run pauses this long: not at all (the writer is still looking
  // for more), or long enough for the writer to go back to waiting to be woken.
  const int kPauses[] = {0, 0, 300, 0, 300, 300};
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(kPkts)}}), 0);
  run.Begin();
  uint64_t fed = 0;
  for (int pause : kPauses) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    for (int i = 0; i < 20; ++i, ++fed) run.Feed(UdpFrame(1, 2), 10 + double(fed) * 1e-3);
    // Readable without the run ending, within a generous bound for a loaded machine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (run.store->GetKpiRecordCount("pkts") != fed && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(run.store->GetKpiRecordCount("pkts"), fed) << "after a pause of " << pause << " ms";
  }
  run.End();
  EXPECT_EQ(run.store->GetKpiRecordCount("pkts"), fed);
}

}  // namespace
