// The session manager without sessions: the application catalogue read from "apps.conf", the GUI
// module list, libraries loaded by name and the plug-in doubles made through them.
#include "Nucleus/sessionmanager.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/sessionapp.h"
#include "correlator/callio.h"
#include "correlator/callprocessornode.h"
#include "metrics/kpiio.h"
#include "metrics/kpiprocessornode.h"
#include "platform/dynlib.h"
#include "sieve/jexfilter.h"
#include "testing/fake_session.h"
#include "testing/gtest/xml_environment.h"
#include "testing/install_dirs.h"
#include "testing/plugins/double_log.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Lets each test have a manager of its own over a chosen folder tree. The catalogue and the loaded
// libraries are kept in the manager, so sharing CSessionManager::instance() would carry one test's
// results into the next.
class Manager : public CSessionManager {
 public:
  explicit Manager(CDirManager* dirs) : CSessionManager(dirs) {}
};

// An installation tree of its own (only conf/ is used) and a manager over it.
struct Tree {
  // Each member is built from the one before it, so the order must stay: the manager holds on to
  // the folders object, which is derived from the temporary folder. The library under bin/ is
  // never created; its path only tells where the tree is, with conf/ beside bin/.
  testing_support::TempDir dir;
  testing_support::DirsAt dirs{dir.withSlash() + "bin/libdissector.so"};
  Manager manager{&dirs};
  Tree() { fs::create_directories(dir.path() / "conf"); }
  fs::path Conf() const { return dir.path() / "conf" / "apps.conf"; }
  void WriteConf(const std::string& text) const { std::ofstream(Conf(), std::ios::binary) << text; }
};

// The catalogue as one line per application: the five names, then each instance as
// "name:enabled:description:dependency app:dependency instance".
std::string Describe(const std::list<_SSessionApp*>& apps) {
  // Empty fields keep their separators, so a missing value is visible. An application "A" with
  // nothing but one disabled instance "x" gives "A|||| { x:0::: }".
  std::string out;
  for (const _SSessionApp* a : apps) {
    out += a->uniqueAppName + "|" + a->dataModuleName + "|" + a->ioModuleName + "|" + a->guiModuleName + "|" +
           a->appType + " {";
    for (const auto& [name, i] : a->instances)
      out += " " + name + ":" + std::to_string(i->enabled) + ":" + i->description + ":" + i->dependencyApp +
             ":" + i->dependencyInstance;
    out += " }\n";
  }
  return out;
}

class SessionManager : public ::testing::Test {
 protected:
  // The doubles write to one log shared by the tests in this program, so it has to be emptied
  // before each test or the exact comparisons would see earlier lines.
  void SetUp() override { plugin_doubles::Reset(); }
};

const char kDecl[] = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";

TEST_F(SessionManager, CatalogueFilesAndWhatTheyGive) {
  struct Case {
    const char* what;
    std::string text;  // empty: no file at all
    int result;
    std::string catalogue;
  };
  // In the first case io_module_name is given but not read, which leaves the third field empty.
  // The element "inst" does not contain the whole word "instance", and the comment that does is
  // not an element, so just "one" and "two" remain.
  const Case cases[] = {
      {"instances are the children whose name contains \"instance\"",
       std::string(kDecl) +
           "<apps><app_def unique_app_name=\"A\" data_module_name=\"a.dll\" gui_module_name=\"g.dll\" "
           "app_type=\"APP_CT\" io_module_name=\"ignored\" other=\"x\">"
           "<app_instance name=\"one\" description=\"first\" default_enabled=\"true\"/>"
           "<instance name=\"two\" dependency_app=\"B\" dependency_instance=\"b1\"/>"
           "<inst name=\"not\"/><!-- instance -->"
           "</app_def></apps>",
       0, "A|a.dll||g.dll|APP_CT { one:1:first:: two:0::B:b1 }\n"},
      {"only \"true\" enables: \"True\" and \"1\" do not",
       std::string(kDecl) +
           "<apps><app_def unique_app_name=\"A\"><instance name=\"x\" default_enabled=\"True\"/>"
           "<instance name=\"y\" default_enabled=\"1\"/></app_def></apps>",
       0, "A|||| { x:0::: y:0::: }\n"},
      {"a later instance of the same name takes the earlier one's place",
       std::string(kDecl) + "<apps><app_def unique_app_name=\"A\"><instance name=\"x\" description=\"old\"/>"
                            "<instance name=\"x\" description=\"new\"/></app_def></apps>",
       0, "A|||| { x:0:new:: }\n"},
      {"applications come in document order; only direct children named exactly app_def count",
       std::string(kDecl) + "<apps><app_def unique_app_name=\"Z\"/><app_defs unique_app_name=\"no\"/>"
                            "<group><app_def unique_app_name=\"nested\"/></group><?app_def not an element?>"
                            "<app_def unique_app_name=\"B\"/></apps>",
       0, "Z|||| { }\nB|||| { }\n"},
      {"a file without app_def gives an empty catalogue", std::string(kDecl) + "<apps/>", 0, ""},
      {"a missing file", "", -1, ""},
      {"a file that is not well-formed", std::string(kDecl) + "<apps><app_def unique_app_name=\"A\">", -1,
       ""},
      {"an empty file", " ", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Tree t;
    // An empty text means that no file is written, so the case of an empty file uses a single
    // blank instead.
    if (!c.text.empty()) t.WriteConf(c.text);
    // Starts from a pointer that is neither null nor usable, so a null after a failure proves that
    // the call itself cleared it. It must not be followed before the result has been checked.
    std::list<_SSessionApp*>* apps = reinterpret_cast<std::list<_SSessionApp*>*>(1);
    ASSERT_EQ(t.manager.GetAvailableSessionApps(apps), c.result);
    if (c.result != 0) {
      EXPECT_EQ(apps, nullptr);
      continue;
    }
    ASSERT_NE(apps, nullptr);
    EXPECT_EQ(Describe(*apps), c.catalogue);
  }
}

TEST_F(SessionManager, ADocumentTypeNamingOutsideFilesFetchesNothing) {
  Tree t;
  // Fetched, the DTD would enable every instance and the entity would add an application.
  std::ofstream(t.dir.path() / "outside.dtd") << "<!ATTLIST instance default_enabled CDATA \"true\">";
  std::ofstream(t.dir.path() / "outside.xml") << "<app_def unique_app_name=\"LEAKED\"/>";
  // The document type names an outside DTD, and the text uses an outside entity. Both files really
  // exist, so a parser that follows such references would find them.
  t.WriteConf(std::string(kDecl) + "<!DOCTYPE apps SYSTEM \"" + (t.dir.path() / "outside.dtd").string() +
              "\" [<!ENTITY outside SYSTEM \"" + (t.dir.path() / "outside.xml").string() +
              "\">]>\n<apps>&outside;<app_def unique_app_name=\"A\"><instance name=\"x\"/></app_def></apps>");
  std::list<_SSessionApp*>* apps = nullptr;
  ASSERT_EQ(t.manager.GetAvailableSessionApps(apps), 0);
  // "x:0" shows that the default from the DTD was not applied, and the absent LEAKED line shows
  // that the entity brought nothing in. The catalogue is still read with result 0, so the
  // references are passed over and not treated as an error.
  EXPECT_EQ(Describe(*apps), "A|||| { x:0::: }\n");
}

TEST_F(SessionManager, TheCatalogueIsReadOnceUnlessItCameOutEmpty) {
  Tree t;
  std::list<_SSessionApp*>* apps = nullptr;
  // A folder of that name can be found but not read as a file, so the call fails. It must be
  // removed before the real file can be written there.
  fs::create_directory(t.Conf());  // a folder where the file should be
  EXPECT_EQ(t.manager.GetAvailableSessionApps(apps), -1);
  fs::remove(t.Conf());
  t.WriteConf(std::string(kDecl) + "<apps/>");
  // The earlier failure is not remembered either: the same manager reads the file as soon as there
  // is one.
  ASSERT_EQ(t.manager.GetAvailableSessionApps(apps), 0);
  EXPECT_TRUE(apps->empty());
  t.WriteConf(std::string(kDecl) + "<apps><app_def unique_app_name=\"A\"/></apps>");
  ASSERT_EQ(t.manager.GetAvailableSessionApps(apps), 0);
  EXPECT_EQ(Describe(*apps), "A|||| { }\n") << "an empty catalogue is read again";
  t.WriteConf(std::string(kDecl) + "<apps><app_def unique_app_name=\"B\"/></apps>");
  std::list<_SSessionApp*>* again = nullptr;
  ASSERT_EQ(t.manager.GetAvailableSessionApps(again), 0);
  // The same list comes back, not a new one, so a pointer taken earlier remains valid after later
  // calls. The file now names B, but the contents still say A.
  EXPECT_EQ(again, apps);
  EXPECT_EQ(Describe(*again), "A|||| { }\n") << "a filled catalogue is not";
}

TEST_F(SessionManager, TheShippedCatalogueHasTheCallAndTheKpiApplication) {
  std::list<_SSessionApp*>* apps = nullptr;
  // Uses the shared manager, since this test is about the files that belong to the program and not
  // about a tree made for the test.
  ASSERT_EQ(CSessionManager::instance()->GetAvailableSessionApps(apps), 0) << "from " << TALVEX_TREE;
  EXPECT_EQ(
      Describe(*apps),
      "APP_CT|correlator.dll||Ledgerview.dll|APP_CT { SIP:1:SIP calls over UDP over IPv4:: }\n"
      "APP_KPI|metrics.dll||lumenetpanel.dll|APP_KPI { SIP_Calls:1:SIP calls ended and answered per second "
      "and the answer ratio:: Traffic:1:packets and bytes per second in all, "
      "per IPv4 source and per source-destination pair:: }\n");
  std::list<std::string>* modules = nullptr;
  ASSERT_EQ(CSessionManager::instance()->GetChildFrmAppModuleName(modules), 0);
  // The comparison is on lists, so the order of the modules counts as well as their names.
  EXPECT_EQ(*modules, (std::list<std::string>{"capturepoints.dll", "triopane.dll", "Ledgerview.dll*0",
                                              "gaugepanel.dll*0", "lumenetpanel.dll*0"}));
}

// Copies own their instance records: under asan neither a leak nor a double free, and a copy
// outlives its original.
TEST_F(SessionManager, ApplicationsCopyTheirInstances) {
  // The instances are held by unique pointers, which cannot be copied by themselves, so copying an
  // application has to make new records.
  auto original = std::make_unique<_SSessionApp>();
  original->uniqueAppName = "APP_KPI";
  original->texts["k"] = "v";
  for (const char* name : {"a", "b"}) {
    auto instance = std::make_unique<_SAppInstance>();
    instance->name = name;
    original->instances.emplace(name, std::move(instance));
  }
  _SSessionApp copy(*original);
  _SSessionApp assigned;
  assigned = copy;
  // An assignment that first emptied its target would lose the instances here, because source and
  // target are the same object.
  assigned = assigned;
  EXPECT_NE(copy.instances["a"].get(), original->instances["a"].get());
  // The original goes before the copies are read. If a copy still shared a record with it, the
  // loop below would touch freed memory.
  original.reset();
  for (const _SSessionApp* app : {&copy, &assigned}) {
    EXPECT_EQ(app->uniqueAppName, "APP_KPI");
    EXPECT_EQ(app->texts.at("k"), "v");
    ASSERT_EQ(app->instances.size(), 2u);
    EXPECT_EQ(app->instances.at("b")->name, "b");
  }
  // Done last because it takes the contents out of the copy, which the loop above still needed.
  _SSessionApp moved(std::move(copy));
  EXPECT_EQ(moved.instances.size(), 2u);
}

// Copies a double into folder under the file name the module name maps to.
void Place(const fs::path& folder, const std::string& file, const char* double_ = "libsieve.so") {
  // The parent of the file is created and not just the folder, since names such as
  // "libsub/sieve.so" put the library one level deeper.
  fs::create_directories((folder / file).parent_path());
  fs::copy_file(fs::path(PLUGIN_DOUBLES_DIR) / double_, folder / file, fs::copy_options::overwrite_existing);
}

TEST_F(SessionManager, LibrariesLoadOncePerNameAndAFailedLoadIsTriedAgain) {
  Tree t;
  testing_support::TempDir bin;
  t.manager.SetLibraryDirForTests(bin.path().string());
  // "sieve.dll" is looked for as "libsieve.so". This first call fails on purpose, to show further
  // down that a failure does not block a later attempt with the same name.
  EXPECT_EQ(t.manager.LoadJexLibrary("sieve.dll"), nullptr) << "no file yet";
  Place(bin.path(), "libsieve.so");
  HINSTANCE first = t.manager.LoadJexLibrary("sieve.dll");
  ASSERT_NE(first, nullptr) << "a failure is not cached";
  // On POSIX systems a loaded library stays mapped after its file is deleted, so the first handle
  // remains usable while there is no file left in the folder to open.
  fs::remove(bin.path() / "libsieve.so");
  EXPECT_EQ(t.manager.LoadJexLibrary("sieve.dll"), first) << "a loaded name is not opened again";
  EXPECT_EQ(t.manager.LoadJexLibrary("Sieve.dll"), nullptr) << "names are exact: libSieve.so does not exist";
}

TEST_F(SessionManager, NamesThatAreNotPlainModuleNamesLoadNothing) {
  Tree t;
  testing_support::TempDir bin;
  t.manager.SetLibraryDirForTests(bin.path().string());
  // Each name would reach a library if it were mapped as it stands.
  struct Case {
    const char* name;
    const char* wouldLoad;  // file below the folder
  };
  const Case cases[] = {
      {"../sieve.dll", "lib../sieve.so"},
      {"sub/sieve.dll", "libsub/sieve.so"},
      {"/sub/sieve.dll", "lib/sub/sieve.so"},
      {"sub\\sieve.dll", "libsub\\sieve.so"},
      {"sieve", "libsieve"},
      {"sieve.so", "libsieve.so.so"},
      {"sieve.DLL", "libsieve.DLL"},
      {"sieve.dll*0", "libsieve.dll*0"},
      {".dll", "lib.so"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A working library is put exactly where the name would lead. Without it a null result would
    // prove nothing, as it could just mean that the file was missing.
    Place(bin.path(), c.wouldLoad);
    EXPECT_EQ(t.manager.LoadJexLibrary(c.name), nullptr);
  }
  // The length of 14 is 9 for "sieve.dll", 1 for the zero byte and 4 for ".dll". Passing it keeps
  // the zero byte in the string, so the name ends in ".dll" as a string but stops at "sieve.dll"
  // for code that reads up to the zero.
  EXPECT_EQ(t.manager.LoadJexLibrary(std::string("sieve.dll\0.dll", 14)), nullptr);
  EXPECT_EQ(t.manager.LoadJexLibrary(""), nullptr);
}

// What a factory gives, released through its own interface.
struct Made {
  const char* module;
  const char* factory;
  const char* logged;  // the first line the object's use logs
};

// Goes the whole way a plug-in is used: load the library by module name, look up the factory, make
// the object, ask for its second interface, use it and release it. The log compared at the end
// records both the calls and their order.
TEST_F(SessionManager, EachDoubleMakesItsObjectsThroughTheLoaderAndTheFactoryNames) {
  Tree t;
  t.manager.SetLibraryDirForTests(PLUGIN_DOUBLES_DIR);
  testing_support::FakeSession session;

  HINSTANCE sieve = t.manager.LoadJexLibrary("sieve.dll");
  HINSTANCE correlator = t.manager.LoadJexLibrary("correlator.dll");
  HINSTANCE metrics = t.manager.LoadJexLibrary("metrics.dll");
  ASSERT_NE(sieve, nullptr);
  ASSERT_NE(correlator, nullptr);
  ASSERT_NE(metrics, nullptr);

  using FilterFactory = IJex_Filter* (*)();
  using NodeFactory = IDataProcessorNode* (*)();
  using CallStoreFactory = ICallIO* (*)();
  using KpiStoreFactory = IKpiIO* (*)();
  // A looked-up export has no type, so the cast supplies the signature. Nothing checks it, and
  // each alias must match the factory that is really exported under that name.
  auto filters = reinterpret_cast<FilterFactory>(dynlib::FindExport(sieve, SIEVE_FILTER_FACTORY));
  auto filterNode = reinterpret_cast<NodeFactory>(dynlib::FindExport(sieve, SIEVE_NODE_FACTORY));
  // The name is built from the component id, as the log shows: the id of the call store gives
  // "CreateInstance_9F22AAF5599843F5".
  auto callStore = reinterpret_cast<CallStoreFactory>(
      dynlib::FindExport(correlator, BuildCreateInstanceName(component_id::CALL_STORE)));
  auto callNode = reinterpret_cast<NodeFactory>(
      dynlib::FindExport(correlator, BuildCreateInstanceName(component_id::CALL_NODE)));
  auto kpiStore = reinterpret_cast<KpiStoreFactory>(
      dynlib::FindExport(metrics, BuildCreateInstanceName(component_id::KPI_STORE)));
  auto kpiNode = reinterpret_cast<NodeFactory>(
      dynlib::FindExport(metrics, BuildCreateInstanceName(component_id::KPI_NODE)));
  // Finding the six exports runs no factory, so the log is still empty here. The order in which
  // they are called from now on is the order of the expected lines.
  ASSERT_TRUE(filters && filterNode && callStore && callNode && kpiStore && kpiNode);

  IJex_Filter* set = filters();
  ICallIO* calls = callStore();
  IKpiIO* kpis = kpiStore();
  ASSERT_TRUE(set && calls && kpis);
  EXPECT_EQ(set->CreateOneFilter("f"), 0);
  EXPECT_EQ(calls->Init(1, &session), 0);
  _SSessionApp app;
  app.uniqueAppName = "APP_KPI";
  app.instances.emplace("cpu", std::make_unique<_SAppInstance>());
  EXPECT_EQ(kpis->LoadKpiConfigs(1, &session, &app), 0);

  // The nodes give their second interfaces under their own ids only.
  IDataProcessorNode* node = callNode();
  ASSERT_NE(node, nullptr);
  void* out = nullptr;
  uint8_t flag = 0;
  // The call node refuses the KPI node's id. Neither this query nor the successful ones appear in
  // the expected log.
  EXPECT_EQ(node->QueryInterface(component_id::KPI_NODE, &out, &flag), -1);
  ASSERT_EQ(node->QueryInterface(component_id::CALL_NODE, &out, &flag), 0);
  // The pointer comes back as void, so it has to be cast to the very interface that the id stands
  // for. A cast straight from the node pointer would not do, as another base of the object may lie
  // at another address.
  auto* configure = static_cast<ICallProcessorNode*>(out);
  EXPECT_EQ(configure->SetCallIO(calls), 0);
  EXPECT_NE(configure->LoadCallTraceInstance("sip"), nullptr);
  IDataProcessorNode* last = kpiNode();
  ASSERT_NE(last, nullptr);
  ASSERT_EQ(last->QueryInterface(component_id::KPI_NODE, &out, &flag), 0);
  EXPECT_EQ(static_cast<IKpiProcessorNode*>(out)->SetKpiIO(kpis), 0);
  IDataProcessorNode* filter = filterNode();
  ASSERT_NE(filter, nullptr);

  // The nodes go first, because they were given the stores through SetCallIO and SetKpiIO. The
  // stores are released after the nodes that refer to them.
  node->Release();
  last->Release();
  filter->Release();
  set->Release();
  calls->Release();
  kpis->Release();
  const std::vector<std::string> expected = {
      "sieve CreateJexFilter",
      "correlator CreateInstance_9F22AAF5599843F5",
      "metrics CreateInstance_7A22ABD5499543F5",
      "sieve.filter CreateOneFilter f",
      "correlator.store Init version=1 session",
      "metrics.store LoadKpiConfigs 1 session APP_KPI cpu",
      "correlator CreateInstance_161475A9E7E64C11",
      "correlator.node SetCallIO store",
      "correlator.node LoadCallTraceInstance sip",
      "metrics CreateInstance_241475B0D7F64C13",
      "metrics.node SetKpiIO store",
      "sieve CreateInstance",
      "correlator.node Release",
      "metrics.node Release",
      "sieve.node Release",
      "sieve.filter Release",
      "correlator.store Release",
      "metrics.store Release",
  };
  // Compares the complete log, so an additional call or a changed order fails just as a missing
  // one does.
  EXPECT_EQ(plugin_doubles::Take(), expected);
}

TEST_F(SessionManager, DoublesFailOnRequest) {
  Tree t;
  t.manager.SetLibraryDirForTests(PLUGIN_DOUBLES_DIR);
  HINSTANCE correlator = t.manager.LoadJexLibrary("correlator.dll");
  ASSERT_NE(correlator, nullptr);
  using NodeFactory = IDataProcessorNode* (*)();
  auto callNode = reinterpret_cast<NodeFactory>(
      dynlib::FindExport(correlator, BuildCreateInstanceName(component_id::CALL_NODE)));
  ASSERT_NE(callNode, nullptr);

  // Makes only the instance named "broken" fail; "sip" still loads on the same node below.
  plugin_doubles::FailInstance("broken");
  IDataProcessorNode* node = callNode();
  void* out = nullptr;
  uint8_t flag = 0;
  ASSERT_EQ(node->QueryInterface(component_id::CALL_NODE, &out, &flag), 0);
  auto* configure = static_cast<ICallProcessorNode*>(out);
  EXPECT_EQ(configure->LoadCallTraceInstance("broken"), nullptr);
  ICCE* engine = configure->LoadCallTraceInstance("sip");
  ASSERT_NE(engine, nullptr);
  EXPECT_EQ(configure->LoadCallTraceInstance("sip"), nullptr) << "a name loads once";
  EXPECT_EQ(configure->AddChildNode(engine), 0);
  // The same engine is accepted as a child once, and the second attempt is refused with -1.
  EXPECT_EQ(configure->AddChildNode(engine), -1);
  node->Release();

  // The factory was looked up before this request and its address is still good. So the null comes
  // from running the factory, unlike the lookups below, which find no export at all.
  plugin_doubles::FailFactory(BuildCreateInstanceName(component_id::CALL_NODE));
  EXPECT_EQ(callNode(), nullptr);

  // A folder whose libraries carry none of the exports.
  Tree empty;
  // A manager keeps the libraries it has loaded by name, and the first one already holds
  // "correlator.dll". A second tree is needed so that the name is looked up in the other folder.
  empty.manager.SetLibraryDirForTests(PLUGIN_DOUBLES_EMPTY_DIR);
  for (const char* module : {"sieve.dll", "correlator.dll", "metrics.dll"}) {
    SCOPED_TRACE(module);
    HINSTANCE library = empty.manager.LoadJexLibrary(module);
    // The libraries do load; what they lack shows only when an export is looked up. A handle that
    // is not null therefore does not mean that a module can make objects.
    ASSERT_NE(library, nullptr);
    for (uint64_t id :
         {component_id::CALL_STORE, component_id::CALL_NODE, component_id::KPI_STORE, component_id::KPI_NODE})
      EXPECT_EQ(dynlib::FindExport(library, BuildCreateInstanceName(id)), nullptr);
    EXPECT_EQ(dynlib::FindExport(library, SIEVE_FILTER_FACTORY), nullptr);
    EXPECT_EQ(dynlib::FindExport(library, SIEVE_NODE_FACTORY), nullptr);
  }
}

// A message through the call node and the KPI node: each logs it, the call node puts its store in
// the fourth word, and the last node ends it.
TEST_F(SessionManager, NodeDoublesLogWhatPassesAndEndItByTheReleaseRule) {
  Tree t;
  t.manager.SetLibraryDirForTests(PLUGIN_DOUBLES_DIR);
  using NodeFactory = IDataProcessorNode* (*)();
  // Asking for a module again returns the handle already loaded, so this can be called per node. A
  // missing export gives null, which the caller checks for both nodes at once.
  auto make = [&](const char* module, uint64_t id) {
    HINSTANCE library = t.manager.LoadJexLibrary(module);
    auto factory = reinterpret_cast<NodeFactory>(dynlib::FindExport(library, BuildCreateInstanceName(id)));
    return factory ? factory() : nullptr;
  };
  IDataProcessorNode* calls = make("correlator.dll", component_id::CALL_NODE);
  IDataProcessorNode* kpis = make("metrics.dll", component_id::KPI_NODE);
  ASSERT_TRUE(calls && kpis);
  void* out = nullptr;
  uint8_t flag = 0;
  ASSERT_EQ(calls->QueryInterface(component_id::CALL_NODE, &out, &flag), 0);
  using CallStoreFactory = ICallIO* (*)();
  auto makeStore = reinterpret_cast<CallStoreFactory>(dynlib::FindExport(
      t.manager.LoadJexLibrary("correlator.dll"), BuildCreateInstanceName(component_id::CALL_STORE)));
  ASSERT_NE(makeStore, nullptr);
  ICallIO* store = makeStore();
  static_cast<ICallProcessorNode*>(out)->SetCallIO(store);
  // The chain is linked in both directions before either node is started, so a message can pass
  // from the first node to the last.
  calls->SetNext(kpis);
  kpis->SetPrev(calls);
  calls->Start();
  kpis->Start();

  // Two messages are needed: the inner one holds the frame, and the wrapper holds the pipeline
  // record that points to it. Each buffer is allocated at the size of the structure that is laid
  // over it.
  CJEXMessage* inner = CMsgMgr::instance()->AllocMsg(sizeof(_SFrame));
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  auto* frame = reinterpret_cast<_SFrame*>(inner->DataPtr());
  *frame = _SFrame{};
  frame->frameNo = 42;
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_INJECTED, inner, nullptr, 0};
  // Each message gets one more reference for the test itself. The end of the chain gives up one
  // reference of each, so a count of 1 afterwards shows that neither was released twice or
  // forgotten, and both can still be looked at.
  inner->addRef();
  wrapper->addRef();
  // Throws away what was logged while the nodes and the store were made and linked, so the
  // comparison below begins with the message.
  plugin_doubles::Take();
  EXPECT_EQ(calls->ProcessMessage(wrapper), 0);
  const _STimeVal now{1700000000, 250000};
  // The tick is given to the call node alone, and the log has no such line from the KPI node, so
  // ticks are not handed down the chain as messages are. The 250000 microseconds show up as the
  // fraction ".250000".
  calls->OnTimeTick(&now);
  EXPECT_EQ(inner->refCount(), 1);
  EXPECT_EQ(wrapper->refCount(), 1);
  // The call node logs "fourth=no" because it writes its line before it stores its pointer in that
  // word, which started as 0; the KPI node then sees it and logs "fourth=yes". "decoded=no"
  // follows from the null third word.
  EXPECT_EQ(plugin_doubles::Take(),
            (std::vector<std::string>{"correlator.node ProcessMessage kind=2 frame=42 decoded=no fourth=no",
                                      "metrics.node ProcessMessage kind=2 frame=42 decoded=no fourth=yes",
                                      "correlator.node OnTimeTick 1700000000.250000"}));
  // Gives back the test's own references. The store is released last of all, after the call node
  // that was given it.
  inner->release();
  wrapper->release();
  calls->Release();
  kpis->Release();
  store->Release();
}

}  // namespace
