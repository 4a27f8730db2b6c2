// The KPI node over frames the installed stack decodes: when items compute, the rows their
// intervals write, dimension values and their time-outs, and call-sourced values.

#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "cells.h"
#include "kpi_fixture.h"
#include "metrics/dimvalue.h"
#include "metrics/kpiitem.h"

namespace {

using namespace metrics_test;

// Items without dimensions, dim_indexed left at its default (true): they are not indexed by
// dimensions they do not have and write one row per interval.
TEST(KpiNode, IntervalsWriteTheirRows) {
  struct Case {
    const char* name;
    std::string settings;
    std::vector<double> times;  // one UDP frame at each
    std::vector<int64_t> values;
  };
  const Case cases[] = {
      // Ticks at 11.0 and 12.2 end the first two seconds; Stop ends the last one.
      {"reset every second", "interval=\"1000\" reset=\"true\"", {10.0, 10.5, 11.0, 12.2}, {2, 1, 1}},
      {"no reset keeps growing", "interval=\"1000\" reset=\"false\"", {10.0, 10.5, 11.0, 12.2}, {2, 3, 4}},
      {"interval 0: a row per frame", "interval=\"0\" reset=\"false\"", {10.0, 10.5, 11.0}, {1, 2, 3}},
      // 2500 ms end at every third tick (ticks at 11, 12, 13, 14, 15, 16).
      {"2500 ms", "interval=\"2500\"", {10, 11, 12, 13, 14, 15, 16}, {3, 3, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KpiRun run;
    ASSERT_EQ(run.Load({{"t", Definitions(CountItem("pkts", c.settings))}}), 0);
    run.Begin();
    for (double t : c.times) run.Feed(UdpFrame(1, 2), t);
    run.End();
    EXPECT_EQ(run.Values("pkts"), c.values);
  }
}

TEST(KpiNode, TheLastIntervalIsNotLostAndTheTimeColumnIsTheTick) {
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(CountItem("pkts", "interval=\"1000\" dim_indexed=\"false\""))}}), 0);
  run.Begin();
  run.Feed(UdpFrame(1, 2), 10.0);
  run.Feed(UdpFrame(1, 2), 11.25);
  run.End();
  const auto rows = run.Rows("pkts");
  ASSERT_EQ(rows.size(), 2u);
  // The row written at the tick carries the tick's time; the one Stop writes the last frame's.
  EXPECT_EQ(rows[0].texts.at("time").substr(rows[0].texts.at("time").size() - 7), ",250000");
  EXPECT_EQ(rows[1].value, 1);
}

TEST(KpiNode, ItemsComputeOnlyWhenTheMessageFilledAllTheirValues) {
  // "ttl" is an IPv4 IE, "tcpport" one of TCP (protocol 4), absent from UDP frames; in name
  // order "a_tcp" comes first.
  const std::string items =
      "<kpi_item name=\"both\" interval=\"0\" reset=\"false\" dim_indexed=\"false\" datatype=\"int64\">"
      "<meas_values><meas_value name=\"a_tcp\" source=\"packet\" " +
      IeAttributes("TCP", "TCPHeader.source_port") +
      " datatype=\"uint32\"/>"
      "<meas_value name=\"b_len\" source=\"packet_len\" datatype=\"uint32\"/></meas_values>"
      "<algorithm><mid_formula mid_formula_str=\"both = both + 1\"/></algorithm></kpi_item>\n"
      "<kpi_item name=\"ttlsum\" interval=\"0\" reset=\"false\" dim_indexed=\"false\" datatype=\"int64\">"
      "<meas_values><meas_value name=\"ttl\" source=\"packet\" " +
      IeAttributes("IP", "IPv4Header.ttl") +
      " datatype=\"uint32\"/>"
      "</meas_values><algorithm><mid_formula mid_formula_str=\"ttlsum = ttlsum + "
      "ttl\"/></algorithm></kpi_item>\n";
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(items)}}), 0);
  run.Begin();
  run.Feed(UdpFrame(1, 2), 10.0);
  run.Feed(ArpFrame(), 10.1);
  run.Feed(UdpFrame(1, 2), 10.2);
  run.FeedNoFrame(nullptr);  // no frame, no decode result: nothing computes
  run.End();
  EXPECT_EQ(run.Values("both"), std::vector<int64_t>{});
  EXPECT_EQ(run.Values("ttlsum"), (std::vector<int64_t>{64, 128}));
}

// Per source, per pair and both dimensions of an "or" item: rows per value at each interval end,
// one index row per value row, and no row for an interval that met no value.
TEST(KpiNode, DimensionIndexedItemsWriteARowPerValueAndIndexIt) {
  const std::string items =
      CountItem("per_src", "interval=\"1000\"", "<dimensions><dim_value name=\"src\"/></dimensions>") +
      CountItem("per_pair", "interval=\"1000\"",
                "<dimensions type=\"and\"><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>") +
      CountItem("either", "interval=\"1000\"",
                "<dimensions type=\"or\"><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>");
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(items)}}), 0);
  run.Begin();
  run.Feed(UdpFrame(3, 9), 10.0);
  run.Feed(UdpFrame(1, 9), 10.1);
  run.Feed(UdpFrame(2, 9), 10.2);
  run.Feed(UdpFrame(1, 8), 10.3);
  run.Feed(ArpFrame(), 11.0);  // ticks: the first second's rows; then no value met
  run.Feed(ArpFrame(), 12.0);  // tick: nothing to write
  run.Feed(UdpFrame(2, 9), 12.5);
  run.End();

  auto summary = [&](const std::string& item, std::vector<std::string> columns) {
    std::vector<std::string> out;
    for (auto& row : run.Rows(item)) {
      std::string text;
      for (auto& c : columns) text += row.texts[c] + " ";
      out.push_back(text + std::to_string(row.value));
    }
    return out;
  };
  // Key order of the value texts within an interval.
  EXPECT_EQ(summary("per_src", {"src"}),
            (std::vector<std::string>{"10.0.0.1 2", "10.0.0.2 1", "10.0.0.3 1", "10.0.0.2 1"}));
  EXPECT_EQ(summary("per_pair", {"src", "dst"}),
            (std::vector<std::string>{"10.0.0.1 10.0.0.8 1", "10.0.0.1 10.0.0.9 1", "10.0.0.2 10.0.0.9 1",
                                      "10.0.0.3 10.0.0.9 1", "10.0.0.2 10.0.0.9 1"}));
  // Both tables of an "or" item keep their values: every frame counts for its source and its
  // destination.
  const auto either = run.Values("either");
  int64_t total = 0;
  for (int64_t v : either) total += v;
  EXPECT_EQ(total, 10);

  // Dimension tables: one row per combination met, and their names.
  EXPECT_EQ(run.store->GetDimRecordCount("per_src_src"), 3u);
  EXPECT_EQ(run.store->GetDimRecordCount("per_pair_dst_src"), 4u);
  EXPECT_EQ(run.store->GetDimRecordCount("either_src"), 3u);
  EXPECT_EQ(run.store->GetDimRecordCount("either_dst"), 2u);
  EXPECT_EQ(run.store->GetDimRecordCount("either_dst_src"), RECORD_NONE);
  KpiRecordMap* out = nullptr;
  ASSERT_EQ(run.store->ReadDimRecord("per_pair_dst_src", 0, out), 0);
  EXPECT_EQ(Text((*out)["src"]) + ">" + Text((*out)["dst"]), "10.0.0.3>10.0.0.9");

  // Each value's index table lists its rows: 10.0.0.2 has rows 1 and 3.
  ASSERT_EQ(run.store->ReadDimValueRecord("per_src", nullptr, "per_src_src10.0.0.2", 0, out), 0);
  EXPECT_EQ(Text((*out)["src"]), "10.0.0.2");
  EXPECT_EQ(Int((*out)["per_src"]), 1);
  CSessionAppRecordIO index;
  ASSERT_EQ(index.Open(DimValueSeriesName("per_src_src10.0.0.2").c_str(), &run.session(),
                       APP_RECORD_FILE_KPI_TABLE, true),
            0);
  ASSERT_EQ(index.GetTotalRecordNo(), 2u);
  std::vector<CAppRecordColumn*>* row = nullptr;
  ASSERT_EQ(index.ReadRecord(1, row), 0);
  ASSERT_EQ(row->size(), 1u);
  EXPECT_EQ(IndexRecord(*row), 3u);
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  ASSERT_EQ(index.GetRecordDataDef(count, defs), 0);
  ASSERT_EQ(count, 1);
  EXPECT_STREQ(defs[0].name, "index");
  EXPECT_EQ(defs[0].type, APP_RECORD_DATA_UINT32);
  // The value's last occurrence, through its dimension and values.
  CMeasValue src;
  src.setColumnName("src");
  CAppRecordColumn value;
  _unRecordColumnData data{Zero(), nullptr};
  data.value.u32 = 0x0A000002;
  value.copyData(APP_RECORD_DATA_IPV4, data);
  std::vector<CAppRecordColumn*> values{&value};
  ASSERT_EQ(run.store->ReadDimValueRecords("per_src", &src, &values, RECORD_NONE, out), 0);
  EXPECT_EQ(Text((*out)["time"]).empty(), false);
  EXPECT_EQ(run.store->GetKpiRecordCount("per_src"), 4u);
}

TEST(KpiNode, CombinationsWhoseTextsRunTogetherStayApart) {
  KpiRun run;
  ASSERT_EQ(
      run.Load({{"t", Definitions(CountItem("pair", "interval=\"1000\"",
                                            "<dimensions><dim_value name=\"src\"/><dim_value name=\"dst\"/>"
                                            "</dimensions>"))}}),
      0);
  run.Begin();
  run.Feed(UdpFrameBetween({10, 0, 0, 12}, {10, 0, 0, 1}), 10.0);
  run.Feed(UdpFrameBetween({0, 0, 0, 12}, {10, 0, 0, 11}), 10.1);
  run.End();
  EXPECT_EQ(run.Values("pair"), (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(run.store->GetDimRecordCount("pair_dst_src"), 2u);
}

TEST(KpiNode, IdleValuesExpireAndComeBackNew) {
  // Time-out 10 s. A value that comes back is a new record whose index table goes on where the
  // earlier one ended; an item that never resets goes on from the value stored last.
  const std::string items =
      CountItem("n", "interval=\"1000\" reset=\"false\"",
                "<dimensions><dim_value name=\"src\"/></dimensions>") +
      CountItem("pair", "interval=\"1000\" reset=\"false\"",
                "<dimensions><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>");
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(items, "timeout=\"10\" maxnumber=\"100\"")}}), 0);
  run.Begin();
  run.Feed(UdpFrame(1, 2), 100.0);
  run.Feed(UdpFrame(1, 2), 100.5);
  run.Feed(ArpFrame(), 101);  // the tick writes the rows
  CKpiItem* n = run.Item("n");
  CKpiItem* pair = run.Item("pair");
  // Once the writer has its index rows, nothing but the items refers to the values.
  for (CKpiItem* item : {n, pair}) {
    ASSERT_EQ(item->GetDimension2KpiValues()->size(), 1u);
    SDimValue2KpiValue* value = item->GetDimension2KpiValues()->begin()->second;
    while (value->RefCount() > 1) std::this_thread::yield();
  }
  for (int t = 102; t <= 109; ++t) run.Feed(ArpFrame(), t);
  EXPECT_EQ(n->GetDimension2KpiValues()->size(), 1u);
  EXPECT_EQ(pair->GetDimension2KpiValues()->size(), 1u);
  run.Feed(ArpFrame(), 110);  // the tick at 110 drops 10.0.0.1 and its pair
  EXPECT_EQ(n->GetDimension2KpiValues()->size(), 0u);
  EXPECT_EQ(pair->GetDimension2KpiValues()->size(), 0u)
      << "values of two dimensions expire too, by their time-out";
  run.Feed(UdpFrame(1, 2), 111.0);
  run.End();
  EXPECT_EQ(run.Values("n"), (std::vector<int64_t>{2, 3}));
  EXPECT_EQ(run.Values("pair"), (std::vector<int64_t>{2, 3}));
  KpiRecordMap* out = nullptr;
  ASSERT_EQ(run.store->ReadDimValueRecord("n", nullptr, "n_src10.0.0.1", 0, out), 0);
  EXPECT_EQ(Int((*out)["n"]), 2);
  ASSERT_EQ(run.store->ReadDimValueRecord("n", nullptr, "n_src10.0.0.1", 1, out), 0);
  EXPECT_EQ(Int((*out)["n"]), 3);
}

TEST(KpiNode, TheMaximumNumberDropsTheOldestValue) {
  // Sources in the order of their frames; the newest values are kept, by their last use.
  struct Case {
    const char* name;
    int maxNumber;
    std::vector<uint8_t> sources;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"three new", 2, {1, 2, 3}, {"n_src10.0.0.2", "n_src10.0.0.3"}},
      // After new values, a value's first frame is counted on its own and its next one only
      // summed with others: its last use is still the later one.
      {"counted, then summed", 1, {1, 2, 3, 1, 2, 1}, {"n_src10.0.0.1"}},
      {"summed, then counted", 1, {1, 2, 3, 2, 1, 1, 2}, {"n_src10.0.0.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KpiRun run;
    ASSERT_EQ(
        run.Load({{"t", Definitions(CountItem("n", "interval=\"1000\"",
                                              "<dimensions><dim_value name=\"src\"/></dimensions>"),
                                    "timeout=\"60\" maxnumber=\"" + std::to_string(c.maxNumber) + "\"")}}),
        0);
    run.Begin();
    for (size_t i = 0; i < c.sources.size(); ++i) run.Feed(UdpFrame(c.sources[i], 9), 10.0 + 0.1 * double(i));
    run.Feed(ArpFrame(), 11.0);
    CKpiItem* n = run.Item("n");
    std::vector<std::string> keys;
    for (auto& [key, value] : *n->GetDimension2KpiValues()) keys.push_back(key);
    EXPECT_EQ(keys, c.kept);
    run.End();
    EXPECT_EQ(run.Values("n").size(), std::set<uint8_t>(c.sources.begin(), c.sources.end()).size())
        << "the dropped values' rows were written first";
  }
}

TEST(KpiNode, AValueBackWithinItsIntervalContinuesItsRecord) {
  // Time-out 1 s, interval 3 s: 10.0.0.1 expires at the tick of 11 while its interval is open,
  // comes back at 12.5 and is counted on: one row of 2 and one index table.
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(CountItem("n", "interval=\"3000\"",
                                                  "<dimensions><dim_value name=\"src\"/></dimensions>"),
                                        "timeout=\"1\" maxnumber=\"10\"")}}),
            0);
  run.Begin();
  run.Feed(UdpFrame(1, 9), 10.0);
  run.Feed(ArpFrame(), 11.0);
  run.Feed(ArpFrame(), 12.0);
  run.Feed(UdpFrame(1, 9), 12.5);
  run.Feed(ArpFrame(), 13.0);
  run.End();
  EXPECT_EQ(run.Values("n"), std::vector<int64_t>{2});
  KpiRecordMap* out = nullptr;
  ASSERT_EQ(run.store->ReadDimValueRecord("n", nullptr, "n_src10.0.0.1", RECORD_NONE, out), 0);
  EXPECT_EQ(Int((*out)["n"]), 2);
}

TEST(KpiNode, ValuesDroppedAndBackWhileTheirRowsWaitWriteWhatTheyCounted) {
  // Four sources in turn, ten frames each a second, and room for one value: every tick drops
  // three values whose rows may still wait in the writer's queue, and they come back the next
  // second, while they wait or after. Either way each second writes ten per source and their
  // columns, and each source's index table lists its rows in order.
  KpiRun run;
  ASSERT_EQ(run.Load({{"t", Definitions(CountItem("n", "interval=\"1000\"",
                                                  "<dimensions><dim_value name=\"src\"/></dimensions>"),
                                        "timeout=\"60\" maxnumber=\"1\"")}}),
            0);
  run.Begin();
  constexpr int kSeconds = 40;
  for (int second = 0; second < kSeconds; ++second)
    for (int k = 0; k < 40; ++k) run.Feed(UdpFrame(uint8_t(1 + k % 4), 9), 100 + second + k / 40.0);
  run.End();
  const std::vector<KpiRun::Row> rows = run.Rows("n");
  ASSERT_EQ(rows.size(), size_t(4 * kSeconds));
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].value, 10) << "row " << i;
    EXPECT_EQ(rows[i].texts.at("src"), "10.0.0." + std::to_string(1 + i % 4)) << "row " << i;
  }
  for (int src = 1; src <= 4; ++src) {
    const std::string key = "n_src10.0.0." + std::to_string(src);
    for (uint64_t occurrence : {uint64_t(0), uint64_t(kSeconds - 1)}) {
      KpiRecordMap* out = nullptr;
      ASSERT_EQ(run.store->ReadDimValueRecord("n", nullptr, key, occurrence, out), 0) << key;
      EXPECT_EQ(Text((*out)["src"]), "10.0.0." + std::to_string(src));
      EXPECT_EQ(Int((*out)["n"]), 10);
    }
  }
}

// Call-sourced values and dimensions through a call store double.
TEST(KpiNode, CallSourcedValuesAndDimensions) {
  const std::string defs =
      "<kpi><global_dimensions_def>\n"
      "<dim_value name=\"status\" source=\"call\" cce_name=\"SIP\" cce_column_name=\"Call Status\" "
      "datatype=\"int32\" timeout=\"60\" maxnumber=\"100\"/>\n"
      "<dim_value name=\"src\" source=\"packet\" " +
      IeAttributes("IP", "IPv4Header.source") +
      " datatype=\"ipv4\" timeout=\"60\" "
      "maxnumber=\"100\"/>\n"
      "</global_dimensions_def><kpi_group name=\"g\">\n"
      "<kpi_item name=\"ended\" interval=\"0\" reset=\"false\" dim_indexed=\"false\" datatype=\"int64\">"
      "<meas_values><meas_value name=\"code\" source=\"call\" cce_name=\"SIP\" cce_column_name=\"code\" "
      "datatype=\"int64\"/></meas_values>"
      "<algorithm><mid_formula mid_formula_str=\"ended = ended + code\"/></algorithm></kpi_item>\n"
      "<kpi_item name=\"by_status\" interval=\"0\" datatype=\"int64\">"
      "<meas_values><meas_value name=\"code\" source=\"call\" cce_name=\"SIP\" cce_column_name=\"code\" "
      "datatype=\"int64\"/></meas_values><dimensions><dim_value name=\"status\"/></dimensions>"
      "<algorithm><mid_formula mid_formula_str=\"by_status = by_status + 1\"/></algorithm></kpi_item>\n" +
      CountItem("per_src", "interval=\"0\"", "<dimensions><dim_value name=\"src\"/></dimensions>") +
      "</kpi_group></kpi>\n";
  KpiRun run;
  ASSERT_EQ(run.Load({{"c", defs}}), 0);
  FakeCall call;
  SetUint32(call.columns["Call Status"], 2);  // a uint32 column into an int32 dimension
  SetInt32(call.columns["code"], 200);
  FakeCallIO calls;
  calls.handedOver["SIP"] = &call;
  CMeasValue* status = run.store->FindGlobalDimension("status", false);

  call.status = CALL_STATUS_ACTIVE;
  run.FeedNoFrame(&calls);  // an active call: not computed
  call.status = CALL_STATUS_SUCCESSFUL;
  run.FeedNoFrame(&calls);  // ended: computed
  EXPECT_EQ(status->getValue()->GetType(), APP_RECORD_DATA_INT32) << "the dimension keeps its declared type";
  EXPECT_EQ(status->getValue()->GetValue().i32, 2);
  call.columns["code"].SetPresent(false);
  run.FeedNoFrame(&calls);   // a column without a value: not computed
  run.FeedNoFrame(nullptr);  // no call store: not computed
  calls.handedOver.clear();
  run.FeedNoFrame(&calls);  // no current call: not computed

  // A frame without a call store still fills its packet dimensions.
  run.Begin();
  run.Feed(UdpFrame(4, 9), 20.0);
  run.End();
  EXPECT_EQ(run.Values("ended"), std::vector<int64_t>{200});
  ASSERT_EQ(run.Rows("by_status").size(), 1u);
  EXPECT_EQ(run.Rows("by_status")[0].texts.at("status"), "2");
  ASSERT_EQ(run.Rows("per_src").size(), 1u);
  EXPECT_EQ(run.Rows("per_src")[0].texts.at("src"), "10.0.0.4");
}

}  // namespace

namespace {

// Counters and sums add to plain numbers outside their cells; the same item with a formula of
// another shape runs the formula. Both must write the same rows: integers of every width wrap
// as the formula wraps them, values of IEs keep their sign, and frames without the value count
// nothing.
TEST(KpiNode, SumsWriteWhatTheirFormulasWould) {
  struct Case {
    const char* name;
    const char* datatype;  // of the KPI value
    const char* measured;  // the measured value "v"
    const char* addend;    // added by the summing formula; the other one multiplies it by 1
    const char* settings;
    const char* dims;
  };
  const std::string len = "<meas_value name=\"v\" source=\"packet_len\" datatype=\"uint32\"/>";
  const std::string ttl = "<meas_value name=\"v\" source=\"packet\" " + IeAttributes("IP", "IPv4Header.ttl") +
                          " datatype=\"int32\"/>";
  const std::string src = "<dimensions><dim_value name=\"src\"/></dimensions>";
  const std::string pair = "<dimensions><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>";
  const Case cases[] = {
      {"int16 wraps", "int16", len.c_str(), "v", "interval=\"1000\" reset=\"false\"", ""},
      {"uint16 wraps", "uint16", len.c_str(), "v", "interval=\"1000\" reset=\"false\"", ""},
      {"int32 per second", "int32", len.c_str(), "v", "interval=\"1000\" reset=\"true\"", ""},
      {"uint64 of an IE", "uint64", ttl.c_str(), "v", "interval=\"2000\" reset=\"false\"", ""},
      {"count per source", "int64", len.c_str(), "3", "interval=\"1000\" reset=\"true\"", src.c_str()},
      {"int16 per pair", "int16", len.c_str(), "v", "interval=\"1000\" reset=\"false\"", pair.c_str()},
      {"IE per pair", "int64", ttl.c_str(), "v", "interval=\"1500\" reset=\"true\"", pair.c_str()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = [&](const std::string& name, const std::string& added) {
      return "<kpi_item name=\"" + name + "\" datatype=\"" + c.datatype + "\" " + c.settings +
             "><meas_values>" + c.measured + "</meas_values>" + c.dims +
             "<algorithm><mid_formula mid_formula_str=\"" + name + " = " + name + " + " + added +
             "\"/></algorithm></kpi_item>\n";
    };
    KpiRun run;
    ASSERT_EQ(run.Load({{"t", Definitions(item("a", c.addend) + item("b", std::string(c.addend) + " * 1"),
                                          "timeout=\"2\" maxnumber=\"5\"")}}),
              0);
    // a sums, b runs its formula.
    std::vector<std::string> summing;
    for (const CKpiFramePlan::Item& planned : run.store->Plan().items)
      if (planned.summed != SIZE_MAX) summing.push_back(planned.item->GetItemName());
    EXPECT_EQ(summing, std::vector<std::string>{"a"});
    run.Begin();
    for (int i = 0; i < 2400; ++i) {
      const double time = 10 + i * 0.004;
      if (i % 11 == 0)
        run.Feed(ArpFrame(), time);  // no IP: neither the IE nor the dimensions
      else if (i < 1200 || i % 3)    // sources 6 and 7 fall silent and expire
        run.Feed(UdpFrame(uint8_t(1 + i % 7), uint8_t(1 + i % 3), size_t(i % 97)), time);
    }
    run.End();
    const auto a = run.Rows("a"), b = run.Rows("b");
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].texts.at("a"), b[i].texts.at("b")) << "row " << i;
      EXPECT_EQ(a[i].texts.at("time"), b[i].texts.at("time")) << "row " << i;
      if (a[i].texts.count("src")) {
        EXPECT_EQ(a[i].texts.at("src"), b[i].texts.at("src")) << "row " << i;
      }
    }
  }
}

}  // namespace

namespace {

// A store whose items all sum, over a pair and over one of its dimensions, gathers most frames
// under the pair's combination and spreads them at the ticks; the same items with formulas run
// them for every frame. Both must write the same rows over intervals, while values expire by
// time and by number and come back, and with frames without IP between.
TEST(KpiNode, GatheredFramesWriteWhatTheFormulasWould) {
  const std::string len =
      "<meas_values><meas_value name=\"len\" source=\"packet_len\" datatype=\"uint32\"/>"
      "</meas_values>";
  const std::string src = "<dimensions><dim_value name=\"src\"/></dimensions>";
  const std::string pair = "<dimensions><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>";
  auto item = [&](const std::string& name, const std::string& dims, const std::string& added) {
    return "<kpi_item name=\"" + name + "\" datatype=\"int64\" interval=\"1000\" reset=\"true\">" + len +
           dims + "<algorithm><mid_formula mid_formula_str=\"" + name + " = " + name + " + " + added +
           "\"/></algorithm></kpi_item>\n";
  };
  auto items = [&](const std::string& times) {
    return item("n", "", "1" + times) + item("sb", src, "len" + times) + item("pc", pair, "1" + times) +
           item("pb", pair, "len" + times);
  };
  const char* names[] = {"n", "sb", "pc", "pb"};
  // Values dropped at every tick by number, or only by time.
  for (const char* limits : {"timeout=\"2\" maxnumber=\"5\"", "timeout=\"2\" maxnumber=\"1000\""}) {
    SCOPED_TRACE(limits);
    std::map<std::string, std::vector<KpiRun::Row>> rows[2];
    for (int formulas = 0; formulas < 2; ++formulas) {
      SCOPED_TRACE(formulas ? "formulas" : "sums");
      KpiRun run;
      ASSERT_EQ(run.Load({{"t", Definitions(items(formulas ? " * 1" : ""), limits)}}), 0);
      EXPECT_EQ(run.store->Plan().fastRoot != SIZE_MAX, formulas == 0);
      run.Begin();
      for (int i = 0; i < 3000; ++i) {
        // Five sources in an irregular order, then seven (the oldest beyond five drop at each
        // tick), then five again (two expire); frames without IP between.
        const int sources = i >= 1000 && i < 2000 ? 7 : 5;
        const double time = 10 + i * 0.004;
        if (i % 13 == 0)
          run.Feed(ArpFrame(), time);
        else
          run.Feed(
              UdpFrame(uint8_t(1 + (i * i / 3 + i / 17) % sources), uint8_t(1 + i / 5 % 3), size_t(i % 97)),
              time);
      }
      run.End();
      for (const char* name : names) rows[formulas][name] = run.Rows(name);
    }
    for (const char* name : names) {
      SCOPED_TRACE(name);
      const auto& a = rows[0][name];
      const auto& b = rows[1][name];
      ASSERT_EQ(a.size(), b.size());
      ASSERT_FALSE(a.empty());
      for (size_t i = 0; i < a.size(); ++i) EXPECT_EQ(a[i].texts, b[i].texts) << "row " << i;
    }
  }
}

}  // namespace

TEST(KpiNode, GlobalDimensionsHoldTheLastFramesValuesAfterGatheredFrames) {
  const std::string len =
      "<meas_values><meas_value name=\"len\" source=\"packet_len\" datatype=\"uint32\"/></meas_values>";
  const std::string pair = "<dimensions><dim_value name=\"src\"/><dim_value name=\"dst\"/></dimensions>";
  struct Case {
    const char* name;
    const char* added;  // "n * 1" makes the item run its formula: no frame is only gathered
  } cases[] = {{"gathered", "1"}, {"formulas", "1 * 1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KpiRun run;
    ASSERT_EQ(run.Load({{"t", Definitions("<kpi_item name=\"n\" datatype=\"int64\" interval=\"1000\" "
                                          "reset=\"true\">" +
                                          len + pair + "<algorithm><mid_formula mid_formula_str=\"n = n + " +
                                          c.added + "\"/></algorithm></kpi_item>\n")}}),
              0);
    EXPECT_EQ(run.store->Plan().fastRoot != SIZE_MAX, c.added == std::string("1"));
    run.Begin();
    // Where the item sums, a pair's third frame is only gathered: the last one, after a tick that
    // put another pair's values into the dimensions.
    const std::pair<uint8_t, uint8_t> frames[] = {{1, 2}, {3, 4}, {1, 2}, {3, 4}};
    double time = 10;
    for (auto [src, dst] : frames) run.Feed(UdpFrame(src, dst), time += 0.1);
    run.Feed(UdpFrame(1, 2), 11.5);
    run.End();
    EXPECT_EQ(Text(run.store->FindGlobalDimension("src", false)->getValue()), "10.0.0.1");
    EXPECT_EQ(Text(run.store->FindGlobalDimension("dst", false)->getValue()), "10.0.0.2");
  }
}
