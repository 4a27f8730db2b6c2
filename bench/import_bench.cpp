// Frames per second of a capture-file import into a session trace (the import head and the tail
// over a real trace) against a plain pcap_next_ex loop over the same file: at start the decode
// benchmark's capture of kFrames frames is generated into a temporary folder.

#include <benchmark/benchmark.h>
#include <pcap/pcap.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "Nucleus/pipeline.h"
#include "exportkit/capturefilesource.h"
#include "exportkit/factories.h"
#include "recordstore/sessiontrcfile.h"
#include "support/figures.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/protocols/packet_mix.h"

namespace {

namespace fs = std::filesystem;

// BM_ImportIntoNothing computes its rate from this constant because nothing counts frames there,
// so the generated capture must hold exactly this many.
constexpr uint64_t kFrames = 1'000'000;
// Lowest accepted import rate as a share of the plain loop's: at 0.5 the import may take up to
// twice as long per frame.
constexpr double kRequiredRatio = 0.5;

fs::path g_workDir;
fs::path g_capture;

void BM_PcapNextExLoop(benchmark::State& state) {
  uint64_t frames = 0;
  for (auto _ : state) {
    char error[PCAP_ERRBUF_SIZE];
    pcap_t* pcap =
        pcap_open_offline_with_tstamp_precision(g_capture.c_str(), PCAP_TSTAMP_PRECISION_MICRO, error);
    if (!pcap) {
      state.SkipWithError(error);
      return;
    }
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    // pcap_next_ex returns 1 for each packet and a negative value at the end of the file or on a
    // read error, so either one ends the loop.
    while (pcap_next_ex(pcap, &header, &bytes) == 1) {
      // Reading the last captured byte keeps the compiler from dropping the access to the packet
      // data; the index needs a caplen of at least 1.
      benchmark::DoNotOptimize(bytes[header->caplen - 1]);
      ++frames;
    }
    pcap_close(pcap);
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// A trace writer that stores nothing: what the import costs without the trace.
class DiscardingTrace final : public CTrcFileWriterInterface {
 public:
  int WriteFrame(_SFrame*) override { return 0; }
  int Flush() override { return 0; }
};

// The two nodes over the capture into the session's trace writer; 0, or -1.
int Import(testing_support::FakeSession& session) {
  testing_support::Owned<IDataProcessorNode> head(CreateInstance_7E06C03A543C41C9());
  testing_support::Owned<IDataProcessorNode> tail(CreateInstance_D493279E66FE4A94());
  head->Init(&session, nullptr);
  tail->Init(&session, nullptr);
  // The nodes are linked in both directions, after Init and before either is started.
  head->SetNext(tail.get());
  tail->SetPrev(head.get());
  void* source = nullptr;
  uint8_t flag = 0;
  head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag);
  // The file is opened before Start, so the early return leaves no started node that would need a
  // Stop.
  if (static_cast<ICaptureFileSource*>(source)->OpenCaptureFile(g_capture.c_str()) != 0) return -1;
  head->Start();
  tail->Start();
  // This single call with a null message drives the whole import; callers read their frame counts
  // as soon as Import returns.
  const int result = head->ProcessMessage(nullptr);
  head->Stop();
  tail->Stop();
  return result == 0 ? 0 : -1;
}

void BM_ImportIntoNothing(benchmark::State& state) {
  for (auto _ : state) {
    // Declared before the session that points to it, so it is destroyed after that session.
    DiscardingTrace trace;
    testing_support::FakeSession session;
    session.trcWriter = &trace;
    if (Import(session) != 0) state.SkipWithError("the import failed");
  }
  // kIsRate divides the total by the elapsed time: three iterations count as 3,000,000 frames over
  // their summed time.
  state.counters["frames_per_s"] =
      benchmark::Counter(double(kFrames * state.iterations()), benchmark::Counter::kIsRate);
}

// One import per iteration into a fresh session trace, closed (so on disk) inside the timing.
void BM_ImportIntoSessionTrace(benchmark::State& state) {
  uint64_t frames = 0;
  int round = 0;
  for (auto _ : state) {
    // Creating the folder and the trace stays outside the measured time; only the import and the
    // Close below are timed.
    state.PauseTiming();
    testing_support::FakeSession session;
    session.sessionDir = (g_workDir / ("session" + std::to_string(round++))).string();
    fs::create_directories(session.sessionDir);
    session.runMode = RUN_MODE_IMPORT;
    // Declared after the session it was created with, so on every exit path the trace is released
    // first.
    testing_support::Owned<CSessionTrcFileIO, &CSessionTrcFileIO::Delete> trace(
        CSessionTrcFileIO::CreateInstance(&session));
    if (trace->Init() != 0) {
      state.SkipWithError("cannot make the session trace");
      return;
    }
    session.trcWriter = trace.get();
    session.trcReader = trace.get();
    state.ResumeTiming();

    if (Import(session) != 0) state.SkipWithError("the import failed");
    // Counted from the trace itself rather than from kFrames, so the rate reflects the frames the
    // trace reports.
    frames += trace->GetTotalFrameNumber();
    if (trace->Close() != 0) state.SkipWithError("cannot close the session trace");

    state.PauseTiming();
    // The trace object goes before its folder is removed, and both happen with the clock paused.
    trace.reset();
    fs::remove_all(session.sessionDir);
    state.ResumeTiming();
  }
  state.counters["frames_per_s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

BENCHMARK(BM_PcapNextExLoop)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(BM_ImportIntoNothing)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
// Three fixed iterations bound the run, since each one imports the full capture and writes a
// trace; UseRealTime bases the rates on wall time, which includes waiting for the disk.
BENCHMARK(BM_ImportIntoSessionTrace)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The process id keeps the folders of simultaneous runs apart.
  g_workDir = fs::temp_directory_path() / ("talvex_import_bench_" + std::to_string(::getpid()));
  fs::create_directories(g_workDir);
  g_capture = g_workDir / "mix.pcap";
  std::printf("writing a capture of %llu frames into %s\n", (unsigned long long)kFrames, g_capture.c_str());
  if (!testing_support::WritePacketMixCapture(g_capture, kFrames)) {
    std::fprintf(stderr, "cannot write the capture\n");
    fs::remove_all(g_workDir);
    return 1;
  }
  bench_support::FiguresReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  fs::remove_all(g_workDir);

  const double loopFps = reporter.Counter("BM_PcapNextExLoop", "frames_per_s");
  const double importFps = reporter.Counter("BM_ImportIntoSessionTrace", "frames_per_s");
  std::printf("\npcap_next_ex loop:        %.0f frames/s\n", loopFps);
  std::printf("import, trace discarded:  %.0f frames/s\n",
              reporter.Counter("BM_ImportIntoNothing", "frames_per_s"));
  std::printf("import into a trace:      %.0f frames/s\n", importFps);
  // A loop rate of 0 gives ratio 0 instead of a division by zero, and so misses the requirement.
  // For example, 2,400,000 against 4,000,000 frames/s gives 0.600, which meets it.
  const double ratio = loopFps > 0 ? importFps / loopFps : 0;
  std::printf("ratio import/loop:        %.3f (required: at least %.1f)\n", ratio, kRequiredRatio);
  std::printf("%s\n", bench_support::Verdict(ratio >= kRequiredRatio));
  // The verdict is only printed: the exit status is 0 for either outcome, and 1 is returned when
  // the capture cannot be written.
  return 0;
}
