/*
 * Runs scripted packets through the capture ports of a computer and checks what comes out:
 * statistics messages at the window, frames in the session, records in the capture files and lines
 * in the drop log. Most tests fill the script of the third port and call Capture, which sets up,
 * optionally starts delivery, waits for the script to drain and stops. Time is the capture time
 * written in the packets, so the rates are exact. The managers are singletons, so each test has to
 * clear them before the next.
 */
#include <gtest/gtest.h>
#include <stdlib.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/probemanager.h"
#include "Nucleus/winmessages.h"
#include "capture_files.h"
#include "fake_live_session.h"
#include "scripted_capture.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

namespace {

using capture_test::NumberedPacket;
using capture_test::ScriptedAdapter;
using capture_test::ScriptedPacket;
using testing_support::RecordedMessage;

// One statistics report as the session window gets it: the bit rate, then the packet rate.
struct Report {
  float megabits;
  int packetRate;
};

// A computer with three adapters whose third (internal id 2) carries the script of a test; the
// state folder, which holds the drop log, is a temporary one.
class PortCaptureTest : public ::testing::Test {
 protected:
  // The state folder is set before any port exists, so no port can write its drop log anywhere
  // else.
  void SetUp() override {
    ASSERT_EQ(setenv("TALVEX_STATE_DIR", state.path().c_str(), 1), 0);
    driver.Add("eth0");
    driver.Add("eth1");
    port = &driver.Add("eth2");
    session.sessionDir = dir.path().string();
    session.window = window.handle();
  }
  // The capture threads use the adapters, session and window of the fixture, so they are ended
  // here, before those members are destroyed.
  void TearDown() override {
    manager->StopAll();
    CCaptureManager::instance()->Stop();
    manager->Clear();
    unsetenv("TALVEX_STATE_DIR");
  }

  // Sets the computer up, lets the third port deliver when asked, releases a script that holds
  // and waits until the port has captured all of it.
  void Capture(bool deliver) {
    ASSERT_EQ(manager->Setup(&session), 0);
    // Without delivery StartAll is not called and the ports stay paused, though they have been
    // capturing since Setup.
    if (deliver) {
      manager->SelectPorts(0, 2, 2);
      ASSERT_EQ(CCaptureManager::instance()->Start(&session), 0);
      manager->StartAll();
    }
    // A held script is let go after StartAll, so that none of its packets is captured while the
    // port is still paused. The wait then keeps StopAll from cutting the script short.
    port->Release();
    ASSERT_TRUE(port->WaitUntilDrained());
    manager->StopAll();
    CCaptureManager::instance()->Stop();
  }

  std::vector<RecordedMessage> Expected(const std::vector<Report>& reports) {
    std::vector<RecordedMessage> messages;
    for (const Report& r : reports) {
      // Each report is two messages, the bit rate first. The rate travels as the bits of the
      // float, not as a rounded number, so the comparison is exact.
      messages.push_back({WM_PROBE_STATISTICS, 66048, LPARAM(std::bit_cast<uint32_t>(r.megabits)), false});
      messages.push_back({WM_PROBE_STATISTICS, 131584, LPARAM(r.packetRate), false});
    }
    return messages;
  }

  std::string DropLog() {
    std::ifstream in(state.path() / "jex_drop.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  testing_support::TempDir dir;
  testing_support::TempDir state;
  testing_support::RecordingWindow window;
  capture_test::ScriptedDriver driver;
  capture_test::FakeLiveSession session;
  ScriptedAdapter* port = nullptr;
  CProbeManager* manager = CProbeManager::instance();
};

// n packets of `size` bytes at the same capture time.
void Burst(std::vector<ScriptedPacket>& packets, int n, uint32_t seconds, uint32_t microseconds,
           size_t size) {
  // The packet number is the size of the list so far, so it runs on over several bursts: after a
  // burst of 2, the next one starts at number 2.
  for (int i = 0; i < n; ++i)
    packets.push_back(NumberedPacket(seconds, microseconds, uint32_t(packets.size()), size));
}

TEST_F(PortCaptureTest, StatisticsReportEveryWindowOfThreeWholeSecondsOfCaptureTime) {
  struct Case {
    const char* what;
    std::vector<ScriptedPacket> packets;
    std::vector<Report> reports;
  };
  std::vector<Case> cases;
  {
    // 10.5 s starts the window; 13.4 s is 2 s 900 ms later (no report); 13.5 s reports, over 3000 ms.
    Case c{"the window from 10.500000 reports at 13.500000, not at 13.400000", {}, {{0.001f, 1}}};
    // All three packets count: 375 bytes are 3000 bits, over 3 s that is 1000 bit/s or 0.001
    // Mbit/s, and 3 packets in 3 s give 1.
    Burst(c.packets, 1, 10, 500000, 125);
    Burst(c.packets, 1, 13, 400000, 125);
    Burst(c.packets, 1, 13, 500000, 125);
    cases.push_back(std::move(c));
  }
  {
    Case c{"1000 packets and 125000 bytes over 4000 ms: 250 packets/s and 0.25 Mbit/s", {}, {{0.25f, 250}}};
    Burst(c.packets, 999, 10, 0, 125);
    Burst(c.packets, 1, 14, 0, 125);
    cases.push_back(std::move(c));
  }
  {
    // The reporting packet counts in the old window; the new one starts empty at its time.
    Case c{"the next window starts at the reporting packet", {}, {{0.001f, 1}, {0.001f, 0}}};
    // The first window holds 3 packets of 125 bytes, thus 0.001 Mbit/s and 1 packet/s. The second
    // holds the packets at 25.999999 and 26 s: again 375 bytes, but 2 packets in 3 s round down to
    // 0. Had the packet at 23 s counted twice, the rate would be 1.
    Burst(c.packets, 2, 20, 0, 125);
    Burst(c.packets, 1, 23, 0, 125);
    Burst(c.packets, 1, 25, 999999, 125);
    Burst(c.packets, 1, 26, 0, 250);
    cases.push_back(std::move(c));
  }
  {
    Case c{"a port without three seconds of traffic reports nothing", {}, {}};
    // The last packets come 2.999999 s after the first, one microsecond short of a report.
    Burst(c.packets, 50, 30, 0, 1500);
    Burst(c.packets, 50, 32, 999999, 1500);
    cases.push_back(std::move(c));
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    port->packets = c.packets;
    // The window keeps the messages of earlier cases, so each case compares just what was added
    // after this point.
    const size_t before = window.messages().size();
    Capture(false);
    const std::vector<RecordedMessage> all = window.messages();
    EXPECT_EQ(std::vector<RecordedMessage>(all.begin() + long(before), all.end()), Expected(c.reports));
    manager->Clear();
  }
}

// Paused, a port is measured as well as a delivering one, but nothing of it reaches the session
// or the capture files.
TEST_F(PortCaptureTest, APausedPortPostsStatisticsButDeliversNothing) {
  for (bool deliver : {false, true}) {
    SCOPED_TRACE(deliver ? "selected and started" : "paused");
    port->packets.clear();
    // The script is held before its first packet and re-armed in each round, because Capture has
    // released it in the round before. Otherwise packets could pass before delivery starts.
    port->holdAt = 0;
    port->released = false;
    Burst(port->packets, 4, 10, 0, 100);
    Burst(port->packets, 1, 13, 0, 100);
    const size_t before = window.messages().size();
    Capture(deliver);
    // The packet at 13 s closes one window of 3 s, and one report is two messages, paused or not.
    EXPECT_EQ(window.messages().size() - before, 2u);
    const size_t expected = deliver ? 5 : 0;
    const auto frames = session.Frames();
    EXPECT_EQ(frames.size(), expected);
    const auto records = capture_test::ReadCaptureFiles(&session);
    ASSERT_EQ(records.size(), expected);
    // With a single delivering port the frames arrive in script order, so index i names the same
    // packet in the script, the session and the files.
    for (size_t i = 0; i < expected; ++i) {
      EXPECT_EQ(frames[i].frameNo, i);
      EXPECT_EQ(frames[i].portId, 2);
      EXPECT_EQ(frames[i].kind, 0xFFFF);
      EXPECT_EQ(frames[i].seconds, port->packets[i].seconds);
      EXPECT_EQ(frames[i].bytes, port->packets[i].bytes);
      EXPECT_EQ(records[i].portId, 2);
      EXPECT_EQ(records[i].seconds, port->packets[i].seconds);
      EXPECT_EQ(records[i].bytes, port->packets[i].bytes);
    }
    manager->Clear();
  }
}

TEST_F(PortCaptureTest, DroppedPacketsAreNotedOncePerChangeOfTheDriversCount) {
  struct Case {
    const char* what;
    // The count is a running total, so a line reports the rise since the last one: 3, 3, 8 rises
    // by 3, 0 and 5, and the rise of 0 writes no line.
    std::vector<uint32_t> drops;  // the driver's count at each of three reports
    std::vector<int> lines;       // packets each drop-log line reports
  };
  const Case cases[] = {
      {"0, 5, 5: one line of 5", {0, 5, 5}, {5}},
      {"3, 3, 8: lines of 3 and 5", {3, 3, 8}, {3, 5}},
      {"no drops: no line", {0, 0, 0}, {}},
  };
  const std::regex line(R"(\d\d:\d\d:\d\d,\d{6}: (\d+) packets dropped!)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The log of the case before is removed, or its lines would be read again as part of this one.
    std::filesystem::remove(state.path() / "jex_drop.txt");
    port->packets.clear();
    // Four packets give three reports: the one at 10 s opens the window, and those at 13, 16 and
    // 19 s each close one and take the next drop count.
    for (uint32_t s : {10u, 13u, 16u, 19u}) Burst(port->packets, 1, s, 0, 64);
    port->dropCounts = c.drops;
    Capture(false);
    std::istringstream log(DropLog());
    std::vector<int> got;
    for (std::string text; std::getline(log, text);) {
      std::smatch m;
      ASSERT_TRUE(std::regex_match(text, m, line)) << text;
      got.push_back(std::stoi(m[1]));
    }
    EXPECT_EQ(got, c.lines);
    manager->Clear();
  }
}

TEST_F(PortCaptureTest, APortWhoseAdapterCannotOpenSaysWhyAndStopsAtOnce) {
  driver.adapters[1]->refuseOpen = true;
  // Capturing stderr begins before Setup, as the adapter is opened from then on, and ends after
  // StopAll, when the ports have finished writing.
  testing::internal::CaptureStderr();
  ASSERT_EQ(manager->Setup(&session), 0);
  ASSERT_TRUE(port->WaitUntilDrained());
  const auto start = std::chrono::steady_clock::now();
  manager->StopAll();
  // The limit covers stopping all three ports, so one that never opened must not hold up the
  // others.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("eth1"), std::string::npos) << err;
  EXPECT_NE(err.find("scripted refusal"), std::string::npos) << err;
  EXPECT_EQ(driver.adapters[1]->opened.load(), 0);
  EXPECT_EQ(manager->GetPortCount(0), 3) << "the port stays listed";
  for (int i : {0, 2})
    EXPECT_EQ(driver.adapters[i]->closed.load(), 1) << "stopped ports closed their adapter";
}

TEST_F(PortCaptureTest, ACaptureLoopErrorIsRetried) {
  port->loopErrors = 3;
  Burst(port->packets, 1, 10, 0, 64);
  Burst(port->packets, 1, 13, 0, 64);
  Capture(false);
  // Three failing loops and the one that succeeds make 4. The two packets still give their one
  // report, so the errors lost nothing.
  EXPECT_EQ(port->loops.load(), 4);
  EXPECT_EQ(window.messages().size(), 2u);
}

// Every stop path joins the threads it started, whatever they were doing.
TEST_F(PortCaptureTest, StartingAndStoppingTheCaptureAThousandTimes) {
  session.window = nullptr;
  // Each port gets 200 packets, 20 to a second of capture time, from 100 s to 109 s; returning
  // false ends the script.
  port->generator = [](uint64_t i, ScriptedPacket& out) {
    out = NumberedPacket(uint32_t(100 + i / 20), 0, uint32_t(i), 60);
    return i < 200;
  };
  for (int i = 0; i < 1000; ++i) {
    ASSERT_EQ(manager->Setup(&session), 0);
    if (i % 2) {
      manager->SelectPorts(0, -1, -1);
      CCaptureManager::instance()->Start(&session);
      manager->StartAll();
    }
    // Over six rounds this mixes paused and delivering ports with stopped and still running ones.
    // Round 1, for instance, delivers and is not stopped, so the Setup of round 2 meets running
    // ports and has to end them.
    if (i % 3 == 0) manager->StopAll();
    CCaptureManager::instance()->Stop();
  }
  manager->Clear();
  // Clear has ended the last round's ports by now, so a port left running in any round would show
  // as an adapter opened more often than closed.
  for (auto& adapter : driver.adapters) EXPECT_EQ(adapter->opened.load(), adapter->closed.load());
}

}  // namespace
