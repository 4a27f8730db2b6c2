// Every shared capture imported into a new session as the open-session dialog imports it, then
// opened as a saved session with a window: the frames equal tshark's, stack 0 is the shipped one,
// every frame shows as an overview row and a message tree, and the folder holds the session's
// files only; with the real plug-ins the applications then run over it and a replay copies it. A capture the
// import refuses leaves its folder with the empty document, and the reason is logged with the file's name.
#include <gtest/gtest.h>

#include "dissector/stk.h"
#include "e2e_world.h"
#include "presenter/decviewbuilder.h"
#include "testing/captures.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "tshark_frames.h"

namespace {

using namespace e2e;

// The shared captures, then the import's own fixtures of bad and odd files.
std::vector<fs::path> Captures() {
  auto files = testing_support::CaptureFiles(testing_support::CapturesDir());
  if (files.empty()) files.push_back("none");
  for (const char* fixture : {"cut-inside-record.pcap", "jumbo-262144.pcap", "linux-cooked.pcap",
                              "not-a-capture.txt", "raw-ip.pcap", "zero-bytes.pcap"})
    files.push_back(fs::path(IMPORT_FIXTURES) / fixture);
  return files;
}

class ImportReopen : public testing::TestWithParam<fs::path> {};

TEST_P(ImportReopen, TheSavedSessionShowsTsharksFramesOrTheRefusedFolderKeepsItsEmptyDocument) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  const fs::path& capture = GetParam();
  const bool ethernet = testing_support::CaptureReader(capture).IsEthernet();
  std::vector<TsharkFrame> theirs;
  if (capture.filename() == "cut-inside-record.pcap") {
    // tshark fails on a capture cut inside a record; libpcap's reader gives the frames before it.
    testing_support::CaptureReader reader(capture);
    while (const _SFrame* f = reader.Next())
      theirs.push_back({TimeText(f->seconds, f->microseconds),
                        f->dataLength,
                        std::vector<uint8_t>(f->Data(), f->Data() + f->dataLength),
                        {}});
    ASSERT_EQ(theirs.size(), 3u);
  } else if (ethernet) {
    ASSERT_TRUE(TsharkFrames(capture, theirs));
  }

  for (Plugins plugins : {Plugins::Doubles, Plugins::Real}) {
    SCOPED_TRACE(PluginsName(plugins));
    World world(plugins);
    SessionDir dir;
    const ImportOutcome import = Import(world, dir, capture);
    if (!ethernet) {
      EXPECT_FALSE(import.opened) << "only Ethernet captures are imported";
      EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir)), std::vector<std::string>{});
      EXPECT_EQ(fs::file_size(dir.document), 0u) << "the empty document stays";
      EXPECT_NE(import.logged.find(capture.string() + ": "), std::string::npos) << import.logged;
      continue;
    }
    ASSERT_TRUE(import.opened) << import.logged;
    ASSERT_TRUE(import.ended) << "the import run reports its end";
    EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir)), std::vector<std::string>{});

    SessionInterface* saved = world.Create(dir, RUN_MODE_OPEN);
    // A capture without frames leaves a trace of its stack alone, which opens with no frames.
    ASSERT_EQ(saved->Init(world.window.handle()), 0);
    ASSERT_EQ(saved->GetTrcFileReader()->GetTotalFrameNumber(), theirs.size());
    const auto frames = Frames(saved->GetTrcFileReader());
    ASSERT_EQ(frames.size(), theirs.size());
    for (size_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE("frame " + std::to_string(n));
      ASSERT_EQ(frames[n].number, n);
      ASSERT_EQ(frames[n].stack, 0);
      ASSERT_EQ(frames[n].kind, FRAME_KIND_PACKET);
      ASSERT_EQ(TimeText(frames[n].seconds, frames[n].microseconds), theirs[n].time);
      ASSERT_EQ(frames[n].bytes.size(), theirs[n].capturedLength);
      ASSERT_EQ(frames[n].bytes, theirs[n].bytes);
    }
    std::vector<CStk*>* stacks = nullptr;
    saved->GetStkList(stacks);
    ASSERT_EQ(stacks->size(), 1u);
    EXPECT_EQ(fs::path(stacks->front()->GetStkName()).filename(), "Ethernet_IP.stk");

    // What the decoder view shows, row by row: an overview row with cells and a message tree
    // over the frame's bytes.
    CDecViewBuilder* view = saved->GetDecViewBuilder();
    for (uint64_t n = 0; n < frames.size(); ++n) {
      SCOPED_TRACE("row " + std::to_string(n));
      _SMoColumnInfo* row = nullptr;
      ASSERT_EQ(view->GetMoViewInfo(n, row), 0);
      ASSERT_NE(row, nullptr);
      EXPECT_GT(row->cellCount, 0u);
      _SMtNodeInfo* tree = nullptr;
      _SMdViewInfo* dump = nullptr;
      ASSERT_EQ(view->GetMtMdViewInfo(n, tree, dump), 0);
      ASSERT_NE(dump, nullptr);
      EXPECT_EQ(dump->length, frames[n].bytes.size());
    }
    _SMoColumnInfo* beyond = nullptr;
    EXPECT_EQ(view->GetMoViewInfo(frames.size(), beyond), -1);
    EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir)), std::vector<std::string>{})
        << "opening adds nothing";
    if (plugins == Plugins::Real) {
      // Both applications run over the frames, and a replay copies them; the replay's frames are
      // the saved session's, with reassembled datagrams in between; a session without frames
      // runs them over nothing and replays into an empty session.
      auto apps = CheckEverything(world.manager);
      std::list<_SSessionApp*> chosen;
      for (auto& app : apps) chosen.push_back(app.get());
      EXPECT_TRUE(RunApplications(saved, chosen));
      EXPECT_EQ(Unexpected(dir.folder, SessionFiles(dir, {"CT/", "KPI/"})), std::vector<std::string>{});
      SessionDir replayDir;
      testing_support::RecordingWindow replayWindow;
      SessionInterface* replay = Replay(world, replayDir, saved, replayWindow);
      ASSERT_NE(replay, nullptr);
      std::vector<FrameCopy> copied;
      const auto replayed = Frames(replay->GetTrcFileReader());
      for (size_t n = 0; n < replayed.size(); ++n) {
        ASSERT_EQ(replayed[n].number, n);
        if (replayed[n].firstProtocol != 0) continue;  // a datagram put together by reassembly
        copied.push_back(replayed[n]);
        copied.back().number = copied.size() - 1;
      }
      EXPECT_EQ(copied, frames);
      EXPECT_TRUE(world.Delete(replay));
    }
    saved->Stop();
    EXPECT_TRUE(world.Delete(saved));
  }
}

INSTANTIATE_TEST_SUITE_P(SharedCaptures, ImportReopen, testing::ValuesIn(Captures()),
                         [](const testing::TestParamInfo<fs::path>& info) { return ParamName(info.param); });

}  // namespace
