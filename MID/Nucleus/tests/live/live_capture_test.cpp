/*
 * Runs a real capture end to end: numbered frames leave the far end of a veth pair, are captured
 * at the near end, and are then compared both in the capture files and as the fake session
 * received them. The fixture owns the pair, the directories, the window and the session, while the
 * probe and capture managers are reached through their shared instances. Order matters: the port
 * is selected before anything starts, sending waits for the bound socket, and the files are read
 * only after probes, capture manager and pipeline have stopped.
 */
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
#include "veth_traffic.h"

namespace {

using namespace std::chrono_literals;

// The sender paces to 5000 frames a second, so 20000 take about four seconds, well inside the
// 30-second wait.
constexpr uint32_t FRAMES = 20000;

// The pair is made before this process first lists its adapters (the list is made once per
// process), and removed after the capture has ended.
class LiveCaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_MAKE_VETH_PAIR(pair);
    ASSERT_EQ(setenv("TALVEX_STATE_DIR", state.path().c_str(), 1), 0);
    session.sessionDir = dir.path().string();
    session.window = window.handle();
  }
  // gtest also runs this after a skipped SetUp or a failed assertion, so capture is stopped here
  // whether or not the test body got that far, and while the session and window still exist.
  void TearDown() override {
    manager->StopAll();
    CCaptureManager::instance()->Stop();
    manager->Clear();
    unsetenv("TALVEX_STATE_DIR");
  }

  void SendFromTheNamespace() { ASSERT_EQ(live_test::SendNumberedFrames(*pair, FRAMES), ""); }

  // Members are destroyed in reverse order of declaration, so this one has to stay first.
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
  // The vector is sized by the count first, then cut to the number GetPorts returns. The port
  // pointer found below points into it, so it must not be resized after this.
  ports.resize(size_t(manager->GetPorts(0, ports.data(), int(ports.size()))));
  const SProbePort* port = nullptr;
  for (const SProbePort& p : ports) {
    if (pair->NearName() == p.name) port = &p;
  }
  ASSERT_NE(port, nullptr) << pair->NearName() << " is not among the adapters";
  ASSERT_EQ(manager->SelectPorts(0, port->internalId, port->internalId), 0);
  ASSERT_EQ(CCaptureManager::instance()->Start(&session), 0);
  ASSERT_EQ(manager->StartAll(), 0);
  ASSERT_TRUE(capture_test::Eventually([&] { return live_test::SomeoneCapturesOn(pair->NearName()); }))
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
    ASSERT_EQ(records[i].bytes, live_test::NumberedFrame(i));
    ASSERT_EQ(records[i].portId, port->id);
    // Seconds and microseconds become one number, so 3 s and 250 us give 3000250. Equal times pass
    // the check below, since frames go out in bursts of 50.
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
      // The bound lies far below the paced 5000 a second, which leaves room for an interval that
      // traffic filled only in part.
      EXPECT_GT(m.lParam, 1000) << "packets per second";
    }
  }
  EXPECT_GE(bitRates, 1);
  EXPECT_EQ(bitRates, packetRates);
}

}  // namespace
