// Frames per second of a libpcap read loop that makes every frame a frame record against the same
// loop decoding every frame through the default stack (Ethernet_802_3 -> IP -> UDP / TCP) with a
// stack decoder.
//
// At start a capture of kFrames Ethernet/IPv4 frames (UDP and TCP mixed, realistic sizes) is
// generated into a temporary file; both benchmarks read it whole per iteration.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "dissector/stkmanager.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;
using testing_support::PacketSpec;

constexpr int kFrames = 1'000'000;

struct Figures {
  double readFps = 0;
  double decodeFps = 0;
  double shippedDecodeFps = 0;  // the shipped protocols of the installation tree
  double shippedDecoderOnlyFps = 0;
  double decoderOnlyFps = 0;
  uint64_t frames = 0;
  uint64_t clean = 0;
  uint64_t udp = 0;
  uint64_t tcp = 0;
};
Figures g_figures;

fs::path g_workDir;
fs::path g_capture;

// The mix: TCP acknowledgements with timestamps (66 bytes), DNS-sized UDP, full-size TCP data,
// and medium UDP (media, tunnels).
std::vector<uint8_t> NextPacket(std::mt19937& rng, uint32_t i) {
  PacketSpec spec;
  spec.seed = uint8_t(i);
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

void BM_PcapRead(benchmark::State& state) {
  uint64_t frames = 0;
  uint64_t bytes = 0;
  for (auto _ : state) {
    testing_support::CaptureReader capture(g_capture);
    if (!capture.IsOpen()) {
      state.SkipWithError("cannot open the capture");
      return;
    }
    while (const _SFrame* frame = capture.Next()) {
      ++frames;
      bytes += frame->dataLength;
      benchmark::DoNotOptimize(frame->Data()[0]);
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
  state.SetBytesProcessed(int64_t(bytes));
}

// Reads the capture with libpcap and decodes every frame, in the reader's one reused frame buffer
// (the header, then the packet as the capture gives it); onFrame sees each frame's result bits and
// result.
template <class OnFrame>
void ReadAndDecode(benchmark::State& state, CMultiStkDec* decoder, OnFrame onFrame) {
  uint64_t frames = 0;
  for (auto _ : state) {
    testing_support::CaptureReader capture(g_capture);
    if (!capture.IsOpen()) {
      state.SkipWithError("cannot open the capture");
      break;
    }
    while (_SFrame* frame = capture.Next()) {
      CDecRes* res = nullptr;
      const int bits = decoder->Decode(frame, res, nullptr);
      benchmark::DoNotOptimize(bits);
      onFrame(bits, res);
      ++frames;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
}

// The decoder alone, over frames already in memory (with their frame headers): the first
// kInMemoryFrames frames of the capture.
constexpr int kInMemoryFrames = 200'000;

void DecodeInMemory(benchmark::State& state, CMultiStkDec* decoder) {
  std::vector<uint8_t> store;
  std::vector<size_t> offsets;
  testing_support::CaptureReader capture(g_capture);
  while (int(offsets.size()) < kInMemoryFrames) {
    const _SFrame* frame = capture.Next();
    if (frame == nullptr) break;
    offsets.push_back(store.size());
    const auto* record = reinterpret_cast<const uint8_t*>(frame);
    store.insert(store.end(), record, record + sizeof(_SFrame) + frame->dataLength);
  }
  uint64_t frames = 0;
  for (auto _ : state) {
    for (size_t offset : offsets) {
      CDecRes* res = nullptr;
      benchmark::DoNotOptimize(
          decoder->Decode(reinterpret_cast<_SFrame*>(store.data() + offset), res, nullptr));
      ++frames;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
}

// A decoder over the hand-written test programs of the default stack, laid out under subfolder.
struct HandWrittenDecoder {
  explicit HandWrittenDecoder(const char* subfolder) : tree(g_workDir / subfolder) {
    if (!tree.Ok() || tree.Stack() == nullptr) return;
    session.stacks = {tree.Stack()};
    decoder = CMultiStkDec::CreateInstance(&session, tree.Stacks());
  }
  ~HandWrittenDecoder() {
    if (decoder != nullptr) decoder->Delete();
  }
  testing_support::DefaultStackTree tree;
  testing_support::FakeSession session;
  CMultiStkDec* decoder = nullptr;
};

void BM_PcapReadDecode(benchmark::State& state) {
  HandWrittenDecoder hand("tree");
  if (hand.decoder == nullptr) {
    state.SkipWithError("cannot load the default stack");
    return;
  }
  uint64_t frames = 0, clean = 0, udp = 0, tcp = 0;
  ReadAndDecode(state, hand.decoder, [&](int bits, CDecRes* res) {
    ++frames;
    clean += bits == 0;
    udp += res != nullptr && res->IsProtocolPresent(testing_support::default_stack::kUdp);
    tcp += res != nullptr && res->IsProtocolPresent(testing_support::default_stack::kTcp);
  });
  g_figures.frames = frames;
  g_figures.clean = clean;
  g_figures.udp = udp;
  g_figures.tcp = tcp;
}

void BM_DecodeInMemory(benchmark::State& state) {
  HandWrittenDecoder hand("tree_mem");
  if (hand.decoder == nullptr) {
    state.SkipWithError("cannot load the default stack");
    return;
  }
  DecodeInMemory(state, hand.decoder);
}

BENCHMARK(BM_PcapRead)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_PcapReadDecode)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeInMemory)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// The same two measurements with the protocols the installation ships: the stack
// "Ethernet_IP.stk" of the build's installation tree (protocols compiled by qorc), which also
// decodes DNS for the UDP frames on port 53.
CMultiStkDec* ShippedDecoder(testing_support::FakeSession& session) {
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  if (stack == nullptr) return nullptr;
  session.stacks = {stack};
  return CMultiStkDec::CreateInstance(&session);
}

void BM_PcapReadDecodeShipped(benchmark::State& state) {
  testing_support::FakeSession session;
  CMultiStkDec* decoder = ShippedDecoder(session);
  if (decoder == nullptr) {
    state.SkipWithError("cannot load the shipped stack Ethernet_IP.stk from the installation tree");
    return;
  }
  ReadAndDecode(state, decoder, [](int, CDecRes*) {});
  decoder->Delete();
}

void BM_DecodeInMemoryShipped(benchmark::State& state) {
  testing_support::FakeSession session;
  CMultiStkDec* decoder = ShippedDecoder(session);
  if (decoder == nullptr) {
    state.SkipWithError("cannot load the shipped stack Ethernet_IP.stk from the installation tree");
    return;
  }
  DecodeInMemory(state, decoder);
  decoder->Delete();
}

BENCHMARK(BM_PcapReadDecodeShipped)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_DecodeInMemoryShipped)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

// Keeps the rate each benchmark reports, to print the comparison at the end.
class FiguresReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      auto it = run.counters.find("frames_per_s");
      if (it == run.counters.end()) continue;
      const std::string name = run.benchmark_name();
      if (name.rfind("BM_DecodeInMemoryShipped", 0) == 0)
        g_figures.shippedDecoderOnlyFps = it->second.value;
      else if (name.rfind("BM_PcapReadDecodeShipped", 0) == 0)
        g_figures.shippedDecodeFps = it->second.value;
      else if (name.rfind("BM_DecodeInMemory", 0) == 0)
        g_figures.decoderOnlyFps = it->second.value;
      else if (name.rfind("BM_PcapReadDecode", 0) == 0)
        g_figures.decodeFps = it->second.value;
      else if (name.rfind("BM_PcapRead", 0) == 0)
        g_figures.readFps = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();  // stack files are XML
  g_workDir = fs::temp_directory_path() / ("talvex_decode_bench_" + std::to_string(::getpid()));
  fs::create_directories(g_workDir);
  g_capture = g_workDir / "mix.pcap";
  std::printf("generating %d frames into %s\n", kFrames, g_capture.c_str());
  if (!WriteCapture(g_capture)) {
    std::fprintf(stderr, "cannot write the capture\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  std::printf("capture: %.1f MB\n", double(fs::file_size(g_capture)) / 1e6);
  FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_workDir);

  std::printf("\nlibpcap read:       %.0f frames/s\n", g_figures.readFps);
  std::printf("read + decode:      %.0f frames/s\n", g_figures.decodeFps);
  if (g_figures.readFps > 0)
    std::printf("ratio decode/read:  %.3f\n", g_figures.decodeFps / g_figures.readFps);
  std::printf("decoder alone (frames in memory): %.0f frames/s\n", g_figures.decoderOnlyFps);
  std::printf("shipped protocols, read + decode: %.0f frames/s\n", g_figures.shippedDecodeFps);
  std::printf("shipped protocols, decoder alone: %.0f frames/s\n", g_figures.shippedDecoderOnlyFps);
  if (g_figures.frames > 0)
    std::printf("decoded frames: %llu, clean: %llu, UDP: %llu, TCP: %llu\n",
                (unsigned long long)g_figures.frames, (unsigned long long)g_figures.clean,
                (unsigned long long)g_figures.udp, (unsigned long long)g_figures.tcp);
  return 0;
}
