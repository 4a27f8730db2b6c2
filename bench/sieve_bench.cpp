// Frames per second of a capture read with libpcap and decoded through the shipped stack, alone
// and with the display-filter node behind the decoder, for a numeric condition (IP protocol 17),
// a string condition on the IPv4 source address as text, and an octet condition on the Ethernet
// source address; and the ratio of each filtered run to the plain one.
//
// At start a capture of kFrames Ethernet/IPv4 frames (UDP and TCP mixed, realistic sizes) is
// generated into a temporary file; every benchmark reads it whole per iteration.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/protocolmanager.h"
#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "support/figures.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Owned;
using testing_support::PacketSpec;

constexpr int kFrames = 1'000'000;

fs::path g_capture;

// The mix of the decoder's benchmark: TCP acknowledgements, DNS-sized UDP, full-size TCP data and
// medium UDP; the low byte of the addresses varies with the frame.
std::vector<uint8_t> NextPacket(std::mt19937& rng, uint32_t i) {
  PacketSpec spec;
  spec.seed = uint8_t(i % 8);
  const std::vector<uint8_t> timestamps{1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
  const uint32_t pick = rng() % 100;
  if (pick < 45) {
    spec.ipProtocol = 6;
    spec.dstPort = 443;
    spec.tcpOptions = timestamps;
    spec.payloadBytes = 0;
  } else if (pick < 70) {
    spec.ipProtocol = 17;
    spec.dstPort = 53;
    spec.payloadBytes = 30 + rng() % 250;
  } else if (pick < 90) {
    spec.ipProtocol = 6;
    spec.dstPort = 80;
    spec.tcpOptions = timestamps;
    spec.payloadBytes = 1448;
  } else {
    spec.ipProtocol = 17;
    spec.dstPort = 5004;
    spec.payloadBytes = 200 + rng() % 1000;
  }
  return testing_support::BuildPacket(spec);
}

bool WriteCapture(const fs::path& path) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  if (dead == nullptr) return false;
  pcap_dumper_t* dumper = pcap_dump_open(dead, path.c_str());
  if (dumper == nullptr) {
    pcap_close(dead);
    return false;
  }
  std::mt19937 rng(2024);
  for (uint32_t i = 0; i < uint32_t(kFrames); ++i) {
    std::vector<uint8_t> packet = NextPacket(rng, i);
    pcap_pkthdr hdr{};
    hdr.ts.tv_sec = 1700000000 + i / 1000;
    hdr.ts.tv_usec = (i % 1000) * 1000;
    hdr.caplen = hdr.len = uint32_t(packet.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &hdr, packet.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  return true;
}

enum class Kind { Numeric, String, Octet };

// A set of one filter with one condition of the kind, as the filter editor makes it.
Owned<IJex_Filter> MakeSet(Kind kind) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("bench");
  CMidFltElement* e = set->CreateOneFilterElement("bench");
  e->flt_type = FLT_TYPE_IE;
  e->flt_alg = FLT_ALG_EQ;
  const char* protocol = kind == Kind::Octet ? "Ethernet_802_3" : "IP";
  const char* ie = kind == Kind::Numeric  ? "IPv4Header.protocol"
                   : kind == Kind::String ? "IPv4Header.source"
                                          : "Ethernet_802_3.source";
  CCtiFile* catalogue = CProtocolManager::CreateInstance()->GetCtiFile(protocol);
  e->protocol_name = protocol;
  e->protocol_id = kind == Kind::Octet ? 0 : 1;
  e->ie_id = catalogue ? int32_t(catalogue->GetIeIdByIdentifier(ie)) : -1;
  if (kind == Kind::Numeric) e->value_long = {17};
  if (kind == Kind::String) e->value_string = {"192.168.0.1"};
  if (kind == Kind::Octet) {
    const uint8_t mac[] = {0x52, 0x54, 0x00, 0x12, 0x34, 0x01};
    e->value_oct.emplace_back(mac, 6);
  }
  return set;
}

void Run(benchmark::State& state, IDataProcessorNode* node) {
  testing_support::PcapChain chain;
  if (!chain.Ok()) {
    state.SkipWithError(chain.Error().c_str());
    return;
  }
  if (node != nullptr) chain.Append(node);
  uint64_t frames = 0, passed = 0;
  chain.onDelivery = [&](const testing_support::ChainDelivery&) { ++passed; };
  for (auto _ : state) {
    const testing_support::PcapChain::RunResult run = chain.Run(g_capture);
    if (!run.ok) {
      state.SkipWithError(run.error.c_str());
      return;
    }
    frames += run.frames;
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.counters["passed"] = double(passed / state.iterations());
  state.SetItemsProcessed(int64_t(frames));
}

void BM_ReadDecode(benchmark::State& state) { Run(state, nullptr); }

void BM_ReadDecodeFilter(benchmark::State& state, Kind kind) {
  Owned<IJex_Filter> set = MakeSet(kind);
  testing_support::FakeSession session;
  session.filterSet = set.get();
  Owned<IDataProcessorNode> node(CreateInstance());
  if (node->Init(&session, nullptr) != 0) {
    state.SkipWithError("the filter node does not take the set");
    return;
  }
  Run(state, node.get());
}

BENCHMARK(BM_ReadDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadDecodeFilter, numeric, Kind::Numeric)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadDecodeFilter, string, Kind::String)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_ReadDecodeFilter, octet, Kind::Octet)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();
  const fs::path dir = fs::temp_directory_path() / ("talvex_sieve_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  g_capture = dir / "mix.pcap";
  std::printf("generating %d frames into %s\n", kFrames, g_capture.c_str());
  if (!WriteCapture(g_capture)) {
    std::fprintf(stderr, "cannot write the capture\n");
    fs::remove_all(dir);
    return 1;
  }
  {
    // One untimed run first, so that the capture is in the page cache and the protocols are
    // loaded before the first timed run.
    testing_support::PcapChain warm;
    warm.Run(g_capture);
  }
  bench_support::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(dir);

  const double plain = reporter.Counter("BM_ReadDecode", "frames_per_s");
  std::printf("\nread + decode:                 %.0f frames/s\n", plain);
  for (const char* kind : {"numeric", "string", "octet"}) {
    const std::string name = std::string("BM_ReadDecodeFilter/") + kind;
    const double rate = reporter.Counter(name, "frames_per_s");
    std::printf("read + decode + filter, %-7s %.0f frames/s, %llu frames pass, ratio %.3f\n", kind, rate,
                (unsigned long long)reporter.Counter(name, "passed"), plain > 0 ? rate / plain : 0.0);
  }
  return 0;
}
