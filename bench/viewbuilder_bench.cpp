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

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "support/figures.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

// The trace's frame count; --profile makes it small (see main).
uint64_t g_frames = 1000000;
// What the rows in order must reach, as a share of the plain read of the same frames in one run.
constexpr double kRequiredShareOfRead = 0.2;
// The tree of a DNS query of kManyQuestions questions may take at most this many times the tree
// of one of kFewQuestions: its build time grows linearly with the values.
constexpr uint32_t kFewQuestions = 500;
constexpr uint32_t kManyQuestions = 8000;
constexpr double kAllowedTreeGrowth = 16;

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

// An Ethernet/IPv4/UDP DNS query of `questions` questions: the first names "a.", every further one
// points at it.
std::vector<uint8_t> DnsQuery(uint32_t questions) {
  std::vector<uint8_t> dns = {0x12, 0x34, 0x01, 0x00, uint8_t(questions >> 8), uint8_t(questions), 0, 0,
                              0,    0,    0,    0};
  for (uint32_t i = 0; i < questions; ++i) {
    if (i == 0)
      dns.insert(dns.end(), {1, 'a', 0});
    else
      dns.insert(dns.end(), {0xC0, 0x0C});
    dns.insert(dns.end(), {0, 1, 0, 1});
  }
  testing_support::PacketSpec spec;
  spec.ipProtocol = 17;
  spec.dstPort = 53;
  spec.payloadBytes = uint32_t(dns.size());
  std::vector<uint8_t> packet = testing_support::BuildPacket(spec);
  std::copy(dns.begin(), dns.end(), packet.end() - std::ptrdiff_t(dns.size()));
  return packet;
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
  for (uint64_t n = 0; n < g_frames; ++n) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(packets[n % packets.size()],
                                                              {.frameNo = n,
                                                               .seconds = uint32_t(1700000000 + n / 1000),
                                                               .microseconds = uint32_t(n % 1000) * 1000});
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) return false;
  }
  // Behind the frames the rows are read from: the DNS queries whose trees are built.
  for (uint32_t questions : {kFewQuestions, kManyQuestions}) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(DnsQuery(questions), {.frameNo = g_frames});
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

// The frames of the rows read in order from the trace, without decoding or formatting.
void BM_PlainReadInOrder(benchmark::State& state) {
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    for (uint64_t i = 0; i < g_frames; ++i) {
      _SFrame* frame = nullptr;
      if (reader.trace->GetFrame(i, &frame) != 0 || frame == nullptr) {
        state.SkipWithError("a frame could not be read");
        return;
      }
      benchmark::DoNotOptimize(frame->Data()[0]);
      ++frames;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
}
BENCHMARK(BM_PlainReadInOrder)->Unit(benchmark::kMillisecond)->Iterations(2)->UseRealTime();

void BM_OverviewRowsInOrder(benchmark::State& state) {
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  uint64_t n = 0, rows = 0;
  _SMoColumnInfo* row = nullptr;
  for (auto _ : state) {
    for (uint64_t i = 0; i < g_frames; ++i) {
      if (reader.builder->GetMoViewInfo(n, row) != 0) {
        state.SkipWithError("a row could not be made");
        return;
      }
      benchmark::DoNotOptimize(row->cells);
      if (++n == g_frames) n = 0;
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
    const uint64_t top = random() % (g_frames - kRows);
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

// The message tree of a DNS query (the trace's frames behind the rows): range(0) is 0 for the one
// of few questions, 1 for the one of many.
void BM_TreeOfDnsQuery(benchmark::State& state) {
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  const uint64_t frameNo = g_frames + uint64_t(state.range(0));
  for (auto _ : state) {
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* dump = nullptr;
    if (reader.builder->GetMtMdViewInfo(frameNo, root, dump) != 0) {
      state.SkipWithError("the tree could not be built");
      return;
    }
    benchmark::DoNotOptimize(root->childCount);
  }
  state.counters["trees"] = benchmark::Counter(double(state.iterations()));
}
BENCHMARK(BM_TreeOfDnsQuery)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both trees built by turns, each time measured on its own: their quickest builds, made under the
// same load of a machine shared with other work, give the growth from few to many questions.
void BM_TreeGrowth(benchmark::State& state) {
  Reader reader;
  if (!reader.Open()) {
    state.SkipWithError("cannot open the trace");
    return;
  }
  double best[2] = {0, 0};
  for (auto _ : state) {
    for (uint64_t k = 0; k < 2; ++k) {
      const auto start = std::chrono::steady_clock::now();
      _SMtNodeInfo* root = nullptr;
      _SMdViewInfo* dump = nullptr;
      if (reader.builder->GetMtMdViewInfo(g_frames + k, root, dump) != 0) {
        state.SkipWithError("the tree could not be built");
        return;
      }
      benchmark::DoNotOptimize(root->childCount);
      const double ms =
          std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      if (best[k] == 0 || ms < best[k]) best[k] = ms;
    }
  }
  state.counters["few_best_ms"] = best[0];
  state.counters["many_best_ms"] = best[1];
}
BENCHMARK(BM_TreeGrowth)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(1.0);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();  // stack files are XML
  // --profile: a small trace, to count instructions per row under callgrind (valgrind
  // --tool=callgrind --toggle-collect='CDecViewBuilder::GetMoViewInfo*' viewbuilder_bench --profile
  // --benchmark_filter=BM_OverviewRowsInOrder: 2 x 20000 rows).
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--profile") g_frames = 20000;
  std::string pattern = (fs::temp_directory_path() / "talvex-viewbuilder-bench-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_setup.workDir = pattern;
  int result = 0;
  if (!ChooseStack() || !WriteTrace()) {
    std::fprintf(stderr, "cannot set up the stack or the trace\n");
    result = 1;
  } else {
    std::printf("trace: %llu frames repeating %llu frames of %s; stack: %s\n", (unsigned long long)g_frames,
                (unsigned long long)g_setup.sourceFrames, g_setup.frameKind, g_setup.stackKind);
    bench_support::FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double plainRead = reporter.Counter("BM_PlainReadInOrder", "rows_per_s");
    const double inOrder = reporter.Counter("BM_OverviewRowsInOrder", "rows_per_s");
    std::printf("\nplain read of the frames, in order:           %.0f frames/s\n", plainRead);
    std::printf("overview rows per second, in order:           %.0f\n", inOrder);
    std::printf("overview rows per second, screens of 40 rows: %.0f\n",
                reporter.Counter("BM_OverviewScreensAtRandom", "rows_per_s"));
    bench_support::PrintRatioAtLeast("rows in order / plain read: ", plainRead > 0 ? inOrder / plainRead : 0,
                                     kRequiredShareOfRead);
    std::printf("message tree of a DNS query of %u questions: %.3f ms\n", kFewQuestions,
                reporter.RealTime("BM_TreeOfDnsQuery/0"));
    std::printf("message tree of a DNS query of %u questions: %.3f ms\n", kManyQuestions,
                reporter.RealTime("BM_TreeOfDnsQuery/1"));
    const double fewMs = reporter.Counter("BM_TreeGrowth", "few_best_ms");
    const double manyMs = reporter.Counter("BM_TreeGrowth", "many_best_ms");
    std::printf("quickest of builds by turns: %.3f ms and %.3f ms\n", fewMs, manyMs);
    const double growth = fewMs > 0 ? manyMs / fewMs : 0;
    std::printf("tree time %u / %u questions (quickest builds): %.1f  %s (at most %.0f)\n", kManyQuestions,
                kFewQuestions, growth, bench_support::Verdict(growth > 0 && growth <= kAllowedTreeGrowth),
                kAllowedTreeGrowth);
  }
  benchmark::Shutdown();
  g_setup.session.stacks.clear();
  g_setup.testTree.reset();
  std::error_code ec;
  fs::remove_all(g_setup.workDir, ec);
  return result;
}
