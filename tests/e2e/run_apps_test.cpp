// The call-trace and KPI applications run over a saved session as the run-applications dialog
// runs them: the session switched to run mode 3 for the run, both applications recorded in the
// document, the old record tables removed, every frame decoded through the call node and then the
// KPI node in trace order, ticks at frame-time seconds, the run mode restored at the end. With the
// real plug-ins their record tables are written and read back when the session opens again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionfile.h"
#include "correlator/callio.h"
#include "e2e_world.h"
#include "metrics/kpiio.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/recordformat.h"
#include "sip_call_oracle.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/temp_dir.h"
#include "testing/tshark.h"

namespace {

using namespace e2e;

// The names of the applications a session document lists.
std::vector<std::string> DocumentApps(SessionInterface* session) {
  std::list<_SSessionApp*>* apps = nullptr;
  session->GetSessionFile()->GetActivatedApps(apps);
  std::vector<std::string> names;
  if (apps)
    for (const _SSessionApp* app : *apps) names.push_back(app->uniqueAppName);
  return names;
}

// The ticks a run over frames of these times delivers: one at the first frame at least a second
// (or any time backwards) after the last tick, counted from the first frame.
std::vector<std::string> ExpectedTicks(const std::vector<FrameCopy>& frames) {
  std::vector<std::string> ticks;
  int64_t last = -1;
  for (const FrameCopy& f : frames) {
    const int64_t at = int64_t(f.seconds) * 1000000 + f.microseconds;
    if (last >= 0 && (at - last >= 1000000 || at < last)) {
      ticks.push_back(std::to_string(f.seconds) + "." + std::to_string(f.microseconds));
      last = at;
    }
    if (last < 0) last = at;
  }
  return ticks;
}

class RunApps : public testing::TestWithParam<Plugins> {};

TEST_P(RunApps, BothApplicationsSeeEveryFrameInOrderAndTheSessionKeepsTheirTables) {
  const fs::path capture = testing_support::CapturesDir() / "linux-ipv4-fragments.pcap";
  TALVEX_NEED_ORACLE_INPUTS(fs::exists(capture) ? "" : capture.string() + " is missing");
  const Plugins plugins = GetParam();
  World world(plugins);
  SessionDir dir;
  ASSERT_TRUE(Import(world, dir, capture).ended);
  // Tables of an earlier run, which the new run removes.
  for (const char* sub : {"CT", "KPI"}) {
    fs::create_directories(fs::path(dir.folder) / sub);
    std::ofstream(fs::path(dir.folder) / sub / "earlier.rcd") << "x";
  }

  SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world.window.handle()), 0);
  const auto frames = Frames(saved->GetTrcFileReader());
  ASSERT_EQ(frames.size(), 45u);
  auto apps = CheckEverything(world.manager);
  ASSERT_EQ(apps.size(), 2u) << "the shipped catalogue: calls and KPIs";
  std::list<_SSessionApp*> chosen;
  for (auto& app : apps) chosen.push_back(app.get());

  plugin_doubles::Take();
  ASSERT_TRUE(RunApplications(saved, chosen, [&] {
    EXPECT_FALSE(fs::exists(fs::path(dir.folder) / "CT" / "earlier.rcd"));
    EXPECT_FALSE(fs::exists(fs::path(dir.folder) / "KPI" / "earlier.rcd"));
  }));
  EXPECT_EQ(saved->GetRunMode(), RUN_MODE_OPEN) << "restored after the run";

  if (plugins == Plugins::Doubles) {
    std::vector<std::string> calls, kpis, ticks;
    for (const std::string& line : plugin_doubles::Take()) {
      if (line.starts_with("correlator.node ProcessMessage ")) calls.push_back(line.substr(31));
      if (line.starts_with("metrics.node ProcessMessage ")) kpis.push_back(line.substr(28));
      if (line.starts_with("correlator.node OnTimeTick ")) ticks.push_back(line.substr(27));
    }
    std::vector<std::string> expected;
    for (const FrameCopy& f : frames)
      expected.push_back("kind=1 frame=" + std::to_string(f.number) + " decoded=yes fourth=no");
    EXPECT_EQ(calls, expected) << "every frame reaches the call node in order, decoded";
    for (std::string& e : expected) e.replace(e.find("fourth=no"), 9, "fourth=yes");
    EXPECT_EQ(kpis, expected) << "and then the KPI node, with the call node's mark";
    EXPECT_EQ(ticks, ExpectedTicks(frames));
    EXPECT_FALSE(ticks.empty());
  }
  saved->Stop();
  EXPECT_TRUE(world.Delete(saved));

  // The session as it opens again: the applications listed, their tables there.
  SessionInterface* again = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(again->Init(world.window.handle()), 0);
  EXPECT_EQ(DocumentApps(again), (std::vector<std::string>{"APP_CT", "APP_KPI"}));
  EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir, {"CT/", "KPI/"})), std::vector<std::string>{});
  if (plugins == Plugins::Real) {
    EXPECT_FALSE(fs::is_empty(fs::path(dir.folder) / "CT"));
    EXPECT_FALSE(fs::is_empty(fs::path(dir.folder) / "KPI"));
    std::map<std::string, CAppRecordColumn*>* record = nullptr;
    EXPECT_EQ(again->GetKpiIO()->ReadKpiRecord("packets", 0, record), 0) << "the KPI table reads back";
    EXPECT_EQ(again->GetCallIO()->GetCallCount("SIP"), 0u)
        << "without reassembly the fragmented INVITE makes no call";
  }
  again->Stop();
  EXPECT_TRUE(world.Delete(again));
}

// W2-12's call oracle through the session objects: sip-calls.pcap imported, and the calls of a
// run of both applications, read back when the session opens again, are tshark's dialogs.
TEST(RunAppsCalls, TheCallsOfAnImportedCaptureAreTsharksDialogs) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(false));
  std::string error;
  const auto expected = sip_call_oracle::ExpectedCalls(sip_call_oracle::TsharkSipRows(SIP_CALLS_PCAP, error));
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_FALSE(expected.empty());
  World world(Plugins::Real);
  SessionDir dir;
  ASSERT_TRUE(Import(world, dir, SIP_CALLS_PCAP).ended);
  SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world.window.handle()), 0);
  auto apps = CheckEverything(world.manager);
  std::list<_SSessionApp*> chosen;
  for (auto& app : apps) chosen.push_back(app.get());
  ASSERT_TRUE(RunApplications(saved, chosen));
  saved->Stop();
  EXPECT_TRUE(world.Delete(saved));

  SessionInterface* again = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(again->Init(world.window.handle()), 0);
  const auto calls = sip_call_oracle::StoredCalls(*again->GetCallIO());
  ASSERT_EQ(calls.size(), expected.size());
  for (size_t i = 0; i < calls.size(); ++i) EXPECT_EQ(calls[i], expected[i]) << "call " << i;
}

// A capture of UDP over IPv4 with a frame at every whole second of 12 and up to three more in
// between, from three sources: the per-second rows of the KPI items line up with tshark's.
fs::path SecondsCapture(const fs::path& dir) {
  const fs::path file = dir / "seconds.pcap";
  testing_support::CaptureWriter capture(file);
  for (int s = 0; s < 12; ++s)
    for (int j = 0; j <= s % 4; ++j) {
      const size_t payload = size_t(10 * s + j);
      const uint16_t ipLength = uint16_t(28 + payload);
      std::vector<uint8_t> f = {2,
                                0,
                                0,
                                0,
                                0,
                                2,
                                2,
                                0,
                                0,
                                0,
                                0,
                                1,
                                0x08,
                                0x00,  // Ethernet
                                0x45,
                                0,
                                uint8_t(ipLength >> 8),
                                uint8_t(ipLength),
                                0,
                                1,
                                0,
                                0,
                                64,
                                17,
                                0,
                                0,
                                10,
                                0,
                                0,
                                uint8_t(1 + (s + j) % 3),
                                10,
                                0,
                                0,
                                7,  // IPv4
                                0x13,
                                0x88,
                                0x13,
                                0x89,
                                uint8_t((8 + payload) >> 8),
                                uint8_t(8 + payload),
                                0,
                                0};
      f.resize(f.size() + payload, uint8_t(j));
      capture.Write(1700000000 + s, j * 200000, f);
    }
  capture.Close();
  return file;
}

// tshark's frames and bytes per second of file.
std::vector<std::pair<int64_t, int64_t>> TsharkPerSecond(const fs::path& file) {
  const auto run = testing_support::RunTshark(
      {"-r", file.string(), "-q", "-z", "io,stat,1,COUNT(frame)frame,SUM(frame.cap_len)frame.cap_len"});
  std::vector<std::pair<int64_t, int64_t>> rows;
  std::istringstream in(run.output);
  for (std::string line; std::getline(in, line);) {
    if (line.find("<>") == std::string::npos) continue;
    std::vector<std::string> cells;
    std::stringstream cellsOf(line);
    for (std::string cell; std::getline(cellsOf, cell, '|');) cells.push_back(cell);
    if (cells.size() >= 4) rows.push_back({std::stoll(cells[2]), std::stoll(cells[3])});
  }
  return rows;
}

// The KPI application run through the session objects: the per-second packet and byte rows that
// a reopened session reads from its KPI tables are tshark's.
TEST(RunAppsKpis, ThePerSecondRowsOfAReopenedSessionAreTsharks) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(false));
  testing_support::TempDir captures;
  const fs::path capture = SecondsCapture(captures.path());
  const auto theirs = TsharkPerSecond(capture);
  ASSERT_EQ(theirs.size(), 12u);
  World world(Plugins::Real);
  SessionDir dir;
  ASSERT_TRUE(Import(world, dir, capture).ended);
  SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world.window.handle()), 0);
  auto apps = CheckEverything(world.manager);
  std::list<_SSessionApp*> chosen;
  for (auto& app : apps)
    if (app->appType == "APP_KPI") chosen.push_back(app.get());
  ASSERT_EQ(chosen.size(), 1u);
  ASSERT_TRUE(RunApplications(saved, chosen));
  saved->Stop();
  EXPECT_TRUE(world.Delete(saved));

  SessionInterface* again = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(again->Init(world.window.handle()), 0);
  IKpiIO* kpis = again->GetKpiIO();
  std::vector<std::pair<int64_t, int64_t>> ours;
  const uint64_t rows = kpis->GetKpiRecordCount("packets");
  ASSERT_NE(rows, RECORD_NONE);
  ASSERT_EQ(kpis->GetKpiRecordCount("bytes"), rows);
  for (uint64_t r = 0; r < rows; ++r) {
    std::map<std::string, CAppRecordColumn*>* packets = nullptr;
    ASSERT_EQ(kpis->ReadKpiRecord("packets", r, packets), 0);
    const int64_t count = (*packets)["packets"]->GetValue().i64;
    std::map<std::string, CAppRecordColumn*>* bytes = nullptr;
    ASSERT_EQ(kpis->ReadKpiRecord("bytes", r, bytes), 0);
    ours.push_back({count, (*bytes)["bytes"]->GetValue().i64});
  }
  EXPECT_EQ(ours, theirs);
  EXPECT_TRUE(world.Delete(again));
}

INSTANTIATE_TEST_SUITE_P(Plugins, RunApps, testing::Values(Plugins::Doubles, Plugins::Real),
                         [](const testing::TestParamInfo<Plugins>& info) { return PluginsName(info.param); });

}  // namespace
