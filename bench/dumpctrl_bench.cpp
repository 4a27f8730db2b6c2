// Screens per second of the dump control painted offscreen into an image: a 64 KiB frame and the
// 80,066-byte frame of the "big TCP" capture, at the first row and scrolled to the middle, in the
// decode window's style with a field selected; and SetData alone, which must not depend on the
// frame's length.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <cstdint>
#include <memory>
#include <vector>

#include "duopane/dumpctrl.h"
#include "testing/captures.h"
#include "testing/frame_record.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "dumpctrl_bench";
  static char* argv[] = {name, nullptr};
  static std::unique_ptr<QApplication> app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return std::make_unique<QApplication>(argc, argv);
  }();
  return *app;
}

std::vector<uint8_t> Frame64K() {
  std::vector<uint8_t> bytes(65536);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7 + (i >> 8));
  return bytes;
}

// The one frame of the "big TCP" capture; empty when the capture cannot be read.
std::vector<uint8_t> BigTcpFrame() {
  const std::filesystem::path dir = testing_support::CapturesDir();
  if (dir.empty()) return {};
  testing_support::CaptureReader capture(dir / "bigtcp-ipv4.pcap");
  const _SFrame* frame = capture.Next();
  if (frame == nullptr) return {};
  return {frame->Data(), frame->Data() + frame->dataLength};
}

const std::vector<uint8_t>& FrameOf(int which) {
  static const std::vector<uint8_t> big = Frame64K(), tcp = BigTcpFrame();
  return which == 0 ? big : tcp;
}

// A control of the decode pane's size and style holding frame, with a field in the middle selected.
std::unique_ptr<CPPDumpCtrl> MakeControl(const std::vector<uint8_t>& frame) {
  App();
  auto dump = std::make_unique<CPPDumpCtrl>();
  dump->resize(800, 400);
  dump->SetStyleBits(0x5D012B, false);
  dump->SetData(int(frame.size()), frame.data(), nullptr, false);
  return dump;
}

void PaintScreens(benchmark::State& state) {
  const std::vector<uint8_t>& frame = FrameOf(int(state.range(0)));
  if (frame.empty()) {
    state.SkipWithError("bigtcp-ipv4.pcap cannot be read");
    return;
  }
  auto dump = MakeControl(frame);
  QImage image(dump->size(), QImage::Format_RGB32);
  dump->render(&image);  // the first paint lays the control out
  if (state.range(1) != 0) dump->SetTopUnit(int(frame.size()) / 2, false);
  const int middleBit = 8 * (int(frame.size()) / 2);
  dump->SelectBits(middleBit + 4, middleBit + 27, false, 0);
  for (auto _ : state) {
    dump->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["screens/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["bytes"] = double(frame.size());
}
// Args: frame (0 = 64 KiB, 1 = big TCP), scrolled to the middle.
BENCHMARK(PaintScreens)
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

void SetDataOnly(benchmark::State& state) {
  const std::vector<uint8_t>& frame = FrameOf(int(state.range(0)));
  if (frame.empty()) {
    state.SkipWithError("bigtcp-ipv4.pcap cannot be read");
    return;
  }
  auto dump = MakeControl(frame);
  for (auto _ : state) dump->SetData(int(frame.size()), frame.data(), nullptr, false);
  state.counters["bytes"] = double(frame.size());
}
BENCHMARK(SetDataOnly)->Arg(0)->Arg(1);

// A screen of a frame of a few screens against one of a 64 KiB frame: the same cost shows that
// painting formats the visible rows only.
void PaintShortFrame(benchmark::State& state) {
  const std::vector<uint8_t> frame(2048, 0x41);
  auto dump = MakeControl(frame);
  QImage image(dump->size(), QImage::Format_RGB32);
  for (auto _ : state) {
    dump->render(&image);
    benchmark::DoNotOptimize(image.constBits());
  }
  state.counters["screens/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PaintShortFrame)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
