// The shipped KPI application as the kernel starts it: the catalogue's APP_KPI application,
// metrics loaded by name, the store and the node made by their factories, the definitions read
// from the installation.

#include <gtest/gtest.h>

#include "Nucleus/sessionmanager.h"
#include "cells.h"
#include "kpi_fixture.h"
#include "platform/dynlib.h"

namespace {

using namespace metrics_test;

TEST(ShippedKpis, TheCatalogueApplicationRunsThroughTheFactories) {
  KpiRun run;  // for its session and chain; the store below is the factory's
  std::list<_SSessionApp*>* apps = nullptr;
  ASSERT_EQ(CSessionManager::instance()->GetAvailableSessionApps(apps), 0);
  _SSessionApp* kpi = nullptr;
  for (_SSessionApp* app : *apps)
    if (app->appType == "APP_KPI") kpi = app;
  ASSERT_NE(kpi, nullptr);
  EXPECT_EQ(kpi->dataModuleName, "metrics.dll");
  EXPECT_EQ(kpi->guiModuleName, "lumenetpanel.dll");
  ASSERT_EQ(kpi->instances.count("Traffic"), 1u);
  ASSERT_EQ(kpi->instances.count("SIP_Calls"), 1u);

  HINSTANCE library = CSessionManager::instance()->LoadJexLibrary(kpi->dataModuleName);
  ASSERT_NE(library, nullptr);
  auto makeStore = reinterpret_cast<IKpiIO* (*)()>(
      dynlib::FindExport(library, BuildCreateInstanceName(component_id::KPI_STORE)));
  auto makeNode = reinterpret_cast<IDataProcessorNode* (*)()>(
      dynlib::FindExport(library, BuildCreateInstanceName(component_id::KPI_NODE)));
  ASSERT_TRUE(makeStore && makeNode);
  IKpiIO* store = makeStore();
  IDataProcessorNode* node = makeNode();
  store->Start();
  void* out = nullptr;
  uint8_t flag = 1;
  ASSERT_EQ(node->QueryInterface(component_id::KPI_NODE, &out, &flag), 0);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(node->QueryInterface(component_id::KPI_STORE, &out, &flag), -1);
  EXPECT_EQ(out, nullptr);
  ASSERT_EQ(node->QueryInterface(component_id::KPI_NODE, &out, &flag), 0);
  store->Reset();
  static_cast<IKpiProcessorNode*>(out)->SetKpiIO(store);
  ASSERT_EQ(store->LoadKpiConfigs(1, &run.session(), kpi), 0);

  run.chain.Append(node);
  run.chain.Begin();
  run.chain.Feed(UdpFrame(1, 2, 4), 100, 0);
  run.chain.Feed(UdpFrame(1, 3), 100, 500000);
  run.chain.End();
  KpiRecordMap* row = nullptr;
  for (auto [item, value] : std::vector<std::pair<const char*, int64_t>>{
           {"packets", 2}, {"bytes", 46 + 42}, {"src_packets", 2}, {"pair_packets", 1}}) {
    ASSERT_EQ(store->ReadKpiRecord(item, 0, row), 0) << item;
    EXPECT_EQ(Int((*row)[item]), value) << item;
  }
  EXPECT_EQ(store->GetKpiRecordCount("pair_bytes"), 2u);
  EXPECT_EQ(store->GetKpiRecordCount("calls_ended"), 0u) << "loaded, and no call ended";
  node->Release();
  store->Release();
}

// The shipped SIP_Calls definitions over ended calls of a call store double: every ended call
// counts, a 2xx final response counts as answered, and the ratio is over the calls with a final
// response.
TEST(ShippedKpis, SipCallsCountEndedAndAnsweredCalls) {
  KpiRun run;
  const std::string shipped =
      testing_support::ReadAll(std::filesystem::path(TALVEX_TREE) / "conf" / "KPI" / "SIP_Calls.xml");
  ASSERT_EQ(run.Load({{"SIP_Calls", shipped}}), 0);
  struct Case {
    int status;
    int64_t finalResponse;  // 0: none
  };
  const Case cases[] = {
      {CALL_STATUS_SUCCESSFUL, 200}, {CALL_STATUS_FAILED, 486}, {CALL_STATUS_FAILED, 302},
      {CALL_STATUS_SUCCESSFUL, 0},   {CALL_STATUS_ACTIVE, 200}, {CALL_STATUS_SUCCESSFUL, 299},
      {CALL_STATUS_FAILED, 603},
  };
  FakeCallIO calls;
  run.Begin();
  for (const Case& c : cases) {
    FakeCall call;
    _unRecordColumnData id{metrics_test::Zero(), nullptr};
    id.value.text = "a@b";
    call.columns["Call-ID"].copyData(APP_RECORD_DATA_STRING, id);
    if (c.finalResponse) metrics_test::SetInt64(call.columns["Final Response"], c.finalResponse);
    call.status = c.status;
    calls.handedOver["SIP"] = &call;
    run.FeedNoFrame(&calls);
  }
  run.End();
  EXPECT_EQ(run.Values("calls_ended"), std::vector<int64_t>{6}) << "the active call does not count";
  EXPECT_EQ(run.Values("calls_answered"), std::vector<int64_t>{2});
  const auto ratio = run.Rows("answer_ratio");
  ASSERT_EQ(ratio.size(), 1u);
  EXPECT_EQ(ratio[0].texts.at("answer_ratio"), "40.000000") << "2 of the 5 calls with a final response";
}

}  // namespace
