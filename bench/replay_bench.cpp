// Frames per second of a replay (nodepack's replay head and decoder node and exportkit's tail, run
// by a pipeline controller into a new session trace, closed on disk) against a plain loop that
// reads and decodes the same parent trace.
//
// At start a parent session trace of kFrames frames of the benchmarks' traffic mix is written into
// a temporary folder (TMPDIR, else /tmp); both sides decode with the shipped stack of the
// installation tree. The replay writes about half a gigabyte per pass, so on a disk other
// programs are writing to at the same time its figure follows the disk.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/winmessages.h"
#include "dissector/multistkdec.h"
#include "dissector/stkmanager.h"
#include "exportkit/factories.h"
#include "nodepack/replayparent.h"
#include "platform/dynlib.h"
#include "recordstore/sessiontrcfile.h"
#include "support/figures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/packet_mix.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrames = 1'000'000;
constexpr double kRequiredRatio = 0.6;

fs::path g_workDir;
testing_support::FakeSession g_parent;
CSessionTrcFileIO* g_trace = nullptr;
void* g_nodepack = nullptr;

bool WriteParentTrace() {
  g_parent.sessionDir = (g_workDir / "parent").string();
  fs::create_directories(g_parent.sessionDir);
  g_parent.runMode = RUN_MODE_IMPORT;
  CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&g_parent);
  if (writer->Init() != 0) return false;
  testing_support::PacketMix mix;
  for (uint64_t n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(
        mix.Next(), {.frameNo = n,
                     .seconds = testing_support::PacketMix::Seconds(n),
                     .microseconds = testing_support::PacketMix::Microseconds(n)});
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) return false;
  }
  const bool closed = writer->Close() == 0;
  writer->Delete();
  g_parent.runMode = RUN_MODE_OPEN;
  g_trace = CSessionTrcFileIO::CreateInstance(&g_parent);
  g_parent.trcReader = g_trace;
  return closed && g_trace->Init() == 0;
}

// One pass of the plain loop over the parent trace; the frames decoded.
uint64_t ReadDecodePass(CMultiStkDec& decoder) {
  uint64_t decoded = 0;
  _SFrame* frame = nullptr;
  for (int got = g_trace->GetFirstFrame(&frame); got == 0 && frame; got = g_trace->GetNextFrame(&frame)) {
    CDecRes* res = nullptr;
    decoder.Decode(frame, res, nullptr);
    decoded += res != nullptr;
  }
  return decoded;
}

// The progress window: wakes the benchmark when the run has ended.
class EndWindow final : public WindowTarget {
 public:
  EndWindow() : handle(winmsg::Register(this)) {}
  ~EndWindow() override { winmsg::Unregister(handle); }
  LRESULT OnSend(UINT, WPARAM, LPARAM) override { return 0; }
  void OnPost(UINT msg, WPARAM wParam, LPARAM) override {
    if (msg != WM_BACKEND_MESSAGE || wParam != BACKEND_RUN_ENDED) return;
    std::lock_guard guard(lock);
    ended = true;
    wake.notify_all();
  }
  void Wait() {
    std::unique_lock guard(lock);
    wake.wait(guard, [&] { return ended; });
    ended = false;
  }
  HWND handle;
  std::mutex lock;
  std::condition_variable wake;
  bool ended = false;
};

IDataProcessorNode* MakeNodepackNode(uint64_t id) {
  using Factory = IDataProcessorNode* (*)();
  auto factory = reinterpret_cast<Factory>(dynlib::FindExport(g_nodepack, BuildCreateInstanceName(id)));
  return factory ? factory() : nullptr;
}

// A trace writer that stores nothing and counts: what the replay costs without the trace.
class DiscardingTrace final : public CTrcFileWriterInterface {
 public:
  int WriteFrame(_SFrame*) override {
    ++frames;
    return 0;
  }
  int Flush() override { return 0; }
  uint64_t frames = 0;
};

// One replay into a fresh session trace, closed (so on disk), or into nothing; the frames
// written, or 0.
uint64_t ReplayPass(EndWindow& window, int round, bool discard, double& seconds) {
  testing_support::FakeSession replay;
  replay.sessionDir = (g_workDir / ("replay" + std::to_string(round))).string();
  fs::create_directories(replay.sessionDir);
  replay.runMode = RUN_MODE_REPLAY;
  replay.stacks = g_parent.stacks;
  replay.msgMgr = CMsgMgr::instance();
  CSessionTrcFileIO* trace = CSessionTrcFileIO::CreateInstance(&replay);
  if (trace->Init() != 0) {
    trace->Delete();
    return 0;
  }
  DiscardingTrace nothing;
  replay.trcWriter = discard ? static_cast<CTrcFileWriterInterface*>(&nothing) : trace;
  replay.trcReader = discard ? nullptr : trace;
  auto* controller = new CJexPipeLineController(window.handle, 3, &replay);
  IDataProcessorNode* head = MakeNodepackNode(component_id::REPLAY_HEAD);
  IDataProcessorNode* decoder = MakeNodepackNode(component_id::LIVE_SECOND);
  IDataProcessorNode* tail = CreateInstance_D493279E66FE4A94();
  for (IDataProcessorNode* node : {head, decoder, tail}) {
    node->Init(&replay, window.handle);
    controller->AddNode(node);
  }
  head->SetPipeLineController(controller);
  void* parent = nullptr;
  uint8_t flag = 0;
  head->QueryInterface(component_id::REPLAY_PARENT, &parent, &flag);
  static_cast<IReplayParent*>(parent)->SetParentSession(&g_parent);

  const auto start = std::chrono::steady_clock::now();
  controller->Start();
  window.Wait();
  controller->Stop();
  const uint64_t written = discard ? nothing.frames : trace->GetTotalFrameNumber();
  const bool closed = trace->Close() == 0;
  seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  controller->Release();
  trace->Delete();
  fs::remove_all(replay.sessionDir);
  return closed ? written : 0;
}

// The loop and the replays take turns, so that both meet the same load of the machine; each
// side's figure is its best pass.
void BM_ReplayAgainstLoop(benchmark::State& state) {
  EndWindow window;
  CMultiStkDec* decoder = CMultiStkDec::CreateInstance(&g_parent);
  double bestLoop = 0, bestReplay = 0, bestDiscarded = 0;
  int round = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const uint64_t decoded = ReadDecodePass(*decoder);
    const double loopSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    double replaySeconds = 0, discardedSeconds = 0;
    const uint64_t replayed = ReplayPass(window, round++, false, replaySeconds);
    const uint64_t discarded = ReplayPass(window, round++, true, discardedSeconds);
    if (decoded != kFrames || replayed != kFrames || discarded != kFrames) {
      state.SkipWithError(decoded != kFrames ? "a frame did not decode" : "the replay's trace lacks frames");
      break;
    }
    state.SetIterationTime(replaySeconds);
    bestLoop = std::max(bestLoop, double(kFrames) / loopSeconds);
    bestReplay = std::max(bestReplay, double(kFrames) / replaySeconds);
    bestDiscarded = std::max(bestDiscarded, double(kFrames) / discardedSeconds);
  }
  decoder->Delete();
  state.counters["loop_fps"] = bestLoop;
  state.counters["replay_fps"] = bestReplay;
  state.counters["discarded_fps"] = bestDiscarded;
}

BENCHMARK(BM_ReplayAgainstLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  g_nodepack = dynlib::Open(std::string(TALVEX_TREE) + "/bin/libnodepack.so");
  if (!stack || !g_nodepack) {
    std::fprintf(stderr, "the installation tree lacks the shipped stack or bin/libnodepack.so\n");
    return 1;
  }
  g_parent.stacks = {stack};
  g_workDir = fs::temp_directory_path() / ("talvex_replay_bench_" + std::to_string(::getpid()));
  std::printf("writing a session trace of %llu frames into %s\n", (unsigned long long)kFrames,
              g_workDir.c_str());
  if (!WriteParentTrace()) {
    std::fprintf(stderr, "cannot write the parent session trace\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  bench_support::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  g_trace->Delete();
  fs::remove_all(g_workDir);

  // One benchmark measures the three sides, each by its best pass.
  const auto fps = [&reporter](const char* side) { return reporter.Counter("BM_ReplayAgainstLoop", side); };
  const double loopFps = fps("loop_fps");
  const double replayFps = fps("replay_fps");
  std::printf("\nread + decode loop (best pass):       %.0f frames/s\n", loopFps);
  std::printf("replay, trace discarded (best pass):  %.0f frames/s\n", fps("discarded_fps"));
  std::printf("replay into a new trace (best pass):  %.0f frames/s\n", replayFps);
  if (loopFps > 0)
    bench_support::PrintRatioRequired("ratio replay/loop:                    ", replayFps / loopFps,
                                      kRequiredRatio);
  return 0;
}
