#pragma once

// A KPI store and node over a temporary session, fed with frames that the installed stack
// decodes (through the test chain) or with messages made here, and a call store double.

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/sessionapp.h"
#include "correlator/call.h"
#include "correlator/callio.h"
#include "node/kpinode.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/kpistore.h"
#include "testing/files.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

namespace metrics_test {

/// A call with columns that a test sets.
class FakeCall final : public ICall {
 public:
  std::map<std::string, CAppRecordColumn> columns;
  int status = CALL_STATUS_ACTIVE;

  uint32_t GetCallId() override { return 0; }
  int GetColumnTexts(std::map<std::string, std::string>&) override { return 0; }
  int AddFrameRef(uint32_t, uint32_t, int) override { return 0; }
  int Reserved3(int, int) override { return 0; }
  int GetSavedParas(std::map<std::string, std::string>&) override { return 0; }
  int GetFrameRef(uint32_t, uint32_t[2], char*) override { return -1; }
  uint32_t GetFrameCount() override { return 0; }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  int GetRecordColumns(std::map<std::string, CAppRecordColumn*>& out) override {
    out.clear();
    for (auto& [name, column] : columns) out[name] = &column;
    return 0;
  }
  int GetStatus() override { return status; }
};

/// A call store that shows one call (or none) per instance as the call being handed over.
class FakeCallIO final : public ICallIO {
 public:
  std::map<std::string, ICall*> handedOver;

  int Init(int, SessionInterface*) override { return 0; }
  uint64_t GetCallCount(std::string) override { return 0; }
  ICall* GetCall(std::string, uint32_t) override { return nullptr; }
  int WriteCall(std::string, ICall*, int) override { return 0; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  void Release() override {}
  int GetCallTraceInstance(std::string, _SCallTraceInstance**) override { return -1; }
  int GetUplinkDefs(std::string, std::deque<CCallUplinkInfo*>**) override { return -1; }
  int GetNetworkElements(std::string, std::map<std::string, CNetworkElement*>**) override { return -1; }
  int GetActiveCallCount(std::string) override { return 0; }
  void Reset() override {}
  bool IsColumnVisible(std::string, std::string) override { return false; }
  ICall* GetHandedOverCall(const std::string& name) override {
    auto it = handedOver.find(name);
    return it == handedOver.end() ? nullptr : it->second;
  }
  ICall* GetCallByInternalId(std::string, uint32_t) override { return nullptr; }
};

/// An Ethernet frame with an IPv4 UDP datagram between two addresses, padded with extra payload
/// bytes.
inline std::vector<uint8_t> UdpFrameBetween(std::array<uint8_t, 4> src, std::array<uint8_t, 4> dst,
                                            size_t extra = 0) {
  const uint16_t ipLength = uint16_t(28 + extra);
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
                            0x00,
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
                            src[0],
                            src[1],
                            src[2],
                            src[3],
                            dst[0],
                            dst[1],
                            dst[2],
                            dst[3],
                            0x04,
                            0x00,
                            0x00,
                            0x35,
                            uint8_t((8 + extra) >> 8),
                            uint8_t(8 + extra),
                            0,
                            0};
  f.resize(f.size() + extra, 0);
  return f;
}

/// The same from 10.0.0.<src> to 10.0.0.<dst>.
inline std::vector<uint8_t> UdpFrame(uint8_t src, uint8_t dst, size_t extra = 0) {
  return UdpFrameBetween({10, 0, 0, src}, {10, 0, 0, dst}, extra);
}

/// An ARP frame: no IPv4 in it.
inline std::vector<uint8_t> ArpFrame() {
  std::vector<uint8_t> f = {0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0, 1, 0x08, 0x06};
  f.resize(42, 0);
  return f;
}

/// The protocol id and IE id of an IE of the installed stack ("IP", "IPv4Header.source").
struct IeIds {
  uint32_t protocol = 0, ie = 0;
};
IeIds InstalledIe(const char* protocol, const char* identifier);
inline std::string IeAttributes(const char* protocol, const char* identifier) {
  const IeIds ids = InstalledIe(protocol, identifier);
  return "protocol_id=\"" + std::to_string(ids.protocol) + "\" ie_id=\"" + std::to_string(ids.ie) + "\"";
}

/// Global dimensions src and dst (IPv4 addresses of the IP protocol) around the item texts.
inline std::string Definitions(const std::string& items,
                               const std::string& limits = "timeout=\"60\" maxnumber=\"1000\"") {
  return "<kpi><global_dimensions_def>\n"
         "<dim_value name=\"src\" source=\"packet\" " +
         IeAttributes("IP", "IPv4Header.source") + " datatype=\"ipv4\" " + limits +
         "/>\n"
         "<dim_value name=\"dst\" source=\"packet\" " +
         IeAttributes("IP", "IPv4Header.destination") + " datatype=\"ipv4\" " + limits +
         "/>\n"
         "</global_dimensions_def><kpi_group name=\"g\">\n" +
         items + "</kpi_group></kpi>\n";
}

/// An item counting the packets it computes (a packet_len value makes it computable).
inline std::string CountItem(const std::string& name, const std::string& settings,
                             const std::string& dims = "") {
  return "<kpi_item name=\"" + name + "\" datatype=\"int64\" " + settings +
         ">"
         "<meas_values><meas_value name=\"len\" source=\"packet_len\" datatype=\"uint32\"/></meas_values>" +
         dims + "<algorithm><mid_formula mid_formula_str=\"" + name + " = " + name +
         " + 1\"/></algorithm></kpi_item>\n";
}

inline int64_t Int(const CAppRecordColumn* c) { return c ? c->GetValue().i64 : -999; }
inline std::string Text(const CAppRecordColumn* c) {
  char buffer[128] = {};
  CAppRecordColumn::FormatColumnValues(c, buffer, sizeof buffer);
  return buffer;
}

/// A store loaded with definition files, its node and a test chain that decodes frames into it.
class KpiRun {
 public:
  explicit KpiRun(_EJEX_RUN_MODE mode = RUN_MODE_IMPORT) {
    std::filesystem::create_directories(dir.path() / "session" / "KPI");
    std::filesystem::create_directories(dir.path() / "conf" / "KPI");
    session().sessionDir = (dir.path() / "session").string() + "/";
    session().runMode = mode;
    session().window = window.handle();
    store->SetConfDir((dir.path() / "conf").string() + "/");
    store->Start();
  }
  ~KpiRun() {
    if (store) store->Release();
  }
  testing_support::FakeSession& session() { return chain.Session(); }
  CKpiItem* Item(const std::string& name) { return static_cast<IKpiIO*>(store)->FindKpiItem(name); }

  /// Writes the definition file of each instance and loads the application.
  int Load(const std::map<std::string, std::string>& files) {
    app.appType = "APP_KPI";
    app.instances.clear();
    for (auto& [name, text] : files) {
      testing_support::WriteBytes(dir.path() / "conf" / "KPI" / (name + ".xml"), {text.begin(), text.end()});
      app.instances[name] = std::make_unique<_SAppInstance>();
    }
    const int result = store->LoadKpiConfigs(1, &session(), &app);
    node.SetKpiIO(store);
    return result;
  }
  /// The chain with the node appended, started.
  void Begin() {
    chain.Append(&node);
    chain.Begin();
  }
  void Feed(const std::vector<uint8_t>& frame, double time) {
    const uint32_t sec = uint32_t(time);
    chain.Feed(frame, sec, uint32_t((time - sec) * 1e6 + 0.5));
  }
  /// A message without a frame, carrying the call store.
  void FeedNoFrame(ICallIO* calls) {
    CJEXMessage* msg = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
    auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
    *pipe = {PIPELINE_MSG_UNOWNED, nullptr, nullptr, reinterpret_cast<uintptr_t>(calls)};
    node.ProcessMessage(msg);
    msg->release();
  }
  /// Ends the run: the node's Stop ends the open intervals and the writer writes everything.
  void End() { chain.End(); }

  /// Every record of the item's value table: column name -> text, and the KPI value as a number.
  struct Row {
    int64_t value;
    std::map<std::string, std::string> texts;
  };
  std::vector<Row> Rows(const std::string& item) {
    std::vector<Row> rows;
    const uint64_t count = store->GetKpiRecordCount(item);
    if (count == RECORD_NONE) return rows;
    for (uint64_t i = 0; i < count; ++i) {
      KpiRecordMap* out = nullptr;
      if (store->ReadKpiRecord(item, i, out) != 0) break;
      Row row{Int((*out)[item]), {}};
      for (auto& [name, column] : *out) row.texts[name] = Text(column);
      rows.push_back(row);
    }
    return rows;
  }
  std::vector<int64_t> Values(const std::string& item) {
    std::vector<int64_t> values;
    for (auto& row : Rows(item)) values.push_back(row.value);
    return values;
  }

  testing_support::TempDir dir;
  testing_support::RecordingWindow window;
  testing_support::PcapChain chain;
  CKpiIO* store = new CKpiIO;
  CKPIProcessorNode node;
  _SSessionApp app;
};

}  // namespace metrics_test
