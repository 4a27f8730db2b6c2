// Frames per second of the run-applications chain (the trace-read node, the decoder node and a
// counting node, run by a pipeline controller on its thread) against a plain loop that reads
// and decodes the same saved session trace.
//
// At start a session trace of kFrames Ethernet/IPv4 frames (the decode benchmark's mix of UDP and
// TCP sizes) is written into a temporary folder; the stack is the test stack Ethernet_802_3 -> IP
// -> UDP / TCP.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/pipelinenode.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/winmessages.h"
#include "dissector/multistkdec.h"
#include "recordstore/sessiontrcfile.h"
#include "support/figures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/protocols/default_stack.h"
#include "testing/protocols/packet_mix.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;

// WriteTrace leaves the finished trace open in g_trace, which the session also hands out as its
// reader. The loop benchmark pulls and decodes the frames on its own thread, while the chain
// benchmark starts a controller and sleeps until EndWindow receives the message that the run has
// ended. Both compare the decoded frames with the number expected and report an error on a
// mismatch. main then prints the ratio of the two rates; its exit code tells only whether the
// setup succeeded.
constexpr uint64_t kFrames = 1'000'000;
// Chain rate divided by loop rate: a loop at 1,000,000 frames/s asks for at least 800,000 from the
// chain.
constexpr double kRequiredRatio = 0.8;

fs::path g_workDir;
testing_support::FakeSession g_session;
std::unique_ptr<testing_support::DefaultStackTree> g_tree;
CSessionTrcFileIO* g_trace = nullptr;

bool WriteTrace() {
  g_session.sessionDir = (g_workDir / "session").string();
  fs::create_directories(g_session.sessionDir);
  g_session.runMode = RUN_MODE_IMPORT;
  CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&g_session);
  if (writer->Init() != 0) return false;
  testing_support::PacketMix mix;
  for (uint64_t n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(
        mix.Next(), {.frameNo = n,
                     .seconds = testing_support::PacketMix::Seconds(n),
                     .microseconds = testing_support::PacketMix::Microseconds(n)});
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) return false;
  }
  // The result is kept rather than returned at once, so that the writer is deleted even when
  // closing fails.
  const bool closed = writer->Close() == 0;
  writer->Delete();
  // The session changes to open mode before the second trace object is made, as that one reads
  // what the writer stored.
  g_session.runMode = RUN_MODE_OPEN;
  g_trace = CSessionTrcFileIO::CreateInstance(&g_session);
  g_session.trcReader = g_trace;
  return closed && g_trace->Init() == 0;
}

void BM_ReadDecodeLoop(benchmark::State& state) {
  // Made once, outside the timed loop, so its cost does not count. It serves all iterations.
  CMultiStkDec* decoder = CMultiStkDec::CreateInstance(&g_session, g_tree->Stacks());
  uint64_t frames = 0, decoded = 0;
  for (auto _ : state) {
    _SFrame* frame = nullptr;
    // GetFirstFrame goes back to the start of the trace for each iteration. The loop ends on a
    // non-zero result or a null frame.
    for (int got = g_trace->GetFirstFrame(&frame); got == 0 && frame; got = g_trace->GetNextFrame(&frame)) {
      CDecRes* res = nullptr;
      decoder->Decode(frame, res, nullptr);
      // Adds 1 for a frame with a decode result and 0 for one without, so decoded equals frames
      // only if each frame decoded.
      decoded += res != nullptr;
      ++frames;
    }
  }
  decoder->Delete();
  if (decoded != frames) state.SkipWithError("a frame did not decode");
  // The frames of all iterations are summed, 5,000,000 for five whole passes, and divided by their
  // total time.
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
}

// The application node stand-in: counts the decoded frames that reach it.
class CountingNode final : public CPipeLineNodeBase {
 public:
  int ProcessMessage(CJEXMessage* msg) override {
    if (!IsRunning()) return Refuse(msg);
    // A frame that arrives without a decode result is passed on but not counted, so the total
    // falls short of kFrames and the benchmark reports it.
    decoded += reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr())->decodeRes != nullptr;
    return PassOn(msg);
  }
  // Not atomic: it grows on the controller's thread, and the benchmark reads it only after Wait()
  // has returned.
  uint64_t decoded = 0;  // read after the run
};

// The progress window: wakes the benchmark when the run has ended.
class EndWindow final : public WindowTarget {
 public:
  EndWindow() : handle(winmsg::Register(this)) {}
  ~EndWindow() override { winmsg::Unregister(handle); }
  LRESULT OnSend(UINT, WPARAM, LPARAM) override { return 0; }
  void OnPost(UINT msg, WPARAM wParam, LPARAM) override {
    // Other messages posted to this window are ignored; only the end of the run may wake the
    // benchmark.
    if (msg != WM_BACKEND_MESSAGE || wParam != BACKEND_RUN_ENDED) return;
    // The flag is set under the lock that Wait() holds while testing it, so the wake-up cannot
    // slip in between that test and the sleep.
    std::lock_guard guard(lock);
    ended = true;
    wake.notify_all();
  }
  void Wait() {
    std::unique_lock guard(lock);
    // The condition covers a run that ended before Wait() was called, as well as spurious
    // wake-ups.
    wake.wait(guard, [&] { return ended; });
    // Cleared for the next run, since one window serves all iterations. Otherwise the next Wait()
    // would return at once.
    ended = false;
  }
  HWND handle;
  std::mutex lock;
  std::condition_variable wake;
  bool ended = false;
};

void BM_RunApplicationsChain(benchmark::State& state) {
  EndWindow window;
  uint64_t frames = 0;
  // Each iteration makes, runs and releases a new chain, and all of that falls within the measured
  // time.
  for (auto _ : state) {
    auto* ctl = new CJexPipeLineController(window.handle, 5, &g_session);
    auto* counter = new CountingNode;
    // The array order is the order of the chain: read, decode, count.
    IDataProcessorNode* nodes[] = {CPipeLineReadTrcFileNode::CreateInstance(),
                                   CPipeLineDecoderNode::CreateInstance(g_tree->Stacks()), counter};
    // Each node gets its session and its controller before it joins the chain, and all have joined
    // before Start().
    for (IDataProcessorNode* node : nodes) {
      node->Init(&g_session, window.handle);
      node->SetPipeLineController(ctl);
      ctl->AddNode(node);
    }
    ctl->Start();
    window.Wait();
    frames += counter->decoded;
    // Taken before Release(), after which neither the controller nor its nodes are touched here.
    const bool whole = counter->decoded == kFrames;
    ctl->Release();
    if (!whole) {
      state.SkipWithError("not every frame reached the counting node decoded");
      return;
    }
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(int64_t(frames));
}

BENCHMARK(BM_ReadDecodeLoop)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();
// Real time is needed because the chain works on another thread while this one sleeps, so this
// thread's CPU time would miss the work.
BENCHMARK(BM_RunApplicationsChain)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();
  g_workDir = fs::temp_directory_path() / ("talvex_pipeline_bench_" + std::to_string(::getpid()));
  g_tree = std::make_unique<testing_support::DefaultStackTree>(g_workDir / "tree");
  if (!g_tree->Ok() || g_tree->Stack() == nullptr) {
    std::fprintf(stderr, "cannot lay out the test stack\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  // Set before WriteTrace, so the session already has its stack when the trace objects are made.
  g_session.stacks = {g_tree->Stack()};
  std::printf("writing a session trace of %llu frames into %s\n", (unsigned long long)kFrames,
              g_workDir.c_str());
  if (!WriteTrace()) {
    std::fprintf(stderr, "cannot write the session trace\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  bench_support::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // The trace is released before its folder is removed.
  g_trace->Delete();
  g_tree.reset();
  fs::remove_all(g_workDir);

  const double loopFps = reporter.Counter("BM_ReadDecodeLoop", "frames_per_s");
  const double chainFps = reporter.Counter("BM_RunApplicationsChain", "frames_per_s");
  std::printf("\nread + decode loop:       %.0f frames/s\n", loopFps);
  std::printf("run-applications chain:   %.0f frames/s\n", chainFps);
  // Guards the division when there is no loop rate to compare with.
  if (loopFps > 0)
    std::printf("ratio chain/loop:         %.3f (required: at least %.1f)\n", chainFps / loopFps,
                kRequiredRatio);
  return 0;
}
