// Fragments per second of IP reassembly over generated two-fragment datagrams (1,480 + 500 data
// bytes, every datagram its own identifier and source):
//   - the datagram table alone, fragments already read from their frames;
//   - a test chain that decodes each frame with the shipped stack and whose decoder names itself,
//     so the installed module reassembles and the datagram is decoded again from IP;
//   - the same chain with reassembly off (decode only), for comparison.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "datagram_table.h"
#include "ip_fragments.h"
#include "support/figures.h"
#include "testing/pcap_chain/pcap_chain.h"

namespace {

constexpr uint32_t kDatagrams = 100'000;

struct Frames {
  std::vector<std::vector<uint8_t>> frames;  // two per datagram, in order
  Frames() {
    const std::vector<uint8_t> payload = ip_fragments::Pattern(1980, 1);
    for (uint32_t i = 0; i < kDatagrams; ++i) {
      ip_fragments::Datagram d;
      d.identifier = uint16_t(i);
      d.source = 0x0A000000 + (i >> 16);
      d.payload = payload;
      frames.push_back(ip_fragments::FragmentFrame(d, {0, 1480, true}));
      frames.push_back(ip_fragments::FragmentFrame(d, {1480, 500, false}));
    }
  }
};
const Frames& TheFrames() {
  static const Frames frames;
  return frames;
}

uint64_t g_datagrams = 0;  // completed per table pass

class Count final : public DatagramSink {
 public:
  void Deliver(const FragmentSet& set) override {
    ++delivered;
    benchmark::DoNotOptimize(set.Length());
  }
  uint64_t delivered = 0;
};

// The fragment of a generated frame: Ethernet (14 bytes), a 20-byte header, the data.
Fragment Read(const std::vector<uint8_t>& frame) {
  const uint8_t* ip = frame.data() + 14;
  const uint32_t words = uint32_t(ip[6] & 0x1F) << 8 | ip[7];
  return {{uint32_t(ip[12]) << 24 | uint32_t(ip[13]) << 16 | uint32_t(ip[14]) << 8 | ip[15],
           uint32_t(ip[16]) << 24 | uint32_t(ip[17]) << 16 | uint32_t(ip[18]) << 8 | ip[19], ip[9],
           uint16_t(ip[4] << 8 | ip[5])},
          words * 8,
          (ip[6] & 0x20) != 0,
          {ip, 20},
          {ip + 20, frame.size() - 34}};
}

void BM_Table(benchmark::State& state) {
  std::vector<Fragment> fragments;
  for (const auto& frame : TheFrames().frames) fragments.push_back(Read(frame));
  uint64_t count = 0;
  Count sink;
  for (auto _ : state) {
    DatagramTable table;
    for (const Fragment& f : fragments) table.Add(f, {1000, 0}, sink);
    count += fragments.size();
  }
  g_datagrams = sink.delivered;
  state.counters["fragments_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

void RunChain(benchmark::State& state, bool reassembly) {
  testing_support::PcapChain chain({.reassembly = reassembly});
  if (!chain.Ok()) {
    state.SkipWithError(chain.Error().c_str());
    return;
  }
  uint64_t count = 0, injected = 0;
  chain.onDelivery = [&](const testing_support::ChainDelivery& d) { injected += d.kind == 2; };
  chain.Begin();
  uint32_t usec = 0;
  for (auto _ : state) {
    for (const auto& frame : TheFrames().frames) chain.Feed(frame, 1000, usec++ % 1000000);
    count += TheFrames().frames.size();
  }
  chain.End();
  if (reassembly && injected * 2 != count) state.SkipWithError("not every datagram was reassembled");
  state.counters["fragments_per_s"] = benchmark::Counter(double(count), benchmark::Counter::kIsRate);
}

void BM_ChainWithReassembly(benchmark::State& state) { RunChain(state, true); }
void BM_ChainDecodeOnly(benchmark::State& state) { RunChain(state, false); }

BENCHMARK(BM_Table)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
BENCHMARK(BM_ChainWithReassembly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ChainDecodeOnly)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  std::printf("generating %u two-fragment datagrams\n", kDatagrams);
  TheFrames();
  bench_support::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::printf("\ndatagram table alone:            %.0f fragments/s\n",
              reporter.Counter("BM_Table", "fragments_per_s"));
  std::printf("chain, decode + reassembly:      %.0f fragments/s\n",
              reporter.Counter("BM_ChainWithReassembly", "fragments_per_s"));
  std::printf("chain, decode only:              %.0f fragments/s\n",
              reporter.Counter("BM_ChainDecodeOnly", "fragments_per_s"));
  std::printf("datagrams completed per table pass: %llu\n", (unsigned long long)g_datagrams);
  return 0;
}
