// A live session on a veth port, driven as the main program drives it: the port selected, the
// session started, known frames sent from the far end, the session stopped on a worker thread
// while the window waits for the pipeline's end. The trace, the capture files and the sent frames
// are the same, numbered from 0; the document names the selected port; the saved session opens
// with the same frames; and a replay started while the capture runs copies what the trace held
// by then.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>

#include "Nucleus/probemanager.h"
#include "capture_files.h"
#include "e2e_world.h"
#include "live/veth_traffic.h"
#include "testing/temp_dir.h"
#include "testing/veth_pair.h"

namespace {

using namespace std::chrono_literals;
using namespace e2e;

constexpr uint32_t FRAMES = 20000;

// The pair is made before this process first lists its adapters, and removed after the sessions
// (and with them the capture) have gone.
class LiveSession : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_MAKE_VETH_PAIR(pair);
    ASSERT_EQ(setenv("TALVEX_STATE_DIR", state.path().c_str(), 1), 0);
    world = std::make_unique<World>(Plugins::Real);
  }
  void TearDown() override {
    world.reset();
    unsetenv("TALVEX_STATE_DIR");
  }
  // Selects the pair's near end, with the shipped stack, and starts the session on it.
  void StartOnNearEnd(SessionInterface* live) {
    CProbeManager* probes = CProbeManager::instance();
    std::vector<SProbePort> ports(size_t(probes->GetPortCount(0)));
    ports.resize(size_t(probes->GetPorts(0, ports.data(), int(ports.size()))));
    for (const SProbePort& p : ports)
      if (pair->NearName() == p.name) port = p;
    ASSERT_EQ(pair->NearName(), port.name) << "the near end is not among the adapters";
    ASSERT_EQ(probes->SelectPorts(0, port.internalId, port.internalId), 0);
    ASSERT_EQ(probes->SetPortStkName(0, port.internalId, "Ethernet_IP.stk"), 0);
    ASSERT_EQ(live->Start(), 0);
    ASSERT_TRUE(capture_test::Eventually([&] { return live_test::SomeoneCapturesOn(pair->NearName()); }))
        << "the capture thread did not open " << pair->NearName();
    std::this_thread::sleep_for(200ms);  // the adapter's ring is made just after its socket is bound
  }
  // Sends frames first..first+count-1 and waits until the trace holds them.
  void Send(SessionInterface* live, uint32_t count) {
    ASSERT_EQ(live_test::SendNumberedFrames(*pair, count, sent), "");
    sent += count;
    CTrcFileReaderInterface* trace = live->GetTrcFileReader();
    EXPECT_TRUE(capture_test::Eventually([&] { return trace->GetTotalFrameNumber() >= sent; }, 30000))
        << trace->GetTotalFrameNumber() << " of " << sent << " frames arrived";
  }

  std::unique_ptr<testing_support::VethPair> pair;
  testing_support::TempDir state;
  SessionDir dir;
  SProbePort port{};
  uint32_t sent = 0;
  std::unique_ptr<World> world;  // its sessions go before the pair
};

// The sent frames, numbered 0..n-1 on the near end's port.
void ExpectSentFrames(const std::vector<FrameCopy>& frames, uint32_t count) {
  ASSERT_EQ(frames.size(), count);
  for (uint32_t i = 0; i < count; ++i) {
    ASSERT_EQ(frames[i].number, i);
    ASSERT_EQ(frames[i].kind, FRAME_KIND_PACKET);
    ASSERT_EQ(frames[i].bytes, live_test::NumberedFrame(i)) << "frame " << i;
  }
}

TEST_F(LiveSession, CapturesTheSentFramesIntoTraceAndCaptureFilesAndOpensWithThemAgain) {
  SessionInterface* live = world->Create(dir, RUN_MODE_REALTIME);
  ASSERT_EQ(live->Init(world->window.handle()), 0);
  ASSERT_NO_FATAL_FAILURE(StartOnNearEnd(live));
  ASSERT_NO_FATAL_FAILURE(Send(live, FRAMES / 2));

  // A replay of the session while it captures: it copies the frames written by its start.
  SessionDir replayDir;
  testing_support::RecordingWindow replayWindow;
  SessionInterface* replay = world->Create(replayDir, RUN_MODE_REPLAY, live);
  ASSERT_EQ(replay->Init(replayWindow.handle()), 0);
  ASSERT_EQ(replay->StartReplay(), 0);
  ASSERT_NO_FATAL_FAILURE(Send(live, FRAMES - FRAMES / 2));
  ASSERT_TRUE(WaitForRunEnd(replayWindow));
  ASSERT_EQ(replay->StopReplay(), 0);
  const auto replayed = Frames(replay->GetTrcFileReader());
  EXPECT_GE(replayed.size(), FRAMES / 2);
  EXPECT_LE(replayed.size(), FRAMES);
  ExpectSentFrames(replayed, uint32_t(replayed.size()));
  EXPECT_TRUE(world->Delete(replay));

  // Stopped as the main program stops it: on a worker thread, the window told when it is over.
  int stopped = -1;
  std::thread worker([&] { stopped = live->Stop(); });
  worker.join();
  EXPECT_EQ(stopped, 0);
  EXPECT_TRUE(capture_test::Eventually([&] {
    for (const auto& m : world->window.messages())
      if (m.msg == WM_PIPELINE_PROGRESS && m.lParam == 100) return true;
    return false;
  }));
  const auto frames = Frames(live->GetTrcFileReader());
  ExpectSentFrames(frames, FRAMES);
  const auto records = capture_test::ReadCaptureFiles(live);
  ASSERT_EQ(records.size(), FRAMES);
  for (uint32_t i = 0; i < FRAMES; ++i) {
    ASSERT_EQ(records[i].bytes, frames[i].bytes) << "record " << i;
    ASSERT_EQ(records[i].seconds, frames[i].seconds) << "record " << i;
    ASSERT_EQ(records[i].microseconds, frames[i].microseconds) << "record " << i;
  }
  EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir, {"kcap[0-9]{8}\\.kcap"})), std::vector<std::string>{});
  std::ifstream in(dir.document);
  std::stringstream document;
  document << in.rdbuf();
  std::smatch element;
  const std::string text = document.str();
  ASSERT_TRUE(
      std::regex_search(text, element, std::regex("<port [^>]*name=\"" + pair->NearName() + "\"[^>]*>")))
      << text;
  EXPECT_NE(element.str().find("is_selected=\"1\""), std::string::npos) << element.str();
  EXPECT_NE(element.str().find("stack_name=\"Ethernet_IP.stk\""), std::string::npos) << element.str();
  EXPECT_TRUE(world->Delete(live));

  SessionInterface* saved = world->Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(saved->Init(world->window.handle()), 0);
  EXPECT_EQ(Frames(saved->GetTrcFileReader()), frames);
  SessionFileInterface* file = saved->GetSessionFile();
  ASSERT_EQ(file->GetProbeCount(), 1);
  std::vector<SProbePort> ports(size_t(file->GetPortCount(0)));
  ports.resize(size_t(file->GetPorts(0, ports.data(), int(ports.size()))));
  int selected = 0;
  for (const SProbePort& p : ports)
    if (p.selected) {
      ++selected;
      EXPECT_EQ(std::string(p.name), pair->NearName());
    }
  EXPECT_EQ(selected, 1) << "the document names the one selected port";
  EXPECT_TRUE(world->Delete(saved));
}

}  // namespace
