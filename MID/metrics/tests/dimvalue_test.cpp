// The reference count of a dimension value, which the pipeline thread and the KPI writer thread
// both release.
#include "metrics/dimvalue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "cells.h"
#include "metrics/measvalue.h"
#include "recordstore/sessionrecordio.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace {

using namespace metrics_test;

const _SRecordDataDef kIndexColumn = [] {
  _SRecordDataDef def{};
  std::snprintf(def.name, sizeof def.name, "index");
  def.type = APP_RECORD_DATA_UINT32;
  return def;
}();

// An index table of the session with n rows queued in the writer's buffer.
std::unique_ptr<CSessionAppRecordIO> IndexTable(testing_support::FakeSession& session,
                                                const std::string& name, int rows) {
  auto table = std::make_unique<CSessionAppRecordIO>();
  if (table->Init(APP_RECORD_FILE_KPI_TABLE, 1, &kIndexColumn, name.c_str(), 1, &session, true) != 0)
    return nullptr;
  CAppRecordColumn column;
  std::vector<CAppRecordColumn*> row{&column};
  for (int i = 0; i < rows; ++i) {
    SetUint32(column, uint32_t(i));
    if (table->WriteRecord(0, row) != 0) return nullptr;
  }
  return table;
}

TEST(DimValue, TheLastReleaseFlushesAndClosesTheIndexTable) {
  testing_support::TempDir dir;
  testing_support::FakeSession session;
  session.sessionDir = dir.withSlash();
  session.runMode = RUN_MODE_REALTIME;
  auto* value = new SDimValue2KpiValue;
  value->m_indexTable = IndexTable(session, "rate_src10.0.0.1", 3);
  ASSERT_NE(value->m_indexTable, nullptr);
  EXPECT_EQ(value->AddRef(), 2);
  EXPECT_EQ(value->Release(), 1);
  EXPECT_EQ(value->Release(), 0);

  // What was buffered is in the files now.
  CSessionAppRecordIO reader;
  ASSERT_EQ(reader.Open("rate_src10.0.0.1", &session, APP_RECORD_FILE_KPI_TABLE, true), 0);
  EXPECT_EQ(reader.GetTotalRecordNo(), 3u);
}

TEST(DimValue, ReleasedLastOnAnotherThreadIsFreedOnce) {
  testing_support::TempDir dir;
  testing_support::FakeSession session;
  session.sessionDir = dir.withSlash();
  session.runMode = RUN_MODE_REALTIME;
  // Each round: the pipeline thread and a writer thread holding queued rows race to give their
  // references back; whichever is last frees the value, its values and its index table, once.
  for (int round = 0; round < 200; ++round) {
    auto* value = new SDimValue2KpiValue;
    auto* kpi = new CMeasValue;
    kpi->setColumnName("rate");
    value->m_kpiValues["rate"] = kpi;
    if (round % 20 == 0) value->m_indexTable = IndexTable(session, "v" + std::to_string(round), 2);
    constexpr int kQueued = 16;
    for (int i = 0; i < kQueued; ++i) value->AddRef();
    std::atomic<int> zeros{0};
    std::thread writer([&] {
      for (int i = 0; i < kQueued; ++i)
        if (value->Release() == 0) ++zeros;
    });
    // The pipeline thread reads the value while the writer still holds references.
    SetInt32(*kpi->getValue(), round);
    if (value->Release() == 0) ++zeros;
    writer.join();
    EXPECT_EQ(zeros.load(), 1);
  }
}

}  // namespace
