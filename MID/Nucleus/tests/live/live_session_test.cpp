// A live session made through the session manager, with the tree's nodepack and exportkit,
// captures a veth port: the frames sent from the far end reach its capture files and its trace,
// equal and in order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/probemanager.h"
#include "capture_files.h"
#include "eventually.h"
#include "recordstore/trcfile.h"
#include "session_fixture.h"
#include "testing/temp_dir.h"
#include "testing/veth_pair.h"
#include "veth_traffic.h"

namespace {

using namespace std::chrono_literals;
using namespace session_test;

constexpr uint32_t FRAMES = 5000;

// The pair is made before this process first lists its adapters, and removed after the session
// (and with it the capture) has gone.
class LiveSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    TALVEX_MAKE_VETH_PAIR(pair);
    ASSERT_EQ(setenv("TALVEX_STATE_DIR", state.path().c_str(), 1), 0);
    world = std::make_unique<SessionWorld>();
    world->modules.UseShippedNodepack();
  }
  void TearDown() override {
    world.reset();
    unsetenv("TALVEX_STATE_DIR");
  }

  std::unique_ptr<testing_support::VethPair> pair;
  testing_support::TempDir state;
  SessionDir dir;
  std::unique_ptr<SessionWorld> world;  // its sessions go before the pair
};

TEST_F(LiveSessionTest, AVethPortCapturesIntoTheTraceAndTheCaptureFilesAlike) {
  SessionInterface* live = world->Create(dir, RUN_MODE_REALTIME);
  ASSERT_EQ(live->Init(world->window.handle()), 0);
  CProbeManager* probes = CProbeManager::instance();
  std::vector<SProbePort> ports(size_t(probes->GetPortCount(0)));
  ports.resize(size_t(probes->GetPorts(0, ports.data(), int(ports.size()))));
  const SProbePort* port = nullptr;
  for (const SProbePort& p : ports)
    if (pair->NearName() == p.name) port = &p;
  ASSERT_NE(port, nullptr) << pair->NearName() << " is not among the adapters";
  ASSERT_EQ(probes->SelectPorts(0, port->internalId, port->internalId), 0);
  ASSERT_EQ(probes->SetPortStkName(0, port->internalId, "Ethernet_IP.stk"), 0);
  ASSERT_EQ(live->Start(), 0);
  ASSERT_TRUE(capture_test::Eventually([&] { return live_test::SomeoneCapturesOn(pair->NearName()); }))
      << "the capture thread did not open " << pair->NearName();
  std::this_thread::sleep_for(200ms);  // the adapter's ring is made just after its socket is bound

  ASSERT_EQ(live_test::SendNumberedFrames(*pair, FRAMES), "");
  CTrcFileReaderInterface* trace = live->GetTrcFileReader();
  EXPECT_TRUE(capture_test::Eventually([&] { return trace->GetTotalFrameNumber() >= FRAMES; }, 30000))
      << trace->GetTotalFrameNumber() << " frames arrived";
  ASSERT_EQ(live->Stop(), 0);

  StkIdMap* map = nullptr;
  live->GetStkIdMap(map);
  ASSERT_EQ(map->count(port->id), 1u) << "the selected port registered its stack";
  const auto records = capture_test::ReadCaptureFiles(live);
  ASSERT_EQ(records.size(), FRAMES) << "only the sent frames, each once";
  ASSERT_EQ(trace->GetTotalFrameNumber(), FRAMES);
  for (uint32_t i = 0; i < FRAMES; ++i) {
    SCOPED_TRACE(i);
    _SFrame* frame = nullptr;
    ASSERT_EQ(trace->GetFrame(i, &frame), 0);
    const uint64_t number = frame->frameNo;
    const uint16_t portId = frame->portId, stack = frame->stackIndex, kind = frame->kind;
    ASSERT_EQ(records[i].bytes, live_test::NumberedFrame(i));
    ASSERT_EQ(std::vector<uint8_t>(frame->Data(), frame->Data() + frame->dataLength), records[i].bytes);
    ASSERT_EQ(number, i);
    ASSERT_EQ(portId, port->id);
    ASSERT_EQ(stack, map->at(port->id));
    ASSERT_EQ(kind, FRAME_KIND_PACKET);
  }
  EXPECT_TRUE(world->Delete(live));
}

}  // namespace
