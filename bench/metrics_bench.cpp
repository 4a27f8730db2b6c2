// Frames per second of a generated capture of a million frames (UDP between 16 sources and 8
// destinations, 1,000 frames a second) through a test chain that decodes with the shipped stack:
//   - decode alone;
//   - decode and the KPI node computing the shipped Traffic definitions into a store whose writer
//     thread writes the session's KPI tables.
// Both run in one process, in alternating rounds, each keeping its best round: a shared machine's
// load then weighs on both alike. The figures at the end give the node's share of the decode time,
// the best round of each against the best of the other, and PASS when the node adds at most 20 %.
#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "Nucleus/pipeline.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/sessionapp.h"
#include "metrics/kpiio.h"
#include "metrics/kpiprocessornode.h"
#include "support/figures.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/temp_dir.h"

extern "C" IKpiIO* CreateInstance_7A22ABD5499543F5();
extern "C" IDataProcessorNode* CreateInstance_241475B0D7F64C13();

namespace {

uint32_t g_frames = 1'000'000;  // --profile: 100,000, to count instructions under callgrind
constexpr uint32_t kPerSecond = 1000;
constexpr double kAllowedShare = 20.0;  // per cent of the decode time the node may add

const std::filesystem::path& Capture() {
  static testing_support::TempDir dir;
  static const std::filesystem::path file = [] {
    const std::filesystem::path path = dir.path() / "million.pcap";
    pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
    pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
    std::vector<uint8_t> f = {2,    0, 0,  0,   0, 2, 2,    0,    0,    0,    0, 1,   0x08, 0x00,
                              0x45, 0, 0,  128, 0, 1, 0,    0,    64,   17,   0, 0,   10,   0,
                              0,    1, 10, 1,   0, 1, 0x04, 0x00, 0x00, 0x35, 0, 108, 0,    0};
    f.resize(142, 0);
    for (uint32_t i = 0; i < g_frames; ++i) {
      f[29] = uint8_t(1 + i % 16);
      f[33] = uint8_t(1 + (i / 7) % 8);
      pcap_pkthdr hdr{};
      hdr.ts.tv_sec = 1700000000 + i / kPerSecond;
      hdr.ts.tv_usec = (i % kPerSecond) * (1000000 / kPerSecond);
      hdr.caplen = hdr.len = uint32_t(f.size());
      pcap_dump(reinterpret_cast<u_char*>(dumper), &hdr, f.data());
    }
    pcap_dump_close(dumper);
    pcap_close(dead);
    return path;
  }();
  return file;
}

struct Figures {
  double decode = 0, withKpis = 0, writeOut = 0;
  std::vector<double> decodeRounds, kpiRounds;  // every round's seconds, in order
} g_figures;

// The node's share from rounds taken in pairs (each decode round and the round with the node
// after it), as the median of the pairs: a phase of the machine that speeds up or slows down a
// few seconds falls on both rounds of a pair, where best against best can pick rounds of
// different phases.
double PairedShare() {
  std::vector<double> shares;
  for (size_t i = 0; i < std::min(g_figures.decodeRounds.size(), g_figures.kpiRounds.size()); ++i)
    shares.push_back(100.0 * (g_figures.kpiRounds[i] / g_figures.decodeRounds[i] - 1.0));
  return bench_support::Median(std::move(shares));
}

// The KPI node as the chain's last node, with the time its Stop takes (the writer writes out the
// queue and flushes every table) measured apart.
class TimedStop final : public CPipeLineNodeBase {
 public:
  explicit TimedStop(IDataProcessorNode* node) : m_node(node) {}
  int ProcessMessage(CJEXMessage* msg) override { return m_node->ProcessMessage(msg); }
  int OnTimeTick(const _STimeVal* now) override { return m_node->OnTimeTick(now); }
  int Init(SessionInterface* session, HWND window) override { return m_node->Init(session, window); }
  void Start() override { m_node->Start(); }
  void Stop() override {
    const auto start = std::chrono::steady_clock::now();
    m_node->Stop();
    m_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  double Seconds() const { return m_seconds; }

 private:
  IDataProcessorNode* m_node;
  double m_seconds = 0;
};

double RunOnce(benchmark::State& state, bool kpis, double& writeOut) {
  testing_support::PcapChain chain;
  if (!chain.Ok()) {
    state.SkipWithError(chain.Error().c_str());
    return 0;
  }
  testing_support::TempDir session;
  std::filesystem::create_directories(session.path() / "KPI");
  chain.Session().sessionDir = session.withSlash();
  chain.Session().runMode = RUN_MODE_IMPORT;
  IKpiIO* store = nullptr;
  IDataProcessorNode* node = nullptr;
  std::unique_ptr<TimedStop> timed;
  if (kpis) {
    store = CreateInstance_7A22ABD5499543F5();
    node = CreateInstance_241475B0D7F64C13();
    store->Start();
    void* sub = nullptr;
    uint8_t flag = 0;
    node->QueryInterface(component_id::KPI_NODE, &sub, &flag);
    static_cast<IKpiProcessorNode*>(sub)->SetKpiIO(store);
    _SSessionApp app;
    app.appType = "APP_KPI";
    app.instances["Traffic"] = std::make_unique<_SAppInstance>();
    if (store->LoadKpiConfigs(1, &chain.Session(), &app) != 0) {
      state.SkipWithError("the shipped Traffic definitions do not load");
      return 0;
    }
    timed = std::make_unique<TimedStop>(node);
    chain.Append(timed.get());
  }
  const auto start = std::chrono::steady_clock::now();
  const auto result = chain.Run(Capture());  // ends with the node's Stop: every row written
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!result.ok || result.frames != g_frames) state.SkipWithError("the capture did not run whole");
  if (kpis && store->GetKpiRecordCount("packets") != g_frames / kPerSecond)
    state.SkipWithError("the KPI rows are not all there");
  if (timed) writeOut = timed->Seconds();
  if (node) node->Release();
  if (store) store->Release();
  return seconds;
}

int g_rounds = 5;  // --profile: 1

void Run(benchmark::State& state, bool kpis) {
  Capture();
  for (auto _ : state) {
    double writeOut = 0;
    const double seconds = RunOnce(state, kpis, writeOut);
    state.SetIterationTime(seconds);
    (kpis ? g_figures.kpiRounds : g_figures.decodeRounds).push_back(seconds);
    double& best = kpis ? g_figures.withKpis : g_figures.decode;
    if (best == 0 || seconds < best) {
      best = seconds;
      if (kpis) g_figures.writeOut = writeOut;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(g_frames), benchmark::Counter::kIsRate);
}

void BM_DecodeOnly(benchmark::State& state) { Run(state, false); }
void BM_DecodeAndTrafficKpis(benchmark::State& state) { Run(state, true); }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // --profile: fewer frames and one round, to count instructions per frame under callgrind
  // (valgrind --tool=callgrind metrics_bench --profile --benchmark_filter=BM_DecodeAndTrafficKpis).
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--profile") {
      g_frames = 100'000;
      g_rounds = 1;
    }
  bench_support::RegisterAlternatingRounds(
      g_rounds, {{"BM_DecodeOnly", BM_DecodeOnly}, {"BM_DecodeAndTrafficKpis", BM_DecodeAndTrafficKpis}});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_figures.decode > 0 && g_figures.withKpis > 0) {
    const double added = 100.0 * (g_figures.withKpis / g_figures.decode - 1.0);
    std::printf(
        "best run: decode %.3f s, decode + Traffic KPIs %.3f s (of which %.3f s writing out and flushing the "
        "tables at Stop): the KPI node adds %.1f %% (at most %.0f %%): %s\n",
        g_figures.decode, g_figures.withKpis, g_figures.writeOut, added, kAllowedShare,
        added <= kAllowedShare ? "PASS" : "FAIL");
    std::printf("paired rounds: the KPI node adds %.1f %% (median of %zu pairs of rounds)\n", PairedShare(),
                std::min(g_figures.decodeRounds.size(), g_figures.kpiRounds.size()));
  }
  return 0;
}
