#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/probemanager.h"
#include "Nucleus/winmessages.h"
#include "capture_files.h"
#include "eventually.h"
#include "fake_live_session.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"
#include "testing/veth_pair.h"

namespace {

using namespace std::chrono_literals;

constexpr uint32_t FRAMES = 20000;
constexpr uint32_t FRAMES_PER_SECOND = 5000;

// Frame i: broadcast, a local source address, the local experimental ether type, then i in
// network order and a pattern; 60 to 1514 bytes.
std::vector<uint8_t> NumberedFrame(uint32_t i) {
  std::vector<uint8_t> frame(60 + (uint64_t(i) * 7919) % 1455);
  const uint8_t header[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
                              0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xB5};
  std::copy(std::begin(header), std::end(header), frame.begin());
  const uint32_t number = htonl(i);
  std::memcpy(frame.data() + 14, &number, 4);
  for (size_t b = 18; b < frame.size(); ++b) frame[b] = uint8_t(b * 13 + i);
  return frame;
}

// Whether a packet socket of this process's namespace is bound to the interface: the capture
// thread has opened its adapter.
bool SomeoneCapturesOn(const std::string& interface) {
  const unsigned index = if_nametoindex(interface.c_str());
  std::ifstream in("/proc/net/packet");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sk, refs, type, proto;
    unsigned iface = 0;
    fields >> sk >> refs >> type >> proto >> iface;
    if (iface == index) return true;
  }
  return false;
}

// Ends SetUp where the rights are missing: a skip, or a failure where CI requires the live tests.
#define TALVEX_NEED_LIVE_RIGHTS(problem)                                                  \
  do {                                                                                    \
    if (const char* required = std::getenv("TALVEX_REQUIRE_LIVE"); required && *required) \
      FAIL() << (problem) << " (TALVEX_REQUIRE_LIVE is set)";                             \
    GTEST_SKIP() << (problem);                                                            \
  } while (0)

// The pair is made before this process first lists its adapters (the list is made once per
// process), and removed after the capture has ended.
class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pair = std::make_unique<testing_support::VethPair>();
    if (!pair->Ready()) TALVEX_NEED_LIVE_RIGHTS(pair->Problem());
    const int probe = socket(AF_PACKET, SOCK_RAW, 0);
    if (probe < 0) TALVEX_NEED_LIVE_RIGHTS("capturing needs CAP_NET_RAW and CAP_NET_ADMIN");
    close(probe);
    ASSERT_EQ(setenv("TALVEX_STATE_DIR", state.path().c_str(), 1), 0);
    session.sessionDir = dir.path().string();
    session.window = window.handle();
  }
  void TearDown() override {
    manager->StopAll();
    CCaptureManager::instance()->Stop();
    manager->Clear();
    unsetenv("TALVEX_STATE_DIR");
  }

  // Sends the numbered frames from the far end, paced to FRAMES_PER_SECOND.
  void SendFromTheNamespace() {
    bool sent = false;
    const bool entered = pair->RunInNamespace([&] {
      const int s = socket(AF_PACKET, SOCK_RAW, 0);
      if (s < 0) return;
      sockaddr_ll to{};
      to.sll_family = AF_PACKET;
      to.sll_ifindex = int(if_nametoindex(pair->FarName().c_str()));
      to.sll_halen = ETH_ALEN;
      std::memset(to.sll_addr, 0xFF, ETH_ALEN);
      const auto start = std::chrono::steady_clock::now();
      sent = true;
      for (uint32_t i = 0; i < FRAMES && sent; ++i) {
        if (i % 50 == 0)
          std::this_thread::sleep_until(start +
                                        std::chrono::microseconds(uint64_t(i) * 1000000 / FRAMES_PER_SECOND));
        const std::vector<uint8_t> frame = NumberedFrame(i);
        sent = sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
               ssize_t(frame.size());
      }
      close(s);
    });
    ASSERT_TRUE(entered && sent) << "sending from " << pair->FarName() << ": " << std::strerror(errno);
  }

  std::unique_ptr<testing_support::VethPair> pair;  // removed last, after the capture ended
  testing_support::TempDir dir;
  testing_support::TempDir state;
  testing_support::RecordingWindow window;
  capture_test::FakeLiveSession session;
  CProbeManager* manager = CProbeManager::instance();
};

TEST_F(LiveCaptureTest, FramesSentOverAVethPairComeBackFromTheCaptureFilesEqualAndInOrder) {
  ASSERT_EQ(manager->Setup(&session), 0);
  std::vector<SProbePort> ports(size_t(manager->GetPortCount(0)));
  ports.resize(size_t(manager->GetPorts(0, ports.data(), int(ports.size()))));
  const SProbePort* port = nullptr;
  for (const SProbePort& p : ports) {
    if (pair->NearName() == p.name) port = &p;
  }
  ASSERT_NE(port, nullptr) << pair->NearName() << " is not among the adapters";
  ASSERT_EQ(manager->SelectPorts(0, port->internalId, port->internalId), 0);
  ASSERT_EQ(CCaptureManager::instance()->Start(&session), 0);
  ASSERT_EQ(manager->StartAll(), 0);
  ASSERT_TRUE(capture_test::Eventually([&] { return SomeoneCapturesOn(pair->NearName()); }))
      << "the capture thread did not open " << pair->NearName();
  // The adapter's ring is made just after its socket is bound.
  std::this_thread::sleep_for(200ms);

  SendFromTheNamespace();
  EXPECT_TRUE(session.WaitForFrames(FRAMES, 30s)) << session.Frames().size() << " frames arrived";
  manager->StopAll();
  ASSERT_EQ(CCaptureManager::instance()->Stop(), 0);
  session.StopPipeline();

  const auto records = capture_test::ReadCaptureFiles(&session);
  const auto frames = session.Frames();
  ASSERT_EQ(records.size(), FRAMES) << "only the sent frames, each once";
  ASSERT_EQ(frames.size(), FRAMES);
  uint64_t previous = 0;
  for (uint32_t i = 0; i < FRAMES; ++i) {
    SCOPED_TRACE(i);
    ASSERT_EQ(records[i].bytes, NumberedFrame(i));
    ASSERT_EQ(records[i].portId, port->id);
    const uint64_t time = uint64_t(records[i].seconds) * 1000000 + records[i].microseconds;
    ASSERT_GE(time, previous);
    previous = time;
    ASSERT_EQ(frames[i].frameNo, i);
    ASSERT_EQ(frames[i].bytes, records[i].bytes);
  }

  // About four seconds of traffic give at least one report of the port: bit rate, packet rate.
  int bitRates = 0, packetRates = 0;
  for (const auto& m : window.messages()) {
    if (m.msg != WM_PROBE_STATISTICS) continue;
    if (m.wParam == ProbeStatisticsWParam(port->internalId, PROBE_STAT_BIT_RATE)) ++bitRates;
    if (m.wParam == ProbeStatisticsWParam(port->internalId, PROBE_STAT_PACKET_RATE)) {
      ++packetRates;
      EXPECT_GT(m.lParam, 1000) << "packets per second";
    }
  }
  EXPECT_GE(bitRates, 1);
  EXPECT_EQ(bitRates, packetRates);
}

}  // namespace
