// The message-overview list over a saved session trace of a million frames, offscreen: rows served
// from a built row (every column and colour role, as one row is painted), a cold screen painted at
// a random row after a go-to, and a scroll from the top to the bottom that builds only the rows it
// shows.
//
// The frames are those of the shared captures of ordinary traffic, repeated to a million; the stack
// is the shipped "Ethernet_IP.stk" of the installation tree.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <QScrollBar>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "support/figures.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/xml_startup.h"
#include "triopane/decviewframe.h"
#include "triopane/decviewfrmfactory.h"
#include "triopane/moview.h"

namespace {

namespace fs = std::filesystem;

// Setup has two steps in a fixed order: WriteTrace stores the frames with the session in import
// mode and switches it to open mode, then OpenFrame reads that trace back and shows a decoder
// frame over it. The benchmarks all work on the first overview of that one frame, reached through
// Main(). Afterwards main takes two figures from the reporter and the scroll's two from globals,
// and turns a missed limit into exit code 1.
constexpr uint64_t kFrames = 1000000;
// At 1e6 rows a second, one row with all its columns and four roles may take 1 microsecond.
constexpr double kRequiredRowsPerSecond = 1e6;
constexpr double kScreenBudgetMs = 16;

const char* const kOrdinaryTraffic[] = {"802.1ad_QinQ.pcap",
                                        "dns_tcp.pcap",
                                        "dns_udp.pcap",
                                        "dnssec.pcap",
                                        "edns-opts.pcap",
                                        "icmpv6.pcap",
                                        "ipv4_tcp_http_xml.pcap",
                                        "linux-ipv4-fragments.pcap",
                                        "ntp.pcap",
                                        "tcp_rst_data.pcap",
                                        "tftp.pcap",
                                        "vxlan.pcap"};

/// The saved session over the trace, with the trace's builder.
class Session final : public testing_support::FakeSession {
 public:
  // Null until OpenFrame sets it. The session does not delete it; main does, through
  // DeleteInstance.
  CDecViewBuilder* builder = nullptr;
  CDecViewBuilder* GetDecViewBuilder() override { return builder; }
};

// Only the frame is released by its smart pointer. The trace and the session's builder are raw
// pointers that main releases by hand after the frame.
struct Setup {
  fs::path workDir;
  Session session;
  CSessionTrcFileIO* trace = nullptr;
  std::unique_ptr<CDecViewFrame> frame;
};
Setup g_setup;
// Written by the scroll benchmark and read by main after the run. If a filter leaves that
// benchmark out, both stay 0 and its check passes, as 0 is not more than 0.
double g_scrollBuilds = 0, g_scrollShown = 0;

bool WriteTrace() {
  std::vector<std::vector<uint8_t>> packets;
  // Each record read starts with an _SFrame header. It is cut off here because FrameRecord makes a
  // new one with its own number and time. Packets over 65535 bytes are left out, and so is a
  // record shorter than the header, since the unsigned subtraction then wraps to a huge value.
  for (const char* name : kOrdinaryTraffic)
    for (const std::vector<uint8_t>& record :
         testing_support::ReadEthernetFrames(testing_support::CapturesDir() / name))
      if (record.size() - sizeof(_SFrame) <= 65535)
        packets.emplace_back(record.begin() + sizeof(_SFrame), record.end());
  // Without this check, the modulo by packets.size() below would divide by zero.
  if (packets.empty()) return false;
  g_setup.session.sessionDir = (g_setup.workDir / "session").string();
  fs::create_directories(g_setup.session.sessionDir);
  g_setup.session.runMode = RUN_MODE_IMPORT;
  CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&g_setup.session);
  if (writer->Init() != 0) return false;
  // Frames are 1 ms apart, so time never runs backwards: frame 1234 gets second 1700000001 and
  // microsecond 234000, and the million frames span 1000 seconds.
  for (uint64_t n = 0; n < kFrames; ++n) {
    std::vector<uint8_t> frame = testing_support::FrameRecord(packets[n % packets.size()],
                                                              {.frameNo = n,
                                                               .seconds = uint32_t(1700000000 + n / 1000),
                                                               .microseconds = uint32_t(n % 1000) * 1000});
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0) return false;
  }
  // The writer is closed and gone before OpenFrame opens the same session folder for reading.
  writer->Close();
  writer->Delete();
  g_setup.session.runMode = RUN_MODE_OPEN;
  return true;
}

bool OpenFrame() {
  CStk* stk = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  if (stk == nullptr) return false;
  g_setup.session.stacks = {stk};
  g_setup.trace = CSessionTrcFileIO::CreateInstance(&g_setup.session);
  if (g_setup.trace->Init() != 0) return false;
  g_setup.session.trcReader = g_setup.trace;
  g_setup.session.builder = CDecViewBuilder::CreateInstance(
      &g_setup.session, g_setup.trace, CDecViewBuilder::kSessionTreeNodes,
      CDecViewBuilder::kSessionTreeTextBytes, CDecViewBuilder::kSessionRowBytes);
  if (g_setup.session.builder == nullptr) return false;
  // The cast keeps a null result null, so the check after it still catches a factory that made no
  // frame.
  g_setup.frame.reset(static_cast<CDecViewFrame*>(
      CDecViewFrmFactory::Instance().CreateChildFrame(&g_setup.session, nullptr)));
  if (g_setup.frame == nullptr) return false;
  // A fixed size keeps the number of rows on a screen the same from run to run.
  g_setup.frame->resize(1280, 1024);
  g_setup.frame->show();
  // Handles the events that showing the frame has queued before the rows are counted.
  QApplication::processEvents();
  return g_setup.frame->GetOverview(0)->GetListCtrl().GetItemCount() == int(kFrames);
}

// Valid only once OpenFrame has succeeded, as neither pointer is checked.
CMOView& Main() { return *g_setup.frame->GetOverview(0); }

// A screen of rows as the list paints them: every column in every role of each row.
void BM_RowsServedFromBuiltRows(benchmark::State& state) {
  CMOViewListModel& model = Main().GetListCtrl().Model();
  const int columns = model.columnCount();
  // The fixed seed picks the same sequence of rows in each run, so that runs can be compared.
  std::mt19937 random(3);
  uint64_t rows = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const int row = int(random() % kFrames);
    // Building happens while the timer is paused, so the loop below times only the answers of the
    // model.
    Main().RowAt(row);  // built once
    state.ResumeTiming();
    // A thousand repeats keep the cost of pausing and resuming the timer small beside the work
    // measured. Each repeat counts as one row served.
    for (int repeat = 0; repeat < 1000; ++repeat) {
      for (int c = 0; c < columns; ++c) {
        const QModelIndex index = model.index(row, c);
        for (int role :
             {int(Qt::DisplayRole), int(Qt::BackgroundRole), int(Qt::ForegroundRole), int(Qt::FontRole)})
          benchmark::DoNotOptimize(model.data(index, role));
      }
      ++rows;
    }
  }
  state.counters["rows_per_s"] = benchmark::Counter(double(rows), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RowsServedFromBuiltRows)->UseRealTime();

// A go-to to a random row and the screen painted there, from a cold row cache.
void BM_ColdScreenAtRandomRow(benchmark::State& state) {
  CMOViewListCtrl& list = Main().GetListCtrl();
  std::mt19937 random(11);
  // No cache is cleared here. The rows are cold because jumps across a million rows seldom land
  // near one shown before.
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Main().SelectRow(int(random() % kFrames));
    // repaint() paints before it returns, where update() would only queue the painting and leave
    // it out of the measured time.
    list.viewport()->repaint();
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
}
BENCHMARK(BM_ColdScreenAtRandomRow)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);

// The scroll bar dragged from the top to the bottom in 100 steps, each step painted: the rows built
// against the rows shown.
void BM_ScrollTopToBottom(benchmark::State& state) {
  CMOViewListCtrl& list = Main().GetListCtrl();
  QScrollBar* bar = list.verticalScrollBar();
  for (auto _ : state) {
    bar->setValue(0);
    list.viewport()->repaint();
    // Read after the top screen is painted, so the rows of that screen count neither as built nor
    // as shown.
    const uint64_t before = Main().RowBuilds();
    uint64_t shown = 0;
    for (int step = 1; step <= 100; ++step) {
      // The product is taken in 64 bits because it would overflow an int for a maximum above
      // 21,474,836. Step 100 lands exactly on the maximum.
      bar->setValue(int(int64_t(bar->maximum()) * step / 100));
      list.viewport()->repaint();
      const int first = list.rowAt(0);
      int last = list.rowAt(list.viewport()->height() - 1);
      // rowAt gives -1 when the bottom pixel lies below the last row, and the last item then ends
      // the screen. Both ends count: rows 10 to 49 are 40 rows shown.
      if (last < 0) last = list.GetItemCount() - 1;
      shown += uint64_t(last - first + 1);
    }
    g_scrollBuilds = double(Main().RowBuilds() - before);
    g_scrollShown = double(shown);
  }
  state.counters["rows_built"] = g_scrollBuilds;
  state.counters["rows_shown"] = g_scrollShown;
}
BENCHMARK(BM_ScrollTopToBottom)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  // Must come before the QApplication is made, since its constructor picks the platform plug-in.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  testing_support::StartXml();
  std::string pattern = (fs::temp_directory_path() / "talvex-moview-bench-XXXXXX").string();
  // mkdtemp replaces the six X in place, so it needs the string's writable buffer, and pattern
  // then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) return 1;
  g_setup.workDir = pattern;
  int result = 0;
  // The checks stop at the first failure, so OpenFrame never runs on a trace that was not written
  // whole.
  if (testing_support::CapturesDir().empty() || !WriteTrace() || !OpenFrame()) {
    std::fprintf(stderr, "cannot set up the trace, the stack or the decoder frame\n");
    result = 1;
  } else {
    bench_support::FiguresReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double served = reporter.Counter("BM_RowsServedFromBuiltRows", "rows_per_s");
    const double screenMs = reporter.RealTime("BM_ColdScreenAtRandomRow");
    std::printf("\nrows served from built rows:        %.0f rows/s (at least %.0f)\n", served,
                kRequiredRowsPerSecond);
    std::printf("cold screen at a random row:        %.2f ms (at most %.0f)\n", screenMs, kScreenBudgetMs);
    std::printf("scroll from top to bottom:          %.0f rows built for %.0f rows shown\n", g_scrollBuilds,
                g_scrollShown);
    // Building as many rows as were shown still passes; one more fails.
    if (served < kRequiredRowsPerSecond || screenMs > kScreenBudgetMs || g_scrollBuilds > g_scrollShown)
      result = 1;
  }
  // The frame goes first because it shows what the builder and the trace supply, and while the
  // QApplication still exists, as widgets need it. The null checks cover a setup that ended early.
  g_setup.frame.reset();
  if (g_setup.session.builder != nullptr) g_setup.session.builder->DeleteInstance();
  if (g_setup.trace != nullptr) g_setup.trace->Delete();
  // With an error code, remove_all reports a failure there instead of throwing, so a leftover
  // folder does not change the result.
  std::error_code ignored;
  fs::remove_all(g_setup.workDir, ignored);
  benchmark::Shutdown();
  return result;
}
