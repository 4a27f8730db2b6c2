// A saved session replayed into a new one: the replay's trace holds the parent's frames, numbered
// from 0 and decoded with stack 0, and behind the last fragment of each complete IPv4 datagram
// the datagram that the reassembly module put together, as tshark reassembles it. Given the call
// application, a SIP INVITE carried in two fragments becomes a call.
#include <gtest/gtest.h>

#include "Nucleus/sessionapp.h"
#include "correlator/callio.h"
#include "e2e_world.h"
#include "sip_call_oracle.h"
#include "testing/captures.h"
#include "testing/gtest/oracle_inputs.h"
#include "tshark_frames.h"

namespace {

using namespace e2e;

const fs::path kFragments = testing_support::CapturesDir() / "linux-ipv4-fragments.pcap";

// An imported capture, opened as a saved session: the parent of the replays.
struct Parent {
  explicit Parent(World& world, const fs::path& capture) : world(world) {
    EXPECT_TRUE(Import(world, dir, capture).ended);
    session = world.Create(dir, RUN_MODE_OPEN);
    EXPECT_EQ(session->Init(window.handle()), 0);
  }
  World& world;
  SessionDir dir;
  testing_support::RecordingWindow window;
  SessionInterface* session = nullptr;
};

class Replay : public testing::TestWithParam<Plugins> {};

TEST_P(Replay, TheParentsFramesRenumberedWithEachReassembledDatagramBehindItsLastFragment) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  std::vector<TsharkFrame> theirs;
  ASSERT_TRUE(TsharkFrames(kFragments, theirs, {"ip.defragment:TRUE"}));
  World world(GetParam());
  Parent parent(world, kFragments);
  SessionDir dir;
  testing_support::RecordingWindow window;
  SessionInterface* replay = e2e::Replay(world, dir, parent.session, window);
  ASSERT_NE(replay, nullptr);

  const auto frames = Frames(replay->GetTrcFileReader());
  size_t at = 0;
  size_t datagrams = 0;
  for (size_t n = 0; n < theirs.size(); ++n) {
    SCOPED_TRACE("parent frame " + std::to_string(n));
    ASSERT_LT(at, frames.size());
    EXPECT_EQ(frames[at].number, at);
    EXPECT_EQ(frames[at].stack, 0);
    EXPECT_EQ(frames[at].firstProtocol, 0);
    EXPECT_EQ(TimeText(frames[at].seconds, frames[at].microseconds), theirs[n].time);
    EXPECT_EQ(frames[at].bytes, theirs[n].bytes);
    ++at;
    if (theirs[n].reassembled.empty()) continue;
    ++datagrams;
    ASSERT_LT(at, frames.size()) << "the datagram completed here";
    EXPECT_EQ(frames[at].number, at);
    EXPECT_NE(frames[at].firstProtocol, 0) << "decoded from its own protocol";
    EXPECT_EQ(TimeText(frames[at].seconds, frames[at].microseconds), theirs[n].time);
    // tshark shows the reassembled payload; the datagram carries its IPv4 header in front of it,
    // with the whole datagram's length.
    const std::vector<uint8_t>& datagram = frames[at].bytes;
    ASSERT_GE(datagram.size(), 20u);
    const size_t header = size_t(datagram[0] & 0x0F) * 4;
    EXPECT_EQ(datagram[0] >> 4, 4);
    EXPECT_EQ(size_t(datagram[2]) << 8 | datagram[3], datagram.size());
    EXPECT_EQ(std::vector<uint8_t>(datagram.begin() + std::ptrdiff_t(std::min(header, datagram.size())),
                                   datagram.end()),
              theirs[n].reassembled);
    ++at;
  }
  EXPECT_EQ(at, frames.size()) << "nothing more";
  EXPECT_GE(datagrams, 5u) << "the pings both ways and the INVITE";
  EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir)), std::vector<std::string>{});
}

// The shared capture's INVITE in fragments has no To header, which the shipped rules need to see
// an initial INVITE; this fixture carries a whole dialog whose INVITE comes in two fragments.
TEST(ReplayWithCalls, AnInviteInFragmentsBecomesACallOfTsharksDialog) {
  const fs::path capture = fs::path(TALVEX_TEST_DATA) / "sip-fragments.pcap";
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(false));
  std::string error;
  auto expected = sip_call_oracle::ExpectedCalls(sip_call_oracle::TsharkSipRows(capture, error));
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_EQ(expected.size(), 1u);
  EXPECT_EQ(expected[0].status, "Successful");
  // tshark names the INVITE by its last fragment; in the replay the datagram follows that
  // fragment, so every later frame moves up by one.
  for (uint64_t& f : expected[0].frames) ++f;

  World world(Plugins::Real);
  Parent parent(world, capture);
  std::list<_SSessionApp*>* catalogue = nullptr;
  world.manager.GetAvailableSessionApps(catalogue);
  ASSERT_NE(catalogue, nullptr);
  std::list<_SSessionApp*> calls;
  for (_SSessionApp* app : *catalogue)
    if (app->appType == "APP_CT") calls.push_back(app);
  ASSERT_EQ(calls.size(), 1u);

  SessionDir dir;
  testing_support::RecordingWindow window;
  SessionInterface* replay = e2e::Replay(world, dir, parent.session, window, calls);
  ASSERT_NE(replay, nullptr);
  EXPECT_EQ(sip_call_oracle::StoredCalls(*replay->GetCallIO()), expected);
  EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir, {"CT/"})), std::vector<std::string>{});
  EXPECT_TRUE(world.Delete(replay));

  // Opened again, the session lists the application and reads its call back.
  SessionInterface* again = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(again->Init(window.handle()), 0);
  std::list<_SSessionApp*>* apps = nullptr;
  again->GetSessionFile()->GetActivatedApps(apps);
  ASSERT_EQ(apps->size(), 1u);
  EXPECT_EQ(apps->front()->uniqueAppName, "APP_CT");
  EXPECT_EQ(sip_call_oracle::StoredCalls(*again->GetCallIO()), expected);
}

INSTANTIATE_TEST_SUITE_P(Plugins, Replay, testing::Values(Plugins::Doubles, Plugins::Real),
                         [](const testing::TestParamInfo<Plugins>& info) { return PluginsName(info.param); });

}  // namespace
