// The application nodes, made by the plug-in doubles: calls and window messages per application,
// the KPI node last and alone, the folders emptied, the session document, and every way a node
// can be missing.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/pipeline.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionmanager.h"
#include "Nucleus/winmessages.h"
#include "correlator/callio.h"
#include "metrics/kpiio.h"
#include "platform/dynlib.h"
#include "testing/fake_session.h"
#include "testing/install_dirs.h"
#include "testing/notice_capture.h"
#include "testing/plugins/double_log.h"
#include "testing/recording_window.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RecordedMessage;
using Lines = std::vector<std::string>;

class Loader : public CSessionManager {
 public:
  Loader(CDirManager* dirs, const std::string& folder) : CSessionManager(dirs) {
    SetLibraryDirForTests(folder);
  }
};

// The session document's list of activated applications, which it owns.
class FakeDocument final : public SessionFileInterface {
 public:
  ~FakeDocument() {
    for (_SSessionApp* app : apps) delete app;
  }
  int Init() override { return 0; }
  int Save() override { return 0; }
  int Load() override { return 0; }
  int GetProbeCount() override { return 0; }
  int GetProbes(SProbe*, int) override { return 0; }
  int GetPortCount(int) override { return 0; }
  int GetPorts(int, SProbePort*, int) override { return 0; }
  int GetActivatedApps(std::list<_SSessionApp*>*& out) override {
    out = &apps;
    return 0;
  }
  int SetActivatedApps(std::list<_SSessionApp*>&) override { return 0; }
  std::list<_SSessionApp*> apps;
};

class Session final : public testing_support::FakeSession {
 public:
  ICallIO* GetCallIO() override { return callIO; }
  IKpiIO* GetKpiIO() override { return kpiIO; }
  SessionFileInterface* GetSessionFile() override { return &document; }
  ICallIO* callIO = nullptr;
  IKpiIO* kpiIO = nullptr;
  FakeDocument document;
};

_SSessionApp App(const std::string& name, const std::string& type, std::vector<std::string> instances) {
  _SSessionApp app;
  app.uniqueAppName = name;
  app.appType = type;
  app.guiModuleName = type == "APP_KPI" ? "lumenetpanel.dll" : "Ledgerview.dll";
  for (const std::string& i : instances) app.instances.emplace(i, std::make_unique<_SAppInstance>());
  return app;
}

// A session over a folder with old application files, its stores made by the doubles.
struct Fixture {
  testing_support::TempDir dir;
  testing_support::DirsAt dirs{dir.withSlash() + "bin/libdissector.so"};
  Loader doubles{&dirs, PLUGIN_DOUBLES_DIR};
  testing_support::RecordingWindow window;
  testing_support::NoticeCapture notices;
  Session session;

  Fixture() {
    plugin_doubles::Reset();
    for (const char* sub : {"CT/old", "KPI/old"}) {
      fs::create_directories(dir.path() / sub);
      std::ofstream(dir.path() / sub / "series.rcd") << "x";
      std::ofstream(dir.path() / sub / ".." / "table.rcd") << "x";
    }
    session.sessionDir = dir.withSlash();
    session.window = window.handle();
    using CallStoreFactory = ICallIO* (*)();
    using KpiStoreFactory = IKpiIO* (*)();
    session.callIO = reinterpret_cast<CallStoreFactory>(dynlib::FindExport(
        doubles.LoadJexLibrary("correlator.dll"), BuildCreateInstanceName(component_id::CALL_STORE)))();
    session.kpiIO = reinterpret_cast<KpiStoreFactory>(dynlib::FindExport(
        doubles.LoadJexLibrary("metrics.dll"), BuildCreateInstanceName(component_id::KPI_STORE)))();
    plugin_doubles::Take();
  }
  ~Fixture() {
    session.callIO->Release();
    session.kpiIO->Release();
  }
  // A controller with these applications, loading from loader (the doubles unless given).
  CJexPipeLineController* Controller(std::vector<_SSessionApp> apps, CSessionManager* loader = nullptr) {
    auto* ctl = new CJexPipeLineController(nullptr, 5, &session);
    ctl->SetLibraryLoader(loader ? loader : &doubles);
    std::list<_SSessionApp*> list;
    for (_SSessionApp& a : apps) list.push_back(&a);
    ctl->SetActivatedApps(list);
    return ctl;
  }
  // Files left below the session folder, and the folders.
  Lines Left() const {
    Lines left;
    for (const auto& e : fs::recursive_directory_iterator(dir.path()))
      left.push_back(fs::relative(e.path(), dir.path()).string() + (e.is_directory() ? "/" : ""));
    std::sort(left.begin(), left.end());
    return left;
  }
  Lines DocumentApps() const {
    Lines names;
    for (const _SSessionApp* a : session.document.apps) names.push_back(a->uniqueAppName);
    return names;
  }
};

const Lines kCallNode{"correlator CreateInstance_161475A9E7E64C11", "correlator.node Init session",
                      "correlator.node SetCallIO store", "correlator.store Reset"};
const RecordedMessage kCallReady{WM_APP_ENGINE_READY, 101, 0, true};
const RecordedMessage kKpiReady{WM_APP_ENGINE_READY, 100, 0, true};

Lines Join(std::initializer_list<Lines> parts) {
  Lines all;
  for (const Lines& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

Lines KpiNode(const std::string& app, const std::string& instances) {
  return {"metrics CreateInstance_241475B0D7F64C13", "metrics.node Init session", "metrics.store Reset",
          "metrics.node SetKpiIO store", "metrics.store LoadKpiConfigs 1 session " + app + instances};
}

TEST(AppNodes, EachApplicationGetsItsNodeStoreAndMessagesTheKpiNodeLast) {
  struct Case {
    const char* what;
    std::vector<_SSessionApp> apps;
    Lines calls;
    size_t messages;  // how many messages the window gets
    Lines document;
  };
  std::vector<Case> cases;
  cases.push_back({"a call application",
                   {App("calls", "APP_CT", {"sip", "gtp"})},
                   Join({kCallNode,
                         {"correlator.node LoadCallTraceInstance gtp", "correlator.node AddChildNode gtp",
                          "correlator.node LoadCallTraceInstance sip", "correlator.node AddChildNode sip"}}),
                   1,
                   {"calls"}});
  cases.push_back(
      {"a KPI application", {App("kpi", "APP_KPI", {"cpu"})}, KpiNode("kpi", " cpu"), 2, {"kpi"}});
  cases.push_back(
      {"both, KPI first in the list",
       {App("kpi", "APP_KPI", {"cpu"}), App("calls", "APP_CT", {"sip"}), App("other", "APP_X", {})},
       Join({kCallNode,
             {"correlator.node LoadCallTraceInstance sip", "correlator.node AddChildNode sip"},
             KpiNode("kpi", " cpu")}),
       3,
       {"calls", "other", "kpi"}});
  for (Case& c : cases) {
    SCOPED_TRACE(c.what);
    Fixture f;
    CJexPipeLineController* ctl = f.Controller(std::move(c.apps));
    EXPECT_EQ(ctl->CreateAppNodes(), 0);
    EXPECT_EQ(plugin_doubles::Take(), c.calls);
    const std::vector<RecordedMessage> messages = f.window.messages();
    ASSERT_EQ(messages.size(), c.messages);
    if (c.document.back() == "kpi") {
      // Exactly the child frame of the KPI view, then the KPI engine's readiness.
      const RecordedMessage& open = messages[messages.size() - 2];
      EXPECT_EQ(open.msg, WM_OPEN_CHILD_FRAME);
      EXPECT_TRUE(open.sent);
      EXPECT_EQ(open.wParam, 0u);
      EXPECT_STREQ(reinterpret_cast<const char*>(open.lParam), "lumenetpanel.dll");
      EXPECT_EQ(messages.back(), kKpiReady);
    }
    if (c.document.front() == "calls") {
      EXPECT_EQ(messages.front(), kCallReady);
    }
    EXPECT_EQ(f.DocumentApps(), c.document);
    Lines order;
    for (const _SSessionApp* a : ctl->GetActivatedApps()) order.push_back(a->uniqueAppName);
    EXPECT_EQ(order, c.document);
    EXPECT_TRUE(f.notices.Texts().empty());
    ctl->Release();
  }
}

TEST(AppNodes, TheApplicationFoldersAreEmptiedAndTheirSubFoldersKept) {
  Fixture f;
  CJexPipeLineController* ctl = f.Controller({App("calls", "APP_CT", {}), App("kpi", "APP_KPI", {})});
  EXPECT_EQ(ctl->CreateAppNodes(), 0);
  EXPECT_EQ(f.Left(), (Lines{"CT/", "CT/old/", "KPI/", "KPI/old/"}));
  ctl->Release();
}

TEST(AppNodes, ASecondKpiApplicationIsRefusedWithANotice) {
  Fixture f;
  CJexPipeLineController* ctl = f.Controller(
      {App("kpi", "APP_KPI", {"cpu"}), App("kpi2", "APP_KPI", {"mem"}), App("calls", "APP_CT", {})});
  EXPECT_EQ(ctl->CreateAppNodes(), 0);
  EXPECT_EQ(plugin_doubles::Take(), Join({kCallNode, KpiNode("kpi", " cpu")}));
  EXPECT_EQ(f.notices.Texts(),
            Lines{"JEX: Only one KPI application runs in a session: \"kpi2\" is not run!"});
  EXPECT_EQ(f.DocumentApps(), (Lines{"calls", "kpi"}));
  ctl->Release();
}

TEST(AppNodes, EachApplicationIsAddedToTheDocumentOnce) {
  Fixture f;
  f.session.document.apps.push_back(new _SSessionApp(App("calls", "APP_CT", {})));
  for (int run = 0; run < 2; ++run) {
    CJexPipeLineController* ctl = f.Controller({App("calls", "APP_CT", {"sip"}), App("kpi", "APP_KPI", {})});
    EXPECT_EQ(ctl->CreateAppNodes(), 0);
    ctl->Release();
  }
  EXPECT_EQ(f.DocumentApps(), (Lines{"calls", "kpi"}));
}

// Whatever is missing gives a notice naming it and -1: nothing is called through NULL, the
// document is not changed and no ticker starts (a working run's ticker marks a tick within a second).
TEST(AppNodes, AMissingPartEndsWithANoticeAndNoTicker) {
  Fixture f;
  testing_support::TempDir nothing;
  Loader noLibraries{&f.dirs, nothing.path().string()};
  Loader noExports{&f.dirs, PLUGIN_DOUBLES_EMPTY_DIR};
  struct Case {
    const char* what;
    std::function<void()> arrange;
    CSessionManager* loader;
    const char* notice;
    Lines calls;
  };
  const Case cases[] = {
      {"a call-trace instance that does not load", [] { plugin_doubles::FailInstance("broken"); }, nullptr,
       "JEX: Can't load call trace instance of \"broken\"!",
       Join({kCallNode, {"correlator.node LoadCallTraceInstance broken"}})},
      {"no library", [] {}, &noLibraries, "JEX: Can't load \"correlator.dll\"!", {}},
      {"no factory",
       [] {},
       &noExports,
       "JEX: \"correlator.dll\" has no \"CreateInstance_161475A9E7E64C11\"!",
       {}},
      {"a factory that gives no node",
       [] { plugin_doubles::FailFactory("CreateInstance_161475A9E7E64C11"); },
       nullptr,
       "JEX: \"correlator.dll\" made no node!",
       {"correlator CreateInstance_161475A9E7E64C11"}},
      {"no call store",
       [&] { f.session.callIO = nullptr; },
       nullptr,
       "JEX: The session has no call record store for \"calls\"!",
       {}},
  };
  ICallIO* store = f.session.callIO;
  std::vector<CJexPipeLineController*> failed;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    plugin_doubles::Reset();
    f.session.callIO = store;
    c.arrange();
    const size_t noticesBefore = f.notices.Texts().size();
    CJexPipeLineController* ctl =
        f.Controller({App("calls", "APP_CT", {"broken"}), App("kpi", "APP_KPI", {"cpu"})}, c.loader);
    EXPECT_EQ(ctl->CreateAppNodes(), -1);
    EXPECT_EQ(plugin_doubles::Take(), c.calls) << "the KPI application gets no node";
    const Lines notices = f.notices.Texts();
    ASSERT_EQ(notices.size(), noticesBefore + 1);
    EXPECT_EQ(notices.back(), c.notice);
    EXPECT_TRUE(f.session.document.apps.empty());
    failed.push_back(ctl);
  }
  f.session.callIO = store;
  plugin_doubles::Reset();
  CJexPipeLineController* working = f.Controller({App("calls", "APP_CT", {"sip"})});
  ASSERT_EQ(working->CreateAppNodes(), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));
  EXPECT_EQ(working->pendingTicks(), 1);
  for (CJexPipeLineController* ctl : failed) {
    EXPECT_EQ(ctl->pendingTicks(), 0);
    ctl->Release();
  }
  working->Release();
}

}  // namespace
