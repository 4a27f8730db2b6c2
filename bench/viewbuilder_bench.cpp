// Overview rows per second over a saved session trace of a million frames: each row is read from
// the trace, decoded and formatted by the view builder, as the message-overview list paints it
// (in order while scrolling, and in screens of 40 rows at random places after a go-to).
//
// The frames are those of the shared captures of ordinary traffic, repeated to a million; the
// stack is the shipped "Ethernet_IP.stk" of the installation tree, or the test stack
// (Ethernet_802_3 -> IP -> UDP / TCP) when the shipped one is not there.

#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrames = 1000000;
constexpr double kRequiredRowsPerSecond = 200000;

struct Setup {
  fs::path workDir;
  testing_support::FakeSession session;
  std::unique_ptr<testing_support::DefaultStackTree> testTree;  // when the shipped stack is missing
  CStkManager* stacks = nullptr;
  const char* stackKind = "";
  const char* frameKind = "";
  uint64_t sourceFrames = 0;
};
Setup g_setup;
double g_inOrder = 0;
double g_screens = 0;

// The captures of ordinary traffic among the shared ones (the others are crafted to break
// dissectors, such as a frame of ten thousand DNS questions, and say nothing about a list's speed).
const char* const kOrdinaryTraffic[] = {"802.1ad_QinQ.pcap",
                                        "dns_tcp.pcap",
                                        "dns_udp.pcap",
                                        "dns_udp_2.pcap",
                                        "dnssec.pcap",
                                        "edns-opts.pcap",
                                        "icmpv6.pcap",
                                        "ipv4_tcp_http_xml.pcap",
                                        "ipv6-routing-header.pcap",
                                        "linux-ipv4-fragments.pcap",
                                        "loopback.pcap",
                                        "ntp.pcap",
                                        "syslog_udp.pcap",
                                        "tcp_rst_data.pcap",
                                        "tftp.pcap",
                                        "time_2038.pcap",
                                        "vxlan.pcap"};

// Ethernet frames of those captures.
std::vector<std::vector<uint8_t>> CaptureFrames() {
  std::vector<std::vector<uint8_t>> packets;
  const fs::path dir = testing_support::CapturesDir();
  if (dir.empty()) return packets;
  for (const char* name : kOrdinaryTraffic) {
    for (const std::vector<uint8_t>& record : testing_support::ReadEthernetFrames(dir / name))
      if (record.size() - sizeof(_SFrame) <= 65535)
        packets.emplace_back(record.begin() + sizeof(_SFrame), record.end());
  }
  return packets;
}

// The test stack's traffic: DNS-sized UDP, TCP acknowledgements and full-size TCP data.
std::vector<std::vector<uint8_t>> GeneratedFrames() {
  std::vector<std::vector<uint8_t>> packets;
  std::mt19937 rng(2024);
  for (uint32_t i = 0; i < 1000; ++i) {
    testing_support::PacketSpec spec;
    spec.seed = uint8_t(i);
    const uint32_t pick = rng() % 100;
    spec.ipProtocol = pick < 40 ? 17 : 6;
    spec.dstPort = pick < 40 ? 53 : 443;
    spec.payloadBytes = pick < 40 ? 30 + rng() % 250 : (pick < 80 ? 0 : 1448);
    if (spec.ipProtocol == 6) spec.tcpOptions = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
    packets.push_back(testing_support::BuildPacket(spec));
  }
  return packets;
}

bool WriteTrace() {
  std::vector<std::vector<uint8_t>> packets = CaptureFrames();
  g_setup.frameKind = "the shared captures";
  if (packets.empty()) {
    packets = GeneratedFrames();
    g_setup.frameKind = "generated Ethernet/IPv4 UDP and TCP frames";
  }
  g_setup.sourceFrames = packets.size();
  g_setup.session.sessionDir = (g_setup.workDir / "session").string();
  fs::create_directories(g_setup.session.sessionDir);
  g_setup.session.runMode = RUN_MODE_IMPORT;
  CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&g_setup.session);
  if (writer->Init() != 0) return false;
  for (uint64_t n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(packets[n % packets.size()],
                                                              {.frameNo = n,
                                                               .seconds = uint32_t(1700000000 + n / 1000),
                                                               .microseconds = uint32_t(n % 1000) * 1000});
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) return false;
  }
  writer->Close();
  writer->Delete();
  g_setup.session.runMode = RUN_MODE_OPEN;
  return true;
}

bool ChooseStack() {
  CStkManager* shipped = CStkManager::CreateInstance();
  if (CStk* stk = shipped->GetStkByName("Ethernet_IP.stk", false); stk != nullptr) {
    g_setup.session.stacks = {stk};
    g_setup.stacks = shipped;
    g_setup.stackKind = "the shipped Ethernet_IP.stk";
    return true;
  }
  g_setup.testTree = std::make_unique<testing_support::DefaultStackTree>(g_setup.workDir / "tree");
  if (!g_setup.testTree->Ok() || g_setup.testTree->Stack() == nullptr) return false;
  g_setup.session.stacks = {g_setup.testTree->Stack()};
  g_setup.stacks = g_setup.testTree->Stacks();
  g_setup.stackKind = "the test stack Ethernet_802_3 -> IP -> UDP / TCP";
  return true;
}

// A builder over a trace reader of its own, with the default columns of a new session.
struct Reader {
  CSessionTrcFileIO* trace = CSessionTrcFileIO::CreateInstance(&g_setup.session);
  CDecViewBuilder* builder = nullptr;
  bool Open() {
    if (trace->Init() != 0) return false;
    builder = CDecViewBuilder::CreateInstance(&g_setup.session, trace, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes, g_setup.stacks);
    return builder != nullptr;
  }
  ~Reader() {
    if (builder != nullptr) builder->DeleteInstance();
    trace->Delete();
  }
};

void BM_OverviewRowsInOrder(benchmark::State& state) {
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  uint64_t n = 0, rows = 0;
  _SMoColumnInfo* row = nullptr;
  for (auto _ : state) {
    for (uint64_t i = 0; i < kFrames; ++i) {
      if (reader.builder->GetMoViewInfo(n, row) != 0) {
        state.SkipWithError("a row could not be made");
        return;
      }
      benchmark::DoNotOptimize(row->cells);
      if (++n == kFrames) n = 0;
      ++rows;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(rows));
}
BENCHMARK(BM_OverviewRowsInOrder)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OverviewScreensAtRandom(benchmark::State& state) {
  constexpr uint64_t kRows = 40;
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  std::mt19937_64 random(7);
  uint64_t rows = 0;
  _SMoColumnInfo* row = nullptr;
  for (auto _ : state) {
    const uint64_t top = random() % (kFrames - kRows);
    for (uint64_t i = 0; i < kRows; ++i) {
      if (reader.builder->GetMoViewInfo(top + i, row) != 0) {
        state.SkipWithError("a row could not be made");
        return;
      }
      benchmark::DoNotOptimize(row->cells);
      ++rows;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(rows));
}
BENCHMARK(BM_OverviewScreensAtRandom)->UseRealTime();

class FiguresReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("rows_per_s");
      if (it == run.counters.end()) continue;
      if (run.benchmark_name().rfind("BM_OverviewRowsInOrder", 0) == 0) g_inOrder = it->second.value;
      if (run.benchmark_name().rfind("BM_OverviewScreensAtRandom", 0) == 0) g_screens = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();  // stack files are XML
  std::string pattern = (fs::temp_directory_path() / "talvex-viewbuilder-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_setup.workDir = pattern;
  int result = 0;
  if (!ChooseStack() || !WriteTrace()) {
    std::fprintf(stderr, "cannot set up the stack or the trace\n");
    result = 1;
  } else {
    std::printf("trace: %llu frames repeating %llu frames of %s; stack: %s\n", (unsigned long long)kFrames,
                (unsigned long long)g_setup.sourceFrames, g_setup.frameKind, g_setup.stackKind);
    FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\noverview rows per second, in order:         %.0f\n", g_inOrder);
    std::printf("overview rows per second, screens of 40 rows: %.0f\n", g_screens);
    std::printf("required: %.0f rows per second: %s\n", kRequiredRowsPerSecond,
                g_inOrder >= kRequiredRowsPerSecond ? "reached" : "NOT reached");
  }
  benchmark::Shutdown();
  g_setup.session.stacks.clear();
  g_setup.testTree.reset();
  std::error_code ec;
  fs::remove_all(g_setup.workDir, ec);
  return result;
}
