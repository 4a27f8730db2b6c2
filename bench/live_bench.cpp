// Frames lost between the wire and a live session's trace: frames sent on a veth pair at 50,000,
// 100,000 and 200,000 a second (60 to 1514 bytes, 10 s each) into a live session made through the
// session manager with the tree's plug-ins, capturing the pair's near end. Per rate it prints the
// frames sent, delivered by libpcap to the capture thread, dropped by the driver (pcap_stats), in
// the capture files and in the trace. Nothing may be lost between capture and trace (delivered =
// capture files = trace) at any rate, and at 100,000 a second the driver drops nothing.
//
// It needs the rights of the live tests (a network namespace and capturing: root, or
// CAP_SYS_ADMIN with CAP_NET_ADMIN and CAP_NET_RAW); without them it says so and ends. Each rate
// writes up to a few gigabytes into a temporary folder (TMPDIR, else /tmp), removed afterwards.

#include <benchmark/benchmark.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/probemanager.h"
#include "Nucleus/session.h"
#include "Nucleus/sessionmanager.h"
#include "capture/capturedriver.h"
#include "live/veth_traffic.h"
#include "recordstore/kcapfile.h"
#include "recordstore/trcfile.h"
#include "testing/veth_pair.h"
#include "testing/xml_startup.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int kSeconds = 10;

/// What libpcap gave the capture of one device: packets delivered to the capture thread, and the
/// driver's drop count (pcap_stats) when its loop ended.
struct DeviceCounts {
  std::atomic<uint64_t> delivered{0};
  std::atomic<uint32_t> dropped{0};
};

/// The libpcap driver with every capture loop counted per device.
class CountingDriver final : public CaptureDriver {
 public:
  explicit CountingDriver(CaptureDriver& inner) : m_inner(inner) {}
  int ListAdapters(std::vector<CaptureAdapter>* out) override { return m_inner.ListAdapters(out); }
  std::unique_ptr<CaptureHandle> Open(const char* device, std::string* reason) override {
    std::unique_ptr<CaptureHandle> handle = m_inner.Open(device, reason);
    if (!handle) return handle;
    return std::make_unique<Handle>(std::move(handle), Counts(device));
  }
  DeviceCounts& Counts(const std::string& device) {
    std::lock_guard lock(m_mutex);
    auto& slot = m_counts[device];
    if (!slot) slot = std::make_unique<DeviceCounts>();
    return *slot;
  }

 private:
  class Handle final : public CaptureHandle, PacketSink {
   public:
    Handle(std::unique_ptr<CaptureHandle> inner, DeviceCounts& counts)
        : m_inner(std::move(inner)), m_counts(counts) {}
    int Loop(PacketSink& sink) override {
      m_sink = &sink;
      const int result = m_inner->Loop(*this);
      uint32_t dropped = 0;
      if (m_inner->GetDroppedCount(&dropped) == 0) m_counts.dropped += dropped;
      return result;
    }
    void BreakLoop() override { m_inner->BreakLoop(); }
    int GetDroppedCount(uint32_t* dropped) override { return m_inner->GetDroppedCount(dropped); }
    void OnPacket(const CapturedPacket& header, const uint8_t* bytes) override {
      ++m_counts.delivered;
      m_sink->OnPacket(header, bytes);
    }

   private:
    std::unique_ptr<CaptureHandle> m_inner;
    DeviceCounts& m_counts;
    PacketSink* m_sink = nullptr;
  };

  CaptureDriver& m_inner;
  std::mutex m_mutex;
  std::map<std::string, std::unique_ptr<DeviceCounts>> m_counts;
};

std::unique_ptr<testing_support::VethPair> g_pair;
std::unique_ptr<CountingDriver> g_driver;
fs::path g_workDir;

/// Sends numbered frames from the far end at rate a second for kSeconds; the number sent.
uint64_t SendAtRate(uint32_t rate) {
  uint64_t sent = 0;
  g_pair->RunInNamespace([&] {
    const int s = socket(AF_PACKET, SOCK_RAW, 0);
    if (s < 0) return;
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = int(if_nametoindex(g_pair->FarName().c_str()));
    to.sll_halen = ETH_ALEN;
    std::memset(to.sll_addr, 0xFF, ETH_ALEN);
    std::vector<std::vector<uint8_t>> frames;  // made before, so that making them costs no time
    for (uint32_t i = 0; i < 4096; ++i) frames.push_back(live_test::NumberedFrame(i));
    const uint64_t total = uint64_t(rate) * kSeconds;
    const auto start = std::chrono::steady_clock::now();
    for (uint64_t i = 0; i < total; ++i) {
      if (i % 64 == 0)
        std::this_thread::sleep_until(start + std::chrono::nanoseconds(i * 1000000000ull / rate));
      const std::vector<uint8_t>& frame = frames[i % frames.size()];
      if (sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
          ssize_t(frame.size()))
        ++sent;
    }
    close(s);
  });
  return sent;
}

uint64_t CaptureFileRecords(SessionInterface* session) {
  uint64_t records = 0;
  CKCapFileReader* reader = CKCapFileReader::CreateInstance(session);
  reader->Init();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  while (reader->ReadFrame(&hdr) > 0) ++records;
  reader->Delete();
  return records;
}

void BM_LiveSessionAtRate(benchmark::State& state) {
  const auto rate = uint32_t(state.range(0));
  for (auto _ : state) {
    const fs::path folder = g_workDir / ("live" + std::to_string(rate));
    fs::create_directories(folder);
    const fs::path document = folder / ("live" + std::to_string(rate) + ".session");
    std::ofstream(document).flush();
    CSessionManager* manager = CSessionManager::instance();
    SessionInterface* live =
        manager->CreateSession(document.c_str(), folder.c_str(), RUN_MODE_REALTIME, nullptr);
    if (!live || live->Init(nullptr) != 0) {
      state.SkipWithError("the live session does not initialise");
      return;
    }
    CProbeManager* probes = CProbeManager::instance();
    std::vector<SProbePort> ports(size_t(probes->GetPortCount(0)));
    ports.resize(size_t(probes->GetPorts(0, ports.data(), int(ports.size()))));
    int near = -1;
    for (const SProbePort& p : ports)
      if (g_pair->NearName() == p.name) near = p.internalId;
    if (near < 0) {
      manager->DeleteSession(live);
      state.SkipWithError("the pair's near end is not among the adapters");
      return;
    }
    probes->SelectPorts(0, near, near);
    probes->SetPortStkName(0, near, "Ethernet_IP.stk");
    DeviceCounts& counts = g_driver->Counts(g_pair->NearName());
    const uint64_t deliveredBefore = counts.delivered;
    const uint32_t droppedBefore = counts.dropped;
    live->Start();
    for (int i = 0; i < 200 && !live_test::SomeoneCapturesOn(g_pair->NearName()); ++i)
      std::this_thread::sleep_for(10ms);
    std::this_thread::sleep_for(200ms);  // the adapter's ring is made just after its socket is bound

    const uint64_t sent = SendAtRate(rate);
    // The capture catches up, then the session stops as the main program stops it.
    CTrcFileReaderInterface* trace = live->GetTrcFileReader();
    uint64_t last = ~0ull;
    while (trace->GetTotalFrameNumber() != last) {
      last = trace->GetTotalFrameNumber();
      std::this_thread::sleep_for(500ms);
    }
    live->Stop();
    state.counters["sent"] = double(sent);
    state.counters["delivered"] = double(counts.delivered - deliveredBefore);
    state.counters["driver_dropped"] = double(counts.dropped - droppedBefore);
    state.counters["capture_files"] = double(CaptureFileRecords(live));
    state.counters["trace"] = double(trace->GetTotalFrameNumber());
    state.SetIterationTime(kSeconds);
    manager->DeleteSession(live);
    fs::remove_all(folder);
  }
}

BENCHMARK(BM_LiveSessionAtRate)
    ->Arg(50000)
    ->Arg(100000)
    ->Arg(200000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// Checks the figures once they are printed: no loss between capture and trace, none in the
// driver at 100,000 a second.
class CheckingReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      auto value = [&](const char* name) {
        auto it = run.counters.find(name);
        return it == run.counters.end() ? -1.0 : it->second.value;
      };
      const double delivered = value("delivered");
      std::printf(
          "%-48s sent %9.0f  delivered %9.0f  driver dropped %9.0f  capture files %9.0f  trace %9.0f\n",
          run.benchmark_name().c_str(), value("sent"), delivered, value("driver_dropped"),
          value("capture_files"), value("trace"));
      if (delivered != value("capture_files") || delivered != value("trace")) {
        std::printf("%s: frames lost between capture and trace\n", run.benchmark_name().c_str());
        failed = true;
      }
      if (run.benchmark_name().find("/100000") != std::string::npos && value("driver_dropped") != 0) {
        std::printf("%s: the driver dropped frames at 100,000 a second\n", run.benchmark_name().c_str());
        failed = true;
      }
    }
  }
  bool failed = false;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  g_pair = std::make_unique<testing_support::VethPair>();
  if (!g_pair->Ready()) {
    std::printf("live_bench needs the rights of the live tests: %s\n", g_pair->Problem().c_str());
    return 0;
  }
  if (const int probe = socket(AF_PACKET, SOCK_RAW, 0); probe < 0) {
    std::printf(
        "live_bench needs the rights of the live tests: capturing needs CAP_NET_RAW and CAP_NET_ADMIN\n");
    return 0;
  } else {
    close(probe);
  }
  testing_support::StartXml();
  g_workDir = fs::temp_directory_path() / ("talvex_live_bench_" + std::to_string(::getpid()));
  fs::create_directories(g_workDir / "state");
  setenv("TALVEX_STATE_DIR", (g_workDir / "state").c_str(), 1);
  // The pair exists before the process first lists its adapters, and the counting driver before
  // any capture thread.
  g_driver = std::make_unique<CountingDriver>(capture_driver::Active());
  capture_driver::UseForTesting(g_driver.get());
  CheckingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  CProbeManager::instance()->Clear();
  capture_driver::UseForTesting(nullptr);
  fs::remove_all(g_workDir);
  g_pair.reset();
  return reporter.failed ? 1 : 0;
}
