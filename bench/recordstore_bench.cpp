// Records and bytes per second written to and read from record series, with rows shaped like
// the session trace's frames (a number, a time stamp and the frame bytes as a blob).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "recordstore/recordcolumn.h"
#include "recordstore/recordreader.h"
#include "recordstore/recordwriter.h"
#include "recordstore/sessionrecordio.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kRecords = 200000;

const std::vector<_SRecordDataDef> kDefs = [] {
  std::vector<_SRecordDataDef> defs(3);
  const char* names[] = {"number", "time", "frame"};
  const _eAppRecordDataType types[] = {APP_RECORD_DATA_UINT64, APP_RECORD_DATA_TIMESTAMP,
                                       APP_RECORD_DATA_BLOB};
  for (int i = 0; i < 3; ++i) {
    std::snprintf(defs[size_t(i)].name, sizeof defs[size_t(i)].name, "%s", names[i]);
    defs[size_t(i)].type = uint16_t(types[i]);
  }
  return defs;
}();

// A folder below /tmp removed with its files at the end.
class ScratchDir {
 public:
  ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "talvex-bench-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  std::string Prefix(const char* name) const { return (path_ / name).string(); }

 private:
  fs::path path_;
};

// One reusable row of a frame-shaped record.
class FrameRow {
 public:
  explicit FrameRow(size_t frameBytes) : frame_(frameBytes, 0x5A) {
    for (auto& c : columns_) ptrs_.push_back(&c);
  }
  const std::vector<CAppRecordColumn*>& Set(uint64_t n) {
    _unRecordColumnData v{};
    v.value.u64 = n;
    columns_[0].copyData(APP_RECORD_DATA_UINT64, v);
    v.value.time = _SRecordTime{uint32_t(n % 1000000), uint32_t(1700000000 + n / 1000)};
    columns_[1].copyData(APP_RECORD_DATA_TIMESTAMP, v);
    frame_[0] = uint8_t(n);
    columns_[2].BorrowData(APP_RECORD_DATA_BLOB, frame_.data(),
                           uint32_t(frame_.size()));  // as the trace does
    return ptrs_;
  }
  // Bytes of one record: number and bitmap, u64, time stamp, blob length and bytes.
  size_t RecordBytes() const { return 8 + 1 + 8 + 8 + 4 + frame_.size(); }

 private:
  std::vector<uint8_t> frame_;
  CAppRecordColumn columns_[3];
  std::vector<CAppRecordColumn*> ptrs_;
};

void WriteSeries(const std::string& prefix, FrameRow& row, uint64_t count) {
  CAppRecordFileWriter writer;
  if (writer.Init(APP_RECORD_FILE_PLAIN, 3, kDefs.data(), prefix.c_str(), 1, nullptr, false) != 0)
    std::abort();
  for (uint64_t n = 0; n < count; ++n)
    if (writer.WriteRecord(n, row.Set(n)) != 0) std::abort();
  if (writer.CloseWriter() != 0) std::abort();
}

// Appending records through the block buffer, files closed at the end of each run.
void BM_WriteRecords(benchmark::State& state) {
  FrameRow row(size_t(state.range(0)));
  for (auto _ : state) {
    state.PauseTiming();
    auto dir = std::make_unique<ScratchDir>();
    state.ResumeTiming();
    WriteSeries(dir->Prefix("W_"), row, kRecords);
    state.PauseTiming();
    dir.reset();  // removing the files is not part of writing
    state.ResumeTiming();
  }
  state.SetItemsProcessed(int64_t(state.iterations() * kRecords));
  state.SetBytesProcessed(int64_t(state.iterations() * kRecords * row.RecordBytes()));
}
BENCHMARK(BM_WriteRecords)->Arg(64)->Arg(512)->Arg(1514)->Unit(benchmark::kMillisecond);

// Reading a finished series in order (served from the 256 KiB window) or in random order.
void ReadSeries(benchmark::State& state, bool randomOrder) {
  ScratchDir dir;
  FrameRow row(size_t(state.range(0)));
  const std::string prefix = dir.Prefix("R_");
  WriteSeries(prefix, row, kRecords);
  CAppRecordFileReader reader;
  if (reader.Open(prefix.c_str(), nullptr, APP_RECORD_FILE_PLAIN, false) != 0) std::abort();
  std::mt19937_64 random(1);
  uint64_t n = 0;
  for (auto _ : state) {
    std::vector<CAppRecordColumn*>* columns = nullptr;
    const uint64_t pick = randomOrder ? random() % kRecords : n++ % kRecords;
    if (reader.ReadRecord(pick, columns) != 0) std::abort();
    benchmark::DoNotOptimize((*columns)[2]->GetData());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * row.RecordBytes()));
}
void BM_ReadSequential(benchmark::State& state) { ReadSeries(state, false); }
void BM_ReadRandom(benchmark::State& state) { ReadSeries(state, true); }
BENCHMARK(BM_ReadSequential)->Arg(64)->Arg(512)->Arg(1514);
BENCHMARK(BM_ReadRandom)->Arg(64)->Arg(1514);

// A view following a live series: the newest records come out of the writer's memory.
void BM_ReadNewestFromWriter(benchmark::State& state) {
  ScratchDir dir;
  FrameRow row(size_t(state.range(0)));
  CSessionAppRecordIO io;
  const std::string prefix = dir.Prefix("L_");
  if (io.Init(APP_RECORD_FILE_PLAIN, 3, kDefs.data(), prefix.c_str(), 1, nullptr, false) != 0) std::abort();
  for (uint64_t n = 0; n < 20000; ++n) io.WriteRecord(n, row.Set(n));
  const uint64_t total = io.GetTotalRecordNo();
  uint64_t i = 0;
  for (auto _ : state) {
    std::vector<CAppRecordColumn*>* columns = nullptr;
    if (io.ReadRecord(total - 1 - i++ % 1000, columns) != 0) std::abort();
    benchmark::DoNotOptimize((*columns)[2]->GetData());
  }
  state.SetItemsProcessed(int64_t(state.iterations()));
  state.SetBytesProcessed(int64_t(state.iterations() * row.RecordBytes()));
}
BENCHMARK(BM_ReadNewestFromWriter)->Arg(64)->Arg(1514);

}  // namespace

BENCHMARK_MAIN();
