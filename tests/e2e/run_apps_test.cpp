// The call-trace and KPI applications run over a saved session as the run-applications dialog
// runs them: the session switched to run mode 3 for the run, both applications recorded in the
// document, the old record tables removed, every frame decoded through the call node and then the
// KPI node in trace order, ticks at frame-time seconds, the run mode restored at the end. With the
// real plug-ins their record tables are written and read back when the session opens again.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <map>

#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionfile.h"
#include "correlator/callio.h"
#include "e2e_world.h"
#include "metrics/kpiio.h"
#include "recordstore/recordformat.h"
#include "sip_call_oracle.h"
#include "testing/captures.h"
#include "testing/gtest/oracle_inputs.h"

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

INSTANTIATE_TEST_SUITE_P(Plugins, RunApps, testing::Values(Plugins::Doubles, Plugins::Real),
                         [](const testing::TestParamInfo<Plugins>& info) { return PluginsName(info.param); });

}  // namespace
