// Calls per second of generated SIP traffic (100,000 calls of seven messages each: INVITE, 100,
// 180, 200, ACK, BYE, 200; at most 1,000 calls open at once) fed through a test chain that decodes
// with the shipped stack:
//   - decode alone;
//   - decode, the call node with the shipped SIP rules, and the call store's writer thread
//     writing every call into the session's call tables.
// Both run in one process, in alternating rounds, each keeping its best round: a shared
// machine's load then weighs on both alike. While the calls run, the calls alive in the process (counted by
// the call class) never exceed the open calls plus those queued to the writer (and the one it is writing);
// after the node and the store stop, none is left. The frames of each round are made before they are fed,
// outside the measured time.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "calls/call.h"
#include "engine_fixture.h"
#include "store/callio.h"
#include "support/figures.h"
#include "testing/pcap_chain/pcap_chain.h"

namespace {

namespace fs = std::filesystem;

uint32_t g_calls = 100'000;  // --profile: 5,000, to count instructions under callgrind
int g_rounds = 3;            // --profile: 2, so that a profile counts 10,000 calls
constexpr uint32_t kOpenAtOnce = 1'000;
constexpr uint32_t kMessagesPerCall = 7;
constexpr uint32_t kFramesPerSecond = 10'000;  // capture time: a call spans 0.7 s
constexpr double kRequiredCallsPerSecond = 20'000;
constexpr double kRequiredRatio = 0.5;

/// The Ethernet frame of a SIP message over UDP over IPv4 between two of 256 hosts.
std::vector<uint8_t> SipFrame(const std::string& text, uint8_t caller, bool fromCaller) {
  std::vector<uint8_t> f = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, 0x08, 0x00};
  const size_t ipLength = 28 + text.size();
  const uint8_t a = fromCaller ? caller : 1, b = fromCaller ? 1 : caller;
  const uint8_t ip[20] = {
      0x45, 0, uint8_t(ipLength >> 8), uint8_t(ipLength), 0, 1, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, a, 10, 1,
      0,    b};
  f.insert(f.end(), ip, ip + 20);
  const size_t udpLength = 8 + text.size();
  const uint8_t udp[8] = {0x13, 0xC4, 0x13, 0xC4, uint8_t(udpLength >> 8), uint8_t(udpLength), 0, 0};
  f.insert(f.end(), udp, udp + 8);
  f.insert(f.end(), text.begin(), text.end());
  return f;
}

/// Message step (0-6) of call number call.
std::vector<uint8_t> CallMessage(uint32_t call, uint32_t step) {
  static const char* const kFirstLines[kMessagesPerCall] = {"INVITE sip:bob@example.org SIP/2.0",
                                                            "SIP/2.0 100 Trying",
                                                            "SIP/2.0 180 Ringing",
                                                            "SIP/2.0 200 OK",
                                                            "ACK sip:bob@example.org SIP/2.0",
                                                            "BYE sip:bob@example.org SIP/2.0",
                                                            "SIP/2.0 200 OK"};
  static const char* const kCSeqs[kMessagesPerCall] = {"1 INVITE", "1 INVITE", "1 INVITE", "1 INVITE",
                                                       "1 ACK",    "2 BYE",    "2 BYE"};
  const std::string id = std::to_string(call);
  // Call-IDs as user agents make them, random-looking hex; sequential decimal ones would share
  // their hashes in groups of a dozen.
  char callId[17];
  std::snprintf(callId, sizeof callId, "%016llx",
                (unsigned long long)((call + 1ull) * 0x9E3779B97F4A7C15ull));
  const bool fromCaller = step == 0 || step == 4 || step == 5;
  std::string text = std::string(kFirstLines[step]) + "\r\nVia: SIP/2.0/UDP 10.0.0.1:5060;branch=z9hG4bK" +
                     id + "\r\nFrom: \"Alice\" <sip:alice@example.org>;tag=a" + id +
                     "\r\nTo: <sip:bob@example.org>" + (step >= 2 ? ";tag=b" + id : "") +
                     "\r\nCall-ID: " + callId + "@bench.example.org\r\nCSeq: " + kCSeqs[step] +
                     "\r\nContent-Length: 0\r\n\r\n";
  return SipFrame(text, uint8_t(2 + call % 250), fromCaller);
}

struct Figures {
  double decodeCallsPerSecond = 0, callsCallsPerSecond = 0;
  uint64_t storedCalls = ~0ull;  // the fewest of a round
  uint64_t maxLive = 0, boundBreaches = 0, liveAfterStop = 0;
} g_figures;

/// Feeds every call through chain in rounds: each round begins a batch of calls and takes every
/// earlier batch one message further, so about kOpenAtOnce calls are open throughout and some
/// end in every round. onSample runs every 500 frames. The measured seconds.
template <typename OnSample>
double FeedCalls(testing_support::PcapChain& chain, OnSample onSample) {
  constexpr uint32_t kBatch = kOpenAtOnce / kMessagesPerCall;
  const uint32_t batches = (g_calls + kBatch - 1) / kBatch;
  double seconds = 0;
  uint64_t frame = 0;
  std::vector<std::vector<uint8_t>> frames;
  for (uint32_t round = 0; round < batches + kMessagesPerCall - 1; ++round) {
    frames.clear();
    for (uint32_t step = 0; step < kMessagesPerCall; ++step) {
      if (round < step || round - step >= batches) continue;
      const uint32_t first = (round - step) * kBatch;
      for (uint32_t call = first; call < std::min(first + kBatch, g_calls); ++call)
        frames.push_back(CallMessage(call, step));
    }
    const auto start = std::chrono::steady_clock::now();
    for (const std::vector<uint8_t>& f : frames) {
      chain.Feed(f, uint32_t(1767225600 + frame / kFramesPerSecond),
                 uint32_t(frame % kFramesPerSecond * (1000000 / kFramesPerSecond)));
      ++frame;
      if (frame % 500 == 0) onSample();
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return seconds;
}

void BM_DecodeOnly(benchmark::State& state) {
  double best = 0;
  for (auto _ : state) {
    testing_support::PcapChain chain;
    if (!chain.Ok()) {
      state.SkipWithError(chain.Error().c_str());
      return;
    }
    chain.Begin();
    const double seconds = FeedCalls(chain, [] {});
    chain.End();
    state.SetIterationTime(seconds);
    best = best == 0 || seconds < best ? seconds : best;
  }
  g_figures.decodeCallsPerSecond = std::max(g_figures.decodeCallsPerSecond, g_calls / best);
  state.counters["calls_per_s"] = g_calls / best;
}

void BM_DecodeAndCalls(benchmark::State& state) {
  double best = 0;
  for (auto _ : state) {
    engine_fixture::CtRun run("SIP");
    run.withRecorder = false;
    fs::copy_file(fs::path(TALVEX_TREE) / "conf" / "CallTrace" / "SIP.xml", run.RulePath("SIP"));
    if (!run.Load()) {
      state.SkipWithError("the shipped SIP rules do not load");
      return;
    }
    CCallIO& store = *run.store;
    const double seconds = FeedCalls(run.chain, [&] {
      // Open and queued first: the writer only lowers the live count meanwhile.
      const uint64_t bound = uint64_t(store.GetActiveCallCount("SIP")) + store.QueuedCallCount("SIP") + 1;
      const uint64_t live = CCall::LiveCount();
      g_figures.maxLive = std::max(g_figures.maxLive, live);
      if (live > bound) ++g_figures.boundBreaches;
    });
    const auto start = std::chrono::steady_clock::now();
    run.Finish();  // the node's Stop and the writer's end: every call written
    const double total =
        seconds + std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const uint64_t stored = store.GetCallCount("SIP");
    g_figures.storedCalls = std::min(g_figures.storedCalls, stored);
    g_figures.liveAfterStop = std::max(g_figures.liveAfterStop, CCall::LiveCount());
    if (stored != g_calls) state.SkipWithError("not every call was stored");
    state.SetIterationTime(total);
    best = best == 0 || total < best ? total : best;
  }
  g_figures.callsCallsPerSecond = std::max(g_figures.callsCallsPerSecond, g_calls / best);
  state.counters["calls_per_s"] = g_calls / best;
}

const char* Verdict(bool pass) { return pass ? "PASS" : "FAIL"; }

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // --profile: few calls, to count instructions per call under callgrind (valgrind
  // --tool=callgrind correlator_bench --profile --benchmark_filter=BM_DecodeAndCalls).
  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--profile") {
      g_calls = 5'000;
      g_rounds = 2;
    }
  bench_support::RegisterAlternatingRounds(
      g_rounds, {{"BM_DecodeOnly", BM_DecodeOnly}, {"BM_DecodeAndCalls", BM_DecodeAndCalls}});
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const Figures& f = g_figures;
  if (f.decodeCallsPerSecond <= 0 || f.callsCallsPerSecond <= 0) return 0;
  const double ratio = f.callsCallsPerSecond / f.decodeCallsPerSecond;
  std::printf("\n%u calls of %u messages, at most %u open at once\n", g_calls, kMessagesPerCall, kOpenAtOnce);
  std::printf("decode alone:                        %.0f calls/s\n", f.decodeCallsPerSecond);
  std::printf("decode + call node + store writer:   %.0f calls/s (required: at least %.0f) %s\n",
              f.callsCallsPerSecond, kRequiredCallsPerSecond,
              Verdict(f.callsCallsPerSecond >= kRequiredCallsPerSecond));
  bench_support::PrintRatioRequired("ratio with calls / decode alone:     ", ratio, kRequiredRatio);
  std::printf("calls stored: %llu of %u in every round %s\n", (unsigned long long)f.storedCalls, g_calls,
              Verdict(f.storedCalls == g_calls));
  std::printf("live calls: at most %llu, above open + queued %llu times %s; after Stop %llu %s\n",
              (unsigned long long)f.maxLive, (unsigned long long)f.boundBreaches,
              Verdict(f.boundBreaches == 0), (unsigned long long)f.liveAfterStop,
              Verdict(f.liveAfterStop == 0));
  return 0;
}
