// Sessions made through the session manager over the plug-in doubles: what Init makes by run
// mode and in which order, the state through starts and stops, the nodes of each pipeline kind,
// and the parts that are missing.
#include <gtest/gtest.h>

#include <functional>
#include <list>
#include <string>
#include <vector>

#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/winmessages.h"
#include "recordstore/trcfile.h"
#include "scripted_capture.h"
#include "session_fixture.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"

namespace {

using namespace session_test;
using Lines = std::vector<std::string>;

// The log of the live pipeline's two nodes, shared by the Init test and by pipeline kind 4. Each
// node is initialised before the next one is created, and neither has a neighbour yet at that
// time, hence linked=no.
const Lines kLiveNodes = {
    "nodepack CreateInstance_2FB4B76EAD3F405D", "nodepack.live Init session=yes linked=no",
    "nodepack CreateInstance_8B9477371CED34F9", "nodepack.decoder Init session=yes linked=no"};

// The log of a replay pipeline. The parent argument is the word the double writes for the parent
// session: "parent" when Init was given one, "none" when there is none. The replay node must get
// its controller and its parent before the decoder is created, which next=no also shows.
Lines ReplayNodes(const char* parent) {
  return {"nodepack CreateInstance_5141B3C32AEA4FBA",
          "nodepack.replay Init",
          "nodepack.replay SetPipeLineController yes",
          std::string("nodepack.replay SetParentSession ") + parent + " next=no",
          "nodepack CreateInstance_8B9477371CED34F9",
          "nodepack.decoder Init session=yes linked=no"};
}

// A saved session in dir: imported (its trace holds one frame and the default stack) and its
// document recording the KPI application "Traffic".
void MakeSaved(SessionWorld& world, const SessionDir& dir) {
  // The ASSERT macros return from this helper only, so after a failure here the calling test still
  // runs on, with an incomplete folder.
  SessionInterface* import = world.Create(dir, RUN_MODE_IMPORT);
  ASSERT_EQ(import->Init(nullptr), 0);
  const std::vector<uint8_t> bytes(60, 0xAB);
  std::vector<uint8_t> frame = testing_support::FrameRecord(bytes);
  ASSERT_EQ(import->GetTrcFileWriter()->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), 0);
  // The list below holds a pointer to this local, which stays alive until Save has run.
  _SSessionApp kpi;
  kpi.uniqueAppName = "Traffic";
  kpi.appType = "APP_KPI";
  std::list<_SSessionApp*> apps{&kpi};
  import->GetSessionFile()->SetActivatedApps(apps);
  ASSERT_EQ(import->GetSessionFile()->Save(), 0);
  import->CloseTrcFile();
  // The import session is gone before the caller opens a second session on the same folder and
  // document.
  ASSERT_TRUE(world.Delete(import));
  // Drops what the import logged, so the caller's next Take doesn't begin with it.
  plugin_doubles::Take();
}

// Members are destroyed in reverse order, so world deletes its leftover sessions while the
// scripted driver is still installed. Swapping the two would leave live sessions to be torn down
// over the previous driver.
class SessionTest : public ::testing::Test {
 protected:
  capture_test::ScriptedDriver driver;  // the live sessions' adapters: none
  SessionWorld world;
};

// Compares the whole log of one Init with the store lines followed by the mode's own. Equality of
// the lists fails on a missing, extra or reordered call, so a new step in Init that a double logs
// needs its line here.
TEST_F(SessionTest, InitMakesTheRunModesPartsInOrder) {
  struct Case {
    const char* what;
    _EJEX_RUN_MODE mode;
    bool saved;         // the folder holds a saved session
    Lines afterStores;  // what the doubles log after the stores are made
    size_t stacks;
    bool pipeline;  // the session keeps a pipeline of its own
  };
  // "Traffic" is the application that MakeSaved writes into the document, so this line shows that
  // Init read it back.
  const Lines kpiConfigs = {"metrics.store LoadKpiConfigs 1 session Traffic"};
  const Case cases[] = {
      {"live: the live pipeline", RUN_MODE_REALTIME, false, kLiveNodes, 0, true},
      {"replay: the default stack, then the replay pipeline given the parent first", RUN_MODE_REPLAY, false,
       ReplayNodes("parent"), 1, true},
      {"saved: the document's KPI application, the trace's stack", RUN_MODE_OPEN, true, kpiConfigs, 1, false},
      {"running the applications: as saved", RUN_MODE_RUN_APPS, true, kpiConfigs, 1, false},
      {"import: the default stack", RUN_MODE_IMPORT, false, {}, 1, false},
  };
  // One parent serves the whole table and is created before any replay. The world deletes from the
  // back of its list, so the parent also outlasts a replay left over by a failed assertion.
  SessionDir parentDir;
  SessionInterface* parent = world.Create(parentDir, RUN_MODE_IMPORT);
  ASSERT_EQ(parent->Init(nullptr), 0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case keeps a saved trace or document from reaching the next one.
    SessionDir dir;
    if (c.saved) MakeSaved(world, dir);
    // Clears what the parent's Init, or the deletion of the previous case's session, may have
    // logged.
    plugin_doubles::Take();
    SessionInterface* session = world.Create(dir, c.mode, c.mode == RUN_MODE_REPLAY ? parent : nullptr);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(session->GetSessionFile(), nullptr) << "nothing is made before Init";
    EXPECT_EQ(session->GetState(), SESSION_STATE_NOT_STARTED);
    EXPECT_EQ(session->Init(world.window.handle()), 0);
    EXPECT_EQ(plugin_doubles::Take(), Concat(StoreLines(), c.afterStores));
    std::vector<CStk*>* stacks = nullptr;
    session->GetStkList(stacks);
    EXPECT_EQ(stacks->size(), c.stacks);
    EXPECT_EQ(session->GetPipeLineController() != nullptr, c.pipeline);
    EXPECT_NE(session->GetTrcFileReader(), nullptr);
    EXPECT_NE(session->GetDecViewBuilder(), nullptr);
    EXPECT_NE(session->GetSessionFile(), nullptr);
    EXPECT_NE(session->GetFilter(), nullptr);
    EXPECT_NE(session->GetCallIO(), nullptr);
    EXPECT_NE(session->GetKpiIO(), nullptr);
    EXPECT_EQ(session->GetHwnd(), world.window.handle());
    // Goes through the world rather than the manager, so that the world's destructor doesn't
    // delete the session a second time.
    EXPECT_TRUE(world.Delete(session));
  }
  EXPECT_TRUE(world.notices.Texts().empty());
}

// Walks each mode through a list of calls and checks the result and the state after every one.
// Live and replay sessions go from 0x8 to 0x1 on their start and to 0x4 on their stop, and can't
// be started again. Refused calls return -1 and must leave the state as it was.
TEST_F(SessionTest, StateThroughStartsAndStops) {
  struct Step {
    const char* op;
    int result;
    int state;
  };
  struct Case {
    const char* what;
    _EJEX_RUN_MODE mode;
    std::vector<Step> steps;
  };
  // A result of 0 doesn't imply a change of state: Start on a saved or import session succeeds,
  // yet the state stays 0x8. Stop differs between these two, 0 for the saved session and -1 for
  // the import.
  const Case cases[] = {
      {"live",
       RUN_MODE_REALTIME,
       {{"Stop", -1, 0x8},
        {"Start", 0, 0x1},
        {"Start", -1, 0x1},
        {"Stop", 0, 0x4},
        {"Stop", -1, 0x4},
        {"Start", -1, 0x4}}},
      {"replay",
       RUN_MODE_REPLAY,
       {{"StopReplay", -1, 0x8},
        {"StartReplay", 0, 0x1},
        {"StartReplay", -1, 0x1},
        {"StopReplay", 0, 0x4},
        {"StopReplay", -1, 0x4},
        {"StartReplay", -1, 0x4}}},
      {"saved", RUN_MODE_OPEN, {{"Start", 0, 0x8}, {"Stop", 0, 0x8}, {"StartReplay", -1, 0x8}}},
      {"import", RUN_MODE_IMPORT, {{"Start", 0, 0x8}, {"Stop", -1, 0x8}, {"StopReplay", -1, 0x8}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SessionDir dir;
    SessionInterface* session = world.Create(dir, c.mode);
    const int init = session->Init(world.window.handle());
    // The saved case runs on a folder with nothing but an empty document, as MakeSaved isn't
    // called here, so its Init result is left open and only the steps are checked.
    if (c.mode != RUN_MODE_OPEN) {
      ASSERT_EQ(init, 0);
    }
    for (const Step& s : c.steps) {
      SCOPED_TRACE(s.op);
      const std::string op = s.op;
      // Any text not matched falls through to StopReplay, so a new operation in the table needs a
      // branch of its own.
      const int result = op == "Start"         ? session->Start()
                         : op == "Stop"        ? session->Stop()
                         : op == "StartReplay" ? session->StartReplay()
                                               : session->StopReplay();
      EXPECT_EQ(result, s.result);
      EXPECT_EQ(session->GetState(), s.state);
    }
    if (c.mode == RUN_MODE_REPLAY) {
      EXPECT_EQ(session->GetPipeLineController(), nullptr) << "released by its stop";
    }
    EXPECT_TRUE(world.Delete(session));
  }
}

TEST_F(SessionTest, AccessorsKeepWhatTheyAreGiven) {
  SessionDir dir;
  SessionInterface* session = world.Create(dir, RUN_MODE_IMPORT);
  ASSERT_EQ(session->Init(nullptr), 0);
  EXPECT_EQ(session->GetHwnd(), nullptr) << "an import session has no window";
  // SetState adds bits and returns the result: the 0x8 present after Init together with 0x4 gives
  // 0xC. ClearState then takes 0x8 out and returns the remaining 0x4.
  EXPECT_EQ(session->SetState(0x4), 0xC);
  EXPECT_EQ(session->ClearState(0x8), 0x4);
  // Names are cut, not refused: of 2000 characters the first 1023 are kept. A null name counts as
  // empty, and the getter then returns an empty string rather than null.
  const std::string longName(2000, 'v');
  session->SetPendingViewName(longName.c_str());
  EXPECT_EQ(std::string(session->GetPendingViewName()), longName.substr(0, 1023));
  session->SetPendingViewName(nullptr);
  EXPECT_STREQ(session->GetPendingViewName(), "");
  AppGuiList* pairs = nullptr;
  session->GetAppGuiList(pairs);
  // The test adds no pair itself; this one is there once Init has run.
  EXPECT_EQ(*pairs, (AppGuiList{{"Gn", "Ledgerview.dll"}}));
  EXPECT_EQ(session->GetMsgMgr(), CMsgMgr::instance());
  EXPECT_STREQ(session->GetSessionFileName(), dir.document.c_str());
  EXPECT_STREQ(session->GetSessionDir(), dir.folder.c_str());
  session->SetRunMode(RUN_MODE_RUN_APPS);
  EXPECT_EQ(session->GetRunMode(), RUN_MODE_RUN_APPS);
  EXPECT_NE(session->GetTrcFileReader(), nullptr) << "the run mode changes nothing else";
}

// Uses a saved session because Init gives it no pipeline of its own, so a controller found later
// could only be one made by CreatePipeLine. The log proves the order of the nodes from the
// doubles, and FindNode proves that the listed nodes are in the pipeline.
TEST_F(SessionTest, EachPipelineKindBuildsItsNodesInOrder) {
  struct Case {
    int kind;
    Lines lines;
    std::vector<uint64_t> nodes;  // found by id
  };
  // Kind 2 has nodes but logs nothing, since it depends on exportkit, which is the tree's own
  // library and not a double. Kind 5 gives a pipeline without any expected node, which is still
  // not null.
  const Case cases[] = {
      {1,
       {"sieve CreateInstance", "sieve.node Init filter=yes linked=yes"},
       {component_id::RESFILE_WRITE_NODE}},
      {2, {}, {component_id::IMPORT_HEAD, component_id::CHAIN_TAIL}},
      {3,
       ReplayNodes("none"),
       {component_id::REPLAY_HEAD, component_id::LIVE_SECOND, component_id::CHAIN_TAIL}},
      {4, kLiveNodes, {component_id::LIVE_HEAD, component_id::LIVE_SECOND, component_id::CHAIN_TAIL}},
      {5, {}, {}},
  };
  SessionDir dir;
  MakeSaved(world, dir);
  SessionInterface* session = world.Create(dir, RUN_MODE_OPEN);
  ASSERT_EQ(session->Init(world.window.handle()), 0);
  plugin_doubles::Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    IJexPipeLineController* pipeline = session->CreatePipeLine(c.kind, world.window.handle());
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(plugin_doubles::Take(), c.lines);
    for (uint64_t id : c.nodes) EXPECT_NE(pipeline->FindNode(id), nullptr) << std::hex << id;
    // The mode is switched for this one check and set back, so that each kind is built under
    // RUN_MODE_OPEN.
    session->SetRunMode(RUN_MODE_RUN_APPS);
    EXPECT_EQ(session->GetPipeLineController(), nullptr) << "a pipeline made for a caller is the caller's";
    session->SetRunMode(RUN_MODE_OPEN);
    // The caller owns the pipeline and has to release it. The Take after it removes lines the
    // release may log, which would otherwise show up in the next kind's comparison.
    pipeline->Release();
    plugin_doubles::Take();
  }
  // 0 and 6 lie just outside the valid kinds 1 to 5. They give null without a notice, as the last
  // check confirms.
  EXPECT_EQ(session->CreatePipeLine(0, nullptr), nullptr);
  EXPECT_EQ(session->CreatePipeLine(6, nullptr), nullptr);
  EXPECT_TRUE(world.notices.Texts().empty());
}

// Breaks one module per case and checks that only what depends on it is lost. A missing store or
// filter set leaves Init at 0 with that one accessor null, while a live or replay session that
// can't build its pipeline fails Init with -1.
TEST_F(SessionTest, AMissingPartGivesNullAndANoticeNamingIt) {
  struct Case {
    const char* what;
    std::function<void(Modules&)> change;
    _EJEX_RUN_MODE mode;
    int init;
    const char* notice;  // a part of the first notice
    bool filter, calls, kpis;
    int kind;    // a pipeline kind tried afterwards, 0 for none
    bool built;  // whether it is built
  };
  // Three ways to break a module: take its file away, link its name to a library that lacks the
  // factory, or let the factory fail. The inner lambdas capture the name by value because they run
  // after the outer call has returned.
  const auto remove = [](const char* file) { return [file](Modules& m) { m.Remove(file); }; };
  const auto empty = [](const char* file) {
    return [file](Modules& m) { m.Link(file, fs::path(PLUGIN_DOUBLES_EMPTY_DIR) / "libsieve.so"); };
  };
  const auto fail = [](const char* factory) {
    return [factory](Modules&) { plugin_doubles::FailFactory(factory); };
  };
  // Notices name the modules with .dll although the files in the folder end in .so. Kind 1 needs
  // sieve, so it fails in the sieve cases, while kind 5 is still built without correlator or
  // metrics.
  const Case cases[] = {
      {"no sieve", remove("libsieve.so"), RUN_MODE_IMPORT, 0, "Can't load \"sieve.dll\"!", false, true, true,
       1, false},
      {"a sieve without exports", empty("libsieve.so"), RUN_MODE_IMPORT, 0, "has no \"CreateJexFilter\"",
       false, true, true, 1, false},
      {"sieve makes no filter set", fail("CreateJexFilter"), RUN_MODE_IMPORT, 0, "made no filter set", false,
       true, true, 1, false},
      {"sieve makes no filter node", fail("CreateInstance"), RUN_MODE_IMPORT, 0,
       "made no node by \"CreateInstance\"", true, true, true, 1, false},
      {"no correlator", remove("libcorrelator.so"), RUN_MODE_IMPORT, 0, "Can't load \"correlator.dll\"!",
       true, false, true, 5, true},
      {"correlator makes no store", fail("CreateInstance_9F22AAF5599843F5"), RUN_MODE_IMPORT, 0,
       "made no store", true, false, true, 5, true},
      {"no metrics", remove("libmetrics.so"), RUN_MODE_IMPORT, 0, "Can't load \"metrics.dll\"!", true, true,
       false, 5, true},
      {"no exportkit for an import", remove("libexportkit.so"), RUN_MODE_IMPORT, 0,
       "Can't load \"exportkit.dll\"!", true, true, true, 2, false},
      {"no exportkit for a live session", remove("libexportkit.so"), RUN_MODE_REALTIME, -1,
       "Can't load \"exportkit.dll\"!", true, true, true, 0, false},
      {"no nodepack for a replay", remove("libnodepack.so"), RUN_MODE_REPLAY, -1,
       "Can't load \"nodepack.dll\"!", true, true, true, 0, false},
      {"nodepack makes no decoder", fail("CreateInstance_8B9477371CED34F9"), RUN_MODE_REALTIME, -1,
       "made no node", true, true, true, 0, false},
      {"nodepack makes no replay head", fail("CreateInstance_5141B3C32AEA4FBA"), RUN_MODE_REPLAY, -1,
       "made no node", true, true, true, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own world, so its module folder and notices carry nothing over from the
    // case before.
    SessionWorld local;
    // Has to come before Init, which loads the modules.
    c.change(local.modules);
    SessionDir dir;
    SessionInterface* session = local.Create(dir, c.mode);
    EXPECT_EQ(session->Init(local.window.handle()), c.init);
    EXPECT_EQ(session->GetFilter() != nullptr, c.filter);
    EXPECT_EQ(session->GetCallIO() != nullptr, c.calls);
    EXPECT_EQ(session->GetKpiIO() != nullptr, c.kpis);
    if (c.kind) {
      IJexPipeLineController* pipeline = session->CreatePipeLine(c.kind, nullptr);
      EXPECT_EQ(pipeline != nullptr, c.built);
      if (pipeline) pipeline->Release();
    }
    // After a failed Init no half-built pipeline may remain, and the start that fits the mode must
    // be refused.
    if (c.init != 0) {
      EXPECT_EQ(session->GetPipeLineController(), nullptr);
      EXPECT_EQ(c.mode == RUN_MODE_REALTIME ? session->Start() : session->StartReplay(), -1);
    }
    // Read only after the pipeline attempt, because an import without exportkit initialises
    // normally and misses the module when kind 2 is built. Only the first notice is compared;
    // later ones are free.
    const auto notices = local.notices.Texts();
    ASSERT_FALSE(notices.empty());
    EXPECT_NE(notices.front().find(c.notice), std::string::npos) << notices.front();
  }
}

}  // namespace

namespace {

// None of these sessions is initialised, so the manager's list and its real-time check have to
// work from creation alone.
TEST_F(SessionTest, TheManagerListsWhatItCreatedUntilItIsDeleted) {
  SessionDir liveDir, savedDir;
  EXPECT_FALSE(world.manager.IsRealTimeSessionRunning());
  SessionInterface* saved = world.Create(savedDir, RUN_MODE_OPEN);
  EXPECT_FALSE(world.manager.IsRealTimeSessionRunning());
  SessionInterface* live = world.Create(liveDir, RUN_MODE_REALTIME);
  EXPECT_TRUE(world.manager.IsRealTimeSessionRunning()) << "started or not";
  // A session the manager didn't create, to show that deletion looks in its list first and refuses
  // what isn't there, null included.
  testing_support::FakeSession stranger;
  EXPECT_FALSE(world.manager.DeleteSession(&stranger));
  EXPECT_FALSE(world.manager.DeleteSession(nullptr));
  EXPECT_TRUE(world.Delete(live)) << "never initialised: only its containers go";
  // The pointer is stale by now, so the manager may only compare it with its list and must not
  // read through it.
  EXPECT_FALSE(world.manager.DeleteSession(live)) << "no longer listed";
  EXPECT_FALSE(world.manager.IsRealTimeSessionRunning());
  EXPECT_TRUE(world.Delete(saved));
}

}  // namespace
