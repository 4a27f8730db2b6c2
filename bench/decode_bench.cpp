// Frames per second of a libpcap read loop that makes every frame a frame record against the same
// loop decoding every frame with a stack decoder (the shipped stack of the installation tree, and
// the test stack Ethernet_802_3 -> IP -> UDP / TCP), and of the decoder alone over frames in
// memory: a few hundred kept in the cache, and all of them. Pass/fail lines compare the shipped
// stack's figures with the plain read of the same run.
//
// The benchmarks run in alternating rounds, one iteration each: a shared machine's speed changes
// within a run, and rounds taken in turn let such a change fall on every side alike. The ratios
// are printed twice: best round against best round, and as the median of the ratios within each
// round, which the pass/fail lines use (this machine has phases of a few seconds in which the same
// code runs up to half again as fast, and best against best then compares rounds of different
// phases). The shipped stack's rounds follow the plain read's at once.
//
// At start a capture of a million Ethernet/IPv4 frames (UDP and TCP mixed, realistic sizes) is
// generated into a temporary file; the read benchmarks read it whole per iteration.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/cpu.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "dissector/stkmanager.h"
#include "support/figures.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/decode_digest.h"
#include "testing/protocols/default_stack.h"
#include "testing/protocols/packet_mix.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

// The mix's frame count; --profile makes it small (see main).
int g_frames = 1'000'000;
// What the shipped stack must reach, as ratios to the plain read of the same run.
constexpr double kRequiredDecodeRatio = 0.5;
constexpr double kRequiredHotRatio = 1.0;
// Rounds of every benchmark in turn; --profile makes them 3 (see main).
int g_rounds = 5;

// The best frames per second of each benchmark's rounds, and every round's, by its name.
std::map<std::string, double, std::less<>> g_bestFps;
std::map<std::string, std::vector<double>, std::less<>> g_roundFps;

// Times each iteration of `state` running `body`, which handles frames and returns how many, or
// -1 after failing the benchmark; the benchmark `name` keeps its best rate.
template <class Body>
void TimedRounds(benchmark::State& state, const char* name, Body body) {
  uint64_t frames = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int64_t handled = body();
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (handled < 0) return;
    state.SetIterationTime(elapsed);
    frames += uint64_t(handled);
    seconds += elapsed;
    double& best = g_bestFps[name];
    best = std::max(best, double(handled) / elapsed);
    g_roundFps[name].push_back(double(handled) / elapsed);
  }
  state.counters["frames_per_s"] = seconds > 0 ? double(frames) / seconds : 0;
  state.SetItemsProcessed(int64_t(frames));
}

struct Figures {
  uint64_t frames = 0;
  uint64_t clean = 0;
  uint64_t udp = 0;
  uint64_t tcp = 0;
};
Figures g_figures;

fs::path g_workDir;
fs::path g_capture;

void BM_PcapRead(benchmark::State& state) {
  uint64_t bytes = 0;
  TimedRounds(state, "BM_PcapRead", [&]() -> int64_t {
    testing_support::CaptureReader capture(g_capture);
    if (!capture.IsOpen()) {
      state.SkipWithError("cannot open the capture");
      return -1;
    }
    int64_t frames = 0;
    while (const _SFrame* frame = capture.Next()) {
      ++frames;
      bytes += frame->dataLength;
      benchmark::DoNotOptimize(frame->Data()[0]);
    }
    return frames;
  });
  state.SetBytesProcessed(int64_t(bytes));
}

// Reads the capture with libpcap and decodes every frame, in the reader's one reused frame buffer
// (the header, then the packet as the capture gives it); onFrame sees each frame's result bits and
// result.
template <class OnFrame>
void ReadAndDecode(benchmark::State& state, const char* name, CMultiStkDec* decoder, OnFrame onFrame) {
  TimedRounds(state, name, [&]() -> int64_t {
    testing_support::CaptureReader capture(g_capture);
    if (!capture.IsOpen()) {
      state.SkipWithError("cannot open the capture");
      return -1;
    }
    int64_t frames = 0;
    while (_SFrame* frame = capture.Next()) {
      CDecRes* res = nullptr;
      const int bits = decoder->Decode(frame, res, nullptr);
      benchmark::DoNotOptimize(bits);
      onFrame(bits, res);
      ++frames;
    }
    return frames;
  });
}

// Every frame of the capture in memory, each record (header and bytes) after the other: made once
// and shared by the benchmarks of the decoder alone.
struct InMemory {
  std::vector<uint8_t> store;
  std::vector<size_t> offsets;
};

InMemory& Frames() {
  static InMemory frames = [] {
    InMemory m;
    testing_support::CaptureReader capture(g_capture);
    while (const _SFrame* frame = capture.Next()) {
      m.offsets.push_back(m.store.size());
      const auto* record = reinterpret_cast<const uint8_t*>(frame);
      m.store.insert(m.store.end(), record, record + sizeof(_SFrame) + frame->dataLength);
    }
    return m;
  }();
  return frames;
}

// Frames of the mix decoded over and over while they stay in the cache: the decoder's own speed.
constexpr size_t kHotFrames = 256;
int g_hotRounds = 4000;

// The decoder alone over frames already in memory: the first `count` frames of the capture,
// `rounds` times per iteration.
void DecodeInMemory(benchmark::State& state, const char* name, CMultiStkDec* decoder, size_t count,
                    int rounds) {
  InMemory& m = Frames();
  std::vector<uint8_t>& store = m.store;
  const size_t n = std::min(count, m.offsets.size());
  TimedRounds(state, name, [&]() -> int64_t {
    for (int r = 0; r < rounds; ++r)
      for (size_t i = 0; i < n; ++i) {
        CDecRes* res = nullptr;
        benchmark::DoNotOptimize(
            decoder->Decode(reinterpret_cast<_SFrame*>(store.data() + m.offsets[i]), res, nullptr));
      }
    return int64_t(n) * rounds;
  });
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
  ReadAndDecode(state, "BM_PcapReadDecode", hand.decoder, [&](int bits, CDecRes* res) {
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
  DecodeInMemory(state, "BM_DecodeInMemory", hand.decoder, SIZE_MAX, 1);
}

// The same measurements with the protocols the installation ships: the stack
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
  ReadAndDecode(state, "BM_PcapReadDecodeShipped", decoder, [](int, CDecRes*) {});
  decoder->Delete();
}

void BM_DecodeInMemoryShipped(benchmark::State& state) {
  testing_support::FakeSession session;
  CMultiStkDec* decoder = ShippedDecoder(session);
  if (decoder == nullptr) {
    state.SkipWithError("cannot load the shipped stack Ethernet_IP.stk from the installation tree");
    return;
  }
  DecodeInMemory(state, "BM_DecodeInMemoryShipped", decoder, SIZE_MAX, 1);
  decoder->Delete();
}

void BM_DecodeHotShipped(benchmark::State& state) {
  testing_support::FakeSession session;
  CMultiStkDec* decoder = ShippedDecoder(session);
  if (decoder == nullptr) {
    state.SkipWithError("cannot load the shipped stack Ethernet_IP.stk from the installation tree");
    return;
  }
  DecodeInMemory(state, "BM_DecodeHotShipped", decoder, kHotFrames, g_hotRounds);
  decoder->Delete();
}

// The whole-result hash of every frame of the mix and of the shared captures decoded through the
// shipped stack, to show that a change to the decoder leaves every result as it was.
int PrintResultHashes() {
  testing_support::FakeSession session;
  CMultiStkDec* decoder = ShippedDecoder(session);
  if (decoder == nullptr) {
    std::fprintf(stderr, "cannot load the shipped stack Ethernet_IP.stk from the installation tree\n");
    return 1;
  }
  auto hashOf = [&](const std::filesystem::path& file, uint64_t& frames) {
    uint64_t hash = testing_support::DigestHash("");
    testing_support::CaptureReader capture(file);
    while (_SFrame* frame = capture.Next()) {
      CDecRes* res = nullptr;
      const int bits = decoder->Decode(frame, res, nullptr);
      hash = testing_support::DigestHash(std::to_string(bits), hash);
      hash = testing_support::DigestHash(
          testing_support::DecodeDigest(res, {frame->Data(), frame->dataLength}), hash);
      ++frames;
    }
    return hash;
  };
  uint64_t frames = 0;
  const uint64_t mix = hashOf(g_capture, frames);
  std::printf("whole-result hash, the mix: %016llx (%llu frames)\n", (unsigned long long)mix,
              (unsigned long long)frames);
  uint64_t all = testing_support::DigestHash("");
  frames = 0;
  for (const fs::path& file : testing_support::CaptureFiles(testing_support::CapturesDir()))
    all = testing_support::DigestHash(std::to_string(hashOf(file, frames)), all);
  std::printf("whole-result hash, shared captures: %016llx (%llu frames)\n", (unsigned long long)all,
              (unsigned long long)frames);
  decoder->Delete();
  return 0;
}

// --placement=N: an extra heap block before anything else is allocated, moving every later heap
// allocation (the decoder, its programs, the result's object, the reader's buffers) by N x 64
// bytes modulo a page, against what stays put (the stack, static data, large mapped blocks such
// as the result's arena). Cache-set conflicts depend on such placement; a layout change is judged
// by the cache simulation's mean over several N.
void ShiftHeap(int argc, char** argv) {
  static std::vector<uint8_t> shift;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg(argv[i]);
    if (!arg.starts_with("--placement=")) continue;
    const size_t lines = std::strtoul(argv[i] + std::strlen("--placement="), nullptr, 10) % 64;
    // A block larger than any freed so far comes from the heap's top; with malloc's 8-byte header
    // the next block starts exactly 64 KiB + N x 64 bytes further on.
    if (lines != 0) shift.resize(65536 + lines * 64 - 8);
  }
}

}  // namespace

int main(int argc, char** argv) {
  ShiftHeap(argc, argv);
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();  // stack files are XML
  g_workDir = fs::temp_directory_path() / ("talvex_decode_bench_" + std::to_string(::getpid()));
  fs::create_directories(g_workDir);
  g_capture = g_workDir / "mix.pcap";
  // --profile: a small mix and few rounds, to count instructions per frame under callgrind
  // (valgrind --tool=callgrind --toggle-collect='CMultiStkDec::Decode*' decode_bench --profile
  // --benchmark_filter=BM_DecodeHotShipped; the hot benchmark decodes 3 x 256 x 20 frames).
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--profile") {
      g_frames = 1000;
      g_hotRounds = 20;
      g_rounds = 3;
    }
  std::printf("generating %d frames into %s\n", g_frames, g_capture.c_str());
  if (!testing_support::WritePacketMixCapture(g_capture, uint64_t(g_frames))) {
    std::fprintf(stderr, "cannot write the capture\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  std::printf("capture: %.1f MB\n", double(fs::file_size(g_capture)) / 1e6);
  // --no-fusion loads the programs without fused steps; --result-hash prints the whole-result
  // hashes instead of measuring.
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--no-fusion") CDinProgram::SetFusion(false);
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]) != "--result-hash") continue;
    const int rc = PrintResultHashes();
    fs::remove_all(g_workDir);
    return rc;
  }
  bench_support::RegisterAlternatingRounds(g_rounds, {{"BM_PcapRead", BM_PcapRead},
                                                      {"BM_PcapReadDecodeShipped", BM_PcapReadDecodeShipped},
                                                      {"BM_DecodeHotShipped", BM_DecodeHotShipped},
                                                      {"BM_DecodeInMemoryShipped", BM_DecodeInMemoryShipped},
                                                      {"BM_PcapReadDecode", BM_PcapReadDecode},
                                                      {"BM_DecodeInMemory", BM_DecodeInMemory}});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(g_workDir);

  // "Shipped": the shipped protocols of the installation tree.
  const auto fps = [](std::string_view name) {
    const auto it = g_bestFps.find(name);
    return it == g_bestFps.end() ? 0.0 : it->second;
  };
  const double readFps = fps("BM_PcapRead");
  const double shippedDecodeFps = fps("BM_PcapReadDecodeShipped");
  const double shippedHotFps = fps("BM_DecodeHotShipped");
  const Figures& f = g_figures;
  std::printf("\nlibpcap read:                          %.0f frames/s\n", readFps);
  std::printf("test stack, read + decode:            %.0f frames/s\n", fps("BM_PcapReadDecode"));
  std::printf("test stack, decoder alone (%d in memory): %.0f frames/s\n", g_frames,
              fps("BM_DecodeInMemory"));
  std::printf("shipped stack, read + decode:         %.0f frames/s\n", shippedDecodeFps);
  std::printf("shipped stack, decoder alone (hot, %zu frames in cache): %.0f frames/s\n", kHotFrames,
              shippedHotFps);
  std::printf("shipped stack, decoder alone (%d frames in memory): %.0f frames/s\n", g_frames,
              fps("BM_DecodeInMemoryShipped"));
  if (f.frames > 0)
    std::printf("decoded frames: %llu, clean: %llu, UDP: %llu, TCP: %llu\n", (unsigned long long)f.frames,
                (unsigned long long)f.clean, (unsigned long long)f.udp, (unsigned long long)f.tcp);
  if (readFps > 0) {
    // Reading and decoding run one after the other on one thread: read + decode reaches half the
    // plain read when the decoder alone is at least as fast as the read.
    std::printf("best rounds: read + decode / read (shipped) %.3f, decoder alone (hot) / read %.3f\n",
                shippedDecodeFps / readFps, shippedHotFps / readFps);
    const auto paired = [](std::string_view name) {
      const std::vector<double>& read = g_roundFps.find("BM_PcapRead")->second;
      const auto it = g_roundFps.find(name);
      std::vector<double> ratios;
      for (size_t i = 0; it != g_roundFps.end() && i < std::min(read.size(), it->second.size()); ++i)
        ratios.push_back(it->second[i] / read[i]);
      return bench_support::Median(std::move(ratios));
    };
    std::printf("medians of the ratios within each of %zu rounds:\n", g_roundFps["BM_PcapRead"].size());
    bench_support::PrintRatioAtLeast(
        "ratio read + decode / read (shipped): ", paired("BM_PcapReadDecodeShipped"), kRequiredDecodeRatio);
    bench_support::PrintRatioAtLeast("ratio decoder alone (hot) / read:     ", paired("BM_DecodeHotShipped"),
                                     kRequiredHotRatio);
  }
  return 0;
}
