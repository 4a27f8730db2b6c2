#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/probemanager.h"
#include "capture_files.h"
#include "fake_live_session.h"
#include "scripted_capture.h"
#include "testing/temp_dir.h"

namespace {

using capture_test::ScriptedPacket;

// Two ports capture into one live session at full speed: the capture threads, the writer thread
// and the session's pipeline thread meet at the capture manager's hand-over lock and the rings.
class CaptureStressTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"eth0", "eth1"}) {
      auto& adapter = driver.Add(name);
      adapter.holdAt = 0;  // nothing is captured before the start
    }
  }
  void TearDown() override {
    manager->StopAll();
    CCaptureManager::instance()->Stop();
    manager->Clear();
  }

  // Each port delivers `count` numbered packets of 60 to 1514 bytes, in capture-time order.
  void Script(uint64_t count) {
    for (auto& adapter : driver.adapters) {
      const uint32_t salt = uint32_t(adapter->name.back());
      adapter->generator = [count, salt](uint64_t i, ScriptedPacket& out) {
        if (i >= count) return false;
        out = capture_test::NumberedPacket(uint32_t(1000 + i / 5000), uint32_t(i % 5000 * 200), uint32_t(i),
                                           60 + (i * 7919 + salt) % 1455);
        return true;
      };
    }
  }

  // A new session, captured into from the start on; with capturingBefore the ports capture (paused)
  // already, so that the first ones started deliver while the others are being started.
  void StartCapture(bool capturingBefore) {
    session = std::make_unique<capture_test::FakeLiveSession>();
    session->sessionDir = dir.path().string();
    session->stacksBeforeDelivery = driver.adapters.size();
    session->addStkPause = std::chrono::milliseconds(capturingBefore ? 50 : 0);
    ASSERT_EQ(manager->Setup(session.get()), 0);
    ASSERT_EQ(manager->SelectPorts(0, -1, -1), 0);
    ASSERT_EQ(CCaptureManager::instance()->Start(session.get()), 0);
    if (capturingBefore) {
      for (auto& adapter : driver.adapters) adapter->Release();
    }
    ASSERT_EQ(manager->StartAll(), 0);
    for (auto& adapter : driver.adapters) adapter->Release();
  }

  // The session got frames 0..n-1, each port's packets in order without gap or repeat (from its
  // first packet, or from the first it delivered), and the capture files hold exactly those frames
  // in frame-number order.
  void ExpectCaptureFilesEqualTheFrames(size_t atLeast, bool fromFirstPacket) {
    session->StopPipeline();
    EXPECT_FALSE(session->deliveredEarly)
        << "a port delivered before every selected port's stack was registered";
    const auto frames = session->Frames();
    const auto records = capture_test::ReadCaptureFiles(session.get());
    ASSERT_GE(frames.size(), atLeast);
    ASSERT_EQ(records.size(), frames.size());
    std::map<uint16_t, uint32_t> next;  // port id -> next sequence
    for (size_t i = 0; i < frames.size(); ++i) {
      const auto& f = frames[i];
      ASSERT_EQ(f.frameNo, i);
      ASSERT_EQ(f.kind, 0xFFFF);
      ASSERT_EQ(f.stackIndex, f.portId) << "each port's frames carry the stack it registered";
      const uint32_t sequence = capture_test::SequenceOf(f.bytes.data());
      if (!fromFirstPacket && !next.count(f.portId)) next[f.portId] = sequence;
      ASSERT_EQ(sequence, next[f.portId]++) << "port " << f.portId;
      ASSERT_EQ(records[i].portId, f.portId);
      ASSERT_EQ(records[i].seconds, f.seconds);
      ASSERT_EQ(records[i].microseconds, f.microseconds);
      ASSERT_EQ(records[i].bytes, f.bytes);
    }
    EXPECT_EQ(next.size(), 2u) << "both ports delivered";
  }

  testing_support::TempDir dir;
  capture_test::ScriptedDriver driver;
  CProbeManager* manager = CProbeManager::instance();
  std::unique_ptr<capture_test::FakeLiveSession> session;  // outlives the capture, see TearDown
};

TEST_F(CaptureStressTest, TwoPortsDeliverEveryFrameNumberedOnceAndInOrder) {
  constexpr uint64_t perPort = 10000;
  Script(perPort);
  StartCapture(false);
  for (auto& adapter : driver.adapters) ASSERT_TRUE(adapter->WaitUntilDrained(60000));
  manager->StopAll();
  ASSERT_EQ(CCaptureManager::instance()->Stop(), 0);
  ExpectCaptureFilesEqualTheFrames(2 * perPort, true);
  manager->Clear();
}

// Started while the ports capture and stopped while they deliver, in the session's order (ports
// first) or with the capture manager first: whatever reached the session is in the capture
// files, and nothing else.
TEST_F(CaptureStressTest, AStopMidFlowLeavesNothingUnwritten) {
  for (bool portsFirst : {true, false}) {
    SCOPED_TRACE(portsFirst ? "ports stopped first" : "capture manager stopped first");
    Script(UINT64_MAX);
    for (auto& adapter : driver.adapters) adapter->released = false;
    StartCapture(true);
    ASSERT_TRUE(session->WaitForFrames(3000));
    if (portsFirst) {
      manager->StopAll();
      ASSERT_EQ(CCaptureManager::instance()->Stop(), 0);
    } else {
      ASSERT_EQ(CCaptureManager::instance()->Stop(), 0);
      manager->StopAll();
    }
    ExpectCaptureFilesEqualTheFrames(3000, false);
    manager->Clear();
  }
}

}  // namespace
