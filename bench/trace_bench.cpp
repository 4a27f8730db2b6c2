// Frames per second read by number from a saved session trace of a million frames, as the
// decoded-view builder reads them for the rows the message-overview list paints: in order, and
// in screens of 40 rows at random places (scrolling, go-to).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "recordstore/sessiontrcfile.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kFrames = 1000000;

// A saved session folder holding a trace of kFrames frames of 60 to 1514 data bytes, written
// once per process and removed at exit.
class SavedTrace {
 public:
  SavedTrace() {
    std::string pattern = (fs::temp_directory_path() / "talvex-trace-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    session_.sessionDir = pattern;
    session_.runMode = RUN_MODE_IMPORT;
    CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&session_);
    if (writer->Init() != 0) std::abort();
    const std::vector<uint8_t> zeros(1514);
    for (uint64_t n = 0; n < kFrames; ++n) {
      const uint32_t length = 60 + uint32_t(n % 1455);
      std::vector<uint8_t> frame =
          testing_support::FrameRecord(std::span(zeros).first(length), {.frameNo = n});
      if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) std::abort();
    }
    writer->Close();
    writer->Delete();
    session_.runMode = RUN_MODE_OPEN;
  }
  ~SavedTrace() {
    std::error_code ec;
    fs::remove_all(session_.sessionDir, ec);
  }
  SessionInterface* session() { return &session_; }

 private:
  testing_support::FakeSession session_;
};

SavedTrace& Trace() {
  static SavedTrace trace;
  return trace;
}

void BM_TraceFramesInOrder(benchmark::State& state) {
  CSessionTrcFileIO* trace = CSessionTrcFileIO::CreateInstance(Trace().session());
  if (trace->Init() != 0) std::abort();
  uint64_t n = 0;
  _SFrame* frame = nullptr;
  for (auto _ : state) {
    if (trace->GetFrame(n, &frame) != 0) std::abort();
    benchmark::DoNotOptimize(frame->dataLength);
    if (++n == kFrames) n = 0;
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  trace->Delete();
}
BENCHMARK(BM_TraceFramesInOrder);

void BM_TraceScreensAtRandom(benchmark::State& state) {
  constexpr uint64_t kRows = 40;
  CSessionTrcFileIO* trace = CSessionTrcFileIO::CreateInstance(Trace().session());
  if (trace->Init() != 0) std::abort();
  std::mt19937_64 random(7);
  _SFrame* frame = nullptr;
  for (auto _ : state) {
    const uint64_t top = random() % (kFrames - kRows);
    for (uint64_t row = 0; row < kRows; ++row) {
      if (trace->GetFrame(top + row, &frame) != 0) std::abort();
      benchmark::DoNotOptimize(frame->dataLength);
    }
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kRows));
  trace->Delete();
}
BENCHMARK(BM_TraceScreensAtRandom);

}  // namespace

BENCHMARK_MAIN();
