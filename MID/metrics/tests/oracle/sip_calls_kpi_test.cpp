// The shipped SIP_Calls definitions behind the call node with the shipped SIP rules, over the
// capture of whole SIP dialogs: the calls they count are the calls the call store holds.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "../kpi_fixture.h"
#include "engine_fixture.h"
#include "testing/frame_record.h"

namespace fs = std::filesystem;

namespace {

using namespace metrics_test;

struct Counts {
  int64_t ended = 0, finals = 0, answered = 0;
  bool operator==(const Counts&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Counts& c) {
  return out << "{ended " << c.ended << ", with a final response " << c.finals << ", answered " << c.answered
             << "}";
}

TEST(SipCallKpis, CountTheStoredCalls) {
  engine_fixture::CtRun run{"SIP"};
  fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
  fs::create_directories(fs::path(run.session.sessionDir) / "KPI");
  auto* kpis = new CKpiIO;
  kpis->Start();
  _SSessionApp app;
  app.appType = "APP_KPI";
  app.instances["SIP_Calls"] = std::make_unique<_SAppInstance>();
  ASSERT_EQ(kpis->LoadKpiConfigs(1, &run.session, &app), 0);
  CKPIProcessorNode node;
  node.SetKpiIO(kpis);

  // The call node, then the KPI node, which sees every ended call it hands over.
  ICCE* engine = run.calls->LoadCallTraceInstance("SIP");
  ASSERT_NE(engine, nullptr);
  run.calls->AddChildNode(engine);
  run.chain.Append(run.node);
  run.chain.Append(&node);
  run.chain.Begin();
  testing_support::CaptureReader reader(fs::path(TALVEX_SIP_CALLS_CAPTURE));
  ASSERT_TRUE(reader.IsEthernet()) << reader.Error();
  while (_SFrame* frame = reader.Next()) run.chain.Feed(frame);
  run.Finish();

  Counts stored;
  const uint64_t count = run.store->GetCallCount("SIP");
  for (uint32_t i = 0; i < count; ++i) {
    ICall* call = run.store->GetCall("SIP", i);
    ASSERT_NE(call, nullptr);
    std::map<std::string, CAppRecordColumn*> columns;
    call->GetRecordColumns(columns);
    ++stored.ended;
    const CAppRecordColumn* final = columns["Final Response"];
    if (!final || !final->IsPresent()) continue;
    ++stored.finals;
    if (final->GetValue().i64 / 100 == 2) ++stored.answered;
  }
  // The capture's nine dialogs: four answered (one still open at its end), five rejected,
  // redirected, refused, declined or cancelled, each with its final response.
  ASSERT_EQ(stored, (Counts{9, 9, 4}));

  auto total = [&](const char* item) {
    int64_t sum = 0;
    const uint64_t rows = kpis->GetKpiRecordCount(item);
    for (uint64_t r = 0; r < rows && rows != RECORD_NONE; ++r) {
      KpiRecordMap* out = nullptr;
      if (kpis->ReadKpiRecord(item, r, out) == 0) sum += Int((*out)[item]);
    }
    return sum;
  };
  Counts counted{total("calls_ended"), stored.finals, total("calls_answered")};
  EXPECT_EQ(counted, stored);
  KpiRecordMap* last = nullptr;
  ASSERT_EQ(kpis->ReadKpiRecord("answer_ratio", RECORD_NONE, last), 0);
  EXPECT_DOUBLE_EQ((*last)["answer_ratio"]->GetValue().dbl,
                   100.0 * double(stored.answered) / double(stored.finals));
  kpis->Release();
}

}  // namespace
