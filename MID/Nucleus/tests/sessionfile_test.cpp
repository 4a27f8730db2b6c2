/*
 * Checks that a session document carries probes, applications, filters, view columns, result files
 * and colour rules through a save and a load. The fixture builds a live session full of awkward
 * texts; Save writes it as XML, and the text is compared with a golden file or loaded by a second
 * CSessionFile over the same folder. That second session has neither probe manager nor pipeline,
 * so the probes and applications it reports came from the document. Other tests feed hand-written
 * documents to the reader, make Save fail, or save an empty session. The probe manager is one
 * shared instance, so the fixture clears it after each test.
 */
#include "Nucleus/sessionfile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <list>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>
#include <xercesc/dom/DOMNodeList.hpp>

#include "../../recordstore/tests/file_size_limit.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/probemanager.h"
#include "Nucleus/sessionresfiles.h"
#include "dissector/xml.h"
#include "presenter/decviewbuilder.h"
#include "scripted_capture.h"
#include "sieve/jexfilter.h"
#include "testing/fake_session.h"
#include "testing/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary so that comparisons see the exact bytes. A file that cannot be opened gives an
// empty string, the same as an empty file.
std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Replaces whatever the file held. The temporary stream is closed at the end of the statement, so
// the text can be read back by the very next one.
void WriteAll(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A filter set that writes two fixed filter elements and keeps the names of those it loads.
class FilterSet final : public IJex_Filter {
 public:
  int GetId(uint64_t*, uint32_t*) override { return 0; }
  int QueryInterface(uint64_t, void** out, uint8_t*) override {
    *out = nullptr;
    return -1;
  }
  void Release() override {}
  int CreateOneFilter(const char*) override { return 0; }
  int EnableFilter(const char*, bool) override { return 0; }
  bool GetFilterEnableStatus(const char*) override { return false; }
  int DelOneFilter(const char*) override { return 0; }
  CMidFltElement* CreateOneFilterElement(const char*) override { return nullptr; }
  int DelOneFilterElement(const char*, CMidFltElement*) override { return 0; }
  bool ProcessFrame(CJEXMessage*) override { return false; }
  int GetFilterNameList(std::list<std::string>*) override { return 0; }
  int GetFilterElemList(std::string&, std::list<CMidFltElement*>*&) override { return -1; }
  int UpdateFilterName(std::string&, std::string&) override { return 0; }
  // The map is walked in key order, so the elements come out sorted by name and not in the order
  // of insertion: "<off>" is written before "a & b" because '<' sorts before 'a'. The golden
  // comparison depends on this fixed order.
  int SaveFilterToXml(xercesc::DOMDocument* doc, xercesc::DOMElement* parent) override {
    for (const auto& [name, enabled] : filters) {
      xercesc::DOMElement* e = doc->createElement(dissector_xml::FromUtf8("jex_filter").get());
      e->setAttribute(dissector_xml::FromUtf8("jex_filter_name").get(),
                      dissector_xml::FromUtf8(name.c_str()).get());
      e->setAttribute(dissector_xml::FromUtf8("jex_filter_enabled").get(),
                      dissector_xml::FromUtf8(enabled.c_str()).get());
      parent->appendChild(e);
    }
    return 0;
  }
  // Adds to the map without clearing it; of two elements with one name the later value stays.
  int LoadFilterFromXml(xercesc::DOMNodeList* nodes) override {
    for (XMLSize_t i = 0; i < nodes->getLength(); ++i) {
      // An indented document has white-space text nodes between its elements. They must be skipped
      // before the cast below, which is only valid for element nodes.
      if (nodes->item(i)->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) continue;
      auto* e = static_cast<xercesc::DOMElement*>(nodes->item(i));
      filters[dissector_xml::ToUtf8(e->getAttribute(dissector_xml::FromUtf8("jex_filter_name").get()))] =
          dissector_xml::ToUtf8(e->getAttribute(dissector_xml::FromUtf8("jex_filter_enabled").get()));
    }
    return 0;
  }
  void SetSessionInterface(SessionInterface*) override {}
  std::map<std::string, std::string> filters;
};

// A session with a real main view builder, result files and (run modes 0 and 1) a pipeline.
class Session final : public testing_support::FakeSession {
 public:
  // Two sessions over the same folder share the path "s.jex", which is how a second one loads what
  // the first has saved. The filter set is a member of the session and is not released through the
  // pointer.
  explicit Session(const testing_support::TempDir& dir) {
    sessionDir = dir.withSlash();
    sessionFileName = (dir.path() / "s.jex").string();
    filterSet = &filters;
    builder = CDecViewBuilder::CreateInstance(this, nullptr, 64, 4096, 4096);
  }
  // The body runs before the members are destroyed, so the builder and the pipeline go while the
  // filters and the result files still exist. A test that deletes the builder itself must set the
  // pointer to null, or it would be deleted twice.
  ~Session() override {
    if (builder) builder->DeleteInstance();
    if (pipeline) pipeline->Release();
  }
  CDecViewBuilder* GetDecViewBuilder() override { return builder; }
  IJexPipeLineController* GetPipeLineController() override { return pipeline; }
  int CreateResFile(std::string& name, const std::string& ext, int type) override {
    return results.CreateResFile(name, ext, type);
  }
  int CloseResFile(const std::string& name) override { return results.CloseResFile(name); }
  void GetResFileList(std::list<std::string>& out) override { results.GetResFileList(out); }
  int GetResFileGuiType(std::string name) override { return results.GetResFileGuiType(name); }

  FilterSet filters;
  CDecViewBuilder* builder = nullptr;
  CJexPipeLineController* pipeline = nullptr;
  // Declared last and so destroyed first, while the session it was given still has its other
  // members.
  CSessionResFiles results{this};
};

// Derives the module names from the application name: "CT" gives "CT_dp.dll", "CT_gui.dll",
// "CT_io.dll" and the type "APP_CT". Each instance is stored under its own name, and the record is
// owned by the returned application.
_SSessionApp App(const std::string& name, std::vector<std::pair<std::string, std::string>> instances) {
  _SSessionApp app;
  app.uniqueAppName = name;
  app.dataModuleName = name + "_dp.dll";
  app.guiModuleName = name + "_gui.dll";
  app.ioModuleName = name + "_io.dll";
  app.appType = "APP_" + name;
  for (auto& [n, d] : instances) {
    auto instance = std::make_unique<_SAppInstance>();
    instance->name = n;
    instance->description = d;
    app.instances.emplace(n, std::move(instance));
  }
  return app;
}

// The buffer is zeroed and its last byte is withheld from the call, so the result is terminated
// even when the host name is cut.
std::string HostName() {
  char host[256] = {};
  gethostname(host, sizeof host - 1);
  return host;
}

// The fixed state of a live session: one probe with two scripted adapters, two applications, two
// filters, changed overview columns, two result files and three colour rules.
class DocumentTest : public ::testing::Test {
 protected:
  // The adapters are added before the probe manager is set up, and the descriptions hold the
  // characters XML has to escape: ampersand, angle brackets and both kinds of quote.
  void SetUp() override {
    auto& eth = driver.Add("eth0");
    eth.description = "Fast & \"wired\" <card>";
    eth.address = 0x0100000A;
    auto& wlan = driver.Add("wlan0");
    wlan.description = "wireless 'air'";
    session.runMode = RUN_MODE_REALTIME;
    ASSERT_NE(session.builder, nullptr);
    ASSERT_EQ(probes->Setup(&session), 0);
    probes->SelectPorts(0, 1, 1);

    session.pipeline = new CJexPipeLineController(nullptr, 4, &session);
    _SSessionApp ct = App("CT", {{"sip", "SIP calls & <more>"}, {"gtp", "GTP tunnels"}});
    _SSessionApp kpi = App("KPI", {{"rate", "\"rate\""}});
    std::list<_SSessionApp*> apps{&ct, &kpi};
    session.pipeline->SetActivatedApps(apps);

    session.filters.filters = {{"a & b", "1"}, {"<off>", "0"}};

    std::vector<_SMoColumn*>* mo = nullptr;
    std::vector<_SMtColumn*>* mt = nullptr;
    // The pointers lead to the builder's own columns, so the two changes that follow end up in the
    // saved document. They need a builder that starts with at least three overview columns.
    session.builder->GetMtMoColumnInfoRef(mo, mt);
    (*mo)[1]->stackId = 2;  // a time format
    (*mo)[2]->enabled = 0;
    _SMoColumn ie{MO_COLUMN_IE_VALUE, "IE \"x\" & y", 1, 3, 77, 1};
    session.builder->AddMoColumn(ie);

    // CreateResFile fills in the name. "rcd" gets type 1 and "idx" type 5. The empty files are
    // then written because the loader takes back only result files that exist on disk.
    for (const char* ext : {"rcd", "idx"}) {
      std::string name;
      ASSERT_EQ(session.results.CreateResFile(name, ext, ext[0] == 'r' ? 1 : 5), 0);
      WriteAll(name, "");
    }

    // The three rules differ so that mixed-up fields would show. Rule 1 has link 11, ieId 9,
    // highlighted 1 and not bold; rule 2 has link 12, no ieId, highlighted 0 and bold; rule 3 has
    // link 13 and is otherwise set like rule 1.
    for (uint32_t type : {1u, 2u, 3u}) {
      CMOColorCfg* rule = session.builder->CreateMOColorCfg();
      rule->sourceType = type;
      rule->logicalLinkId = 10 + type;
      rule->stackId = type;
      rule->protocolName = "IP<" + std::to_string(type) + ">";
      rule->protocolId = 4;
      rule->ieId = type == 2 ? MO_NO_ID : 9;
      std::snprintf(rule->targetValue, sizeof rule->targetValue, "v&%u\"", type);
      rule->highlighted = type & 1;
      rule->bold = type == 2;
      rule->textColour = 0xFF0000FF;
      rule->backgroundColour = 0x00FFDCDC;
    }
  }
  // Runs before the fixture's members are destroyed, so the shared probe manager lets go of this
  // test's adapters and session while they still exist.
  void TearDown() override { probes->Clear(); }

  fs::path Golden() const { return fs::path(TALVEX_TEST_DATA) / "session_golden.jex"; }

  // The order of the members matters: the session reads the folder in its constructor, so the
  // folder comes first. Destruction runs the other way, and the session is gone before its folder
  // is.
  testing_support::TempDir dir;
  capture_test::ScriptedDriver driver;
  Session session{dir};
  CProbeManager* probes = CProbeManager::instance();
};

// Works in two steps. The first Save is compared with the golden text, which pins the format; then
// a load and a second Save must reproduce the same bytes, which shows that the reader loses
// nothing the writer records.
TEST_F(DocumentTest, GoldenDocumentIsValidXmlAndSurvivesReopenAndSave) {
  CSessionFile document(&session, probes);
  ASSERT_EQ(document.Save(), 0);
  std::string written = ReadAll(session.sessionFileName);
  std::string expected = ReadAll(Golden());
  // The names the document holds that depend on the machine and the test folder.
  auto replace = [](std::string& text, const std::string& from, const std::string& to) {
    // The search goes on behind the inserted text, so a replacement that itself contained the
    // placeholder would not be replaced again without end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  };
  replace(expected, "@HOST@", HostName());
  replace(expected, "@DIR@", dir.path().string());
  EXPECT_EQ(written, expected);
  // This needs xmllint on the search path: when the shell cannot find it, the status is not 0 and
  // the check fails too.
  EXPECT_EQ(std::system(("xmllint --noout " + session.sessionFileName).c_str()), 0);

  // A saved session opened again (a second session over the same folder) and saved unchanged.
  Session reopened{dir};
  reopened.runMode = RUN_MODE_OPEN;
  {
    std::vector<_SMoColumn*>* mo = nullptr;
    std::vector<_SMtColumn*>* mt = nullptr;
    reopened.builder->GetMtMoColumnInfoRef(mo, mt);
    // The second builder already has default columns. Since they are there before Load, the
    // equality at the end also shows that the loaded columns replace them and are not appended.
    ASSERT_FALSE(mo->empty());
  }
  CSessionFile loaded(&reopened, nullptr);
  ASSERT_EQ(loaded.Load(), 0);
  EXPECT_EQ(loaded.GetProbeCount(), 1);
  EXPECT_EQ(loaded.GetPortCount(0), 2);
  fs::path saved = dir.path() / "first.jex";
  // The first document is moved aside so that the second Save has to create "s.jex" afresh and
  // both texts are at hand for the comparison.
  fs::rename(session.sessionFileName, saved);
  ASSERT_EQ(loaded.Save(), 0);
  EXPECT_EQ(ReadAll(reopened.sessionFileName), ReadAll(saved));
}

// Asks for fewer entries than the caller's array holds and checks that the next entry keeps the
// marker it was given. The document has two ports, so a copy that ignored the capacity of 1 would
// overwrite the marker 99.
TEST_F(DocumentTest, CapacitiesBoundTheCopies) {
  CSessionFile document(&session, probes);
  ASSERT_EQ(document.Save(), 0);
  Session reopened{dir};
  CSessionFile loaded(&reopened, nullptr);
  ASSERT_EQ(loaded.Load(), 0);
  SProbePort ports[3];
  ports[1].type = 99;
  EXPECT_EQ(loaded.GetPorts(0, ports, 1), 1);
  // The unary plus turns the field into a plain integer value, so gtest prints a number on failure
  // even where the field is of a character type.
  EXPECT_EQ(+ports[1].type, 99);  // nothing past the capacity
  EXPECT_STREQ(ports[0].name, "eth0");
  // The document holds one probe, so index 1 is out of range. GetPorts answers -1 for that,
  // whereas GetPortCount answers 0, here for a negative index.
  EXPECT_EQ(loaded.GetPorts(1, ports, 3), -1);
  EXPECT_EQ(loaded.GetPortCount(-1), 0);
  SProbe probe[2];
  probe[1].type = 42;
  EXPECT_EQ(loaded.GetProbes(probe, 1), 1);
  EXPECT_EQ(+probe[1].type, 42);
  EXPECT_EQ(+probe[0].type, PROBE_TYPE_PC);
  EXPECT_EQ(+probe[0].id, 0);
  std::list<_SSessionApp*>* apps = nullptr;
  loaded.GetActivatedApps(apps);
  ASSERT_EQ(apps->size(), 2u);
  EXPECT_EQ(apps->front()->instances.size(), 2u);
  EXPECT_EQ(apps->front()->instances.at("sip")->description, "SIP calls & <more>");
  // The second session's filter map started out empty, so equality means that both entries came
  // through the document with their special characters intact.
  EXPECT_EQ(reopened.filters.filters, session.filters.filters);
}

// A Save that cannot be written leaves the old document as it was.
TEST_F(DocumentTest, FailedSaveKeepsTheOldDocument) {
  CSessionFile document(&session, probes);
  WriteAll(session.sessionFileName, "old document");
  {
    // The document is far longer than the limit; even an empty session's text is longer than 64
    // characters. The write therefore breaks off part way, after the output has been started, and
    // the block ends the limit before the later writes.
    FileSizeLimit limit(64);
    EXPECT_EQ(document.Save(), -1);
  }
  EXPECT_EQ(ReadAll(session.sessionFileName), "old document");
  // The three entries are the document and the two result files made in SetUp. A temporary file
  // left behind would make it four.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()),
            3);  // no temporary left

  // Here the file cannot even be created, because "plain" is a regular file used as a folder. This
  // comes after the count above, which the extra file would upset.
  WriteAll(dir.path() / "plain", "x");
  session.sessionFileName = (dir.path() / "plain" / "s.jex").string();
  EXPECT_EQ(document.Save(), -1);
}

// Returns copies, so a list taken before Load can still be compared after Load has replaced the
// builder's columns.
std::vector<_SMoColumn> Columns(Session& session) {
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  session.builder->GetMtMoColumnInfoRef(mo, mt);
  std::vector<_SMoColumn> out;
  for (const _SMoColumn* c : *mo) out.push_back(*c);
  return out;
}

// Unlike Columns this gives the builder's own list, so the reference is good only while the
// session's builder lives.
std::vector<CMOColorCfg*>& ColourRules(Session& session) {
  std::vector<CMOColorCfg*>* rules = nullptr;
  session.builder->GetMOColorCfgList(rules);
  return *rules;
}

// Documents as the reader must take them, loaded into a saved session whose view builder has
// its default columns and one colour rule, and whose folder holds "kept.rcd".
TEST(SessionFileLoadTest, EdgeCases) {
  // Both strings are 300 bytes long, but the second has only 150 characters. A limit with an odd
  // number of bytes therefore falls inside one of them, which a cut by bytes alone would split.
  const std::string n300(300, 'n'), e150 = [] {
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\xC3\xA9";  // 150 two-byte characters
    return text;
  }();
  struct Case {
    const char* what;
    std::string xml;  // "@DIR@" stands for the session folder
    int result;
    std::function<void(Session&, CSessionFile&, const std::vector<_SMoColumn>& defaults)> check;
  };
  const Case cases[] = {
      {"seven empty sections: nothing read, the columns replaced by none",
       "<jex_session><probe_cfg/><activated_app_cfg/><jex_filter_cfg/><jex_mo_column_cfg/><jex_mt_column_cfg/"
       ">"
       "<jex_res_file_cookie/><jex_mo_color_theme_cfg/></jex_session>",
       0,
       [](Session& s, CSessionFile& f, const auto&) {
         EXPECT_EQ(f.GetProbeCount(), 0);
         std::list<_SSessionApp*>* apps = nullptr;
         f.GetActivatedApps(apps);
         EXPECT_TRUE(apps->empty());
         EXPECT_TRUE(Columns(s).empty());
         // An empty colour section leaves the existing rule in place, while an empty column
         // section has just removed the columns: colour rules are added to, columns are replaced.
         EXPECT_EQ(ColourRules(s).size(), 1u);
         std::list<std::string> files;
         s.results.GetResFileList(files);
         EXPECT_TRUE(files.empty());
         EXPECT_TRUE(s.filters.filters.empty());
       }},
      {"an unknown root name still loads",
       "<some_other_root><probe_cfg><probe name=\"p\" description=\"d\"><port "
       "name=\"eth0\"/></probe></probe_cfg>"
       "<jex_filter_cfg><jex_filter jex_filter_name=\"f\" jex_filter_enabled=\"1\"/></jex_filter_cfg>"
       "</some_other_root>",
       0,
       [](Session& s, CSessionFile& f, const auto&) {
         SProbe probe;
         ASSERT_EQ(f.GetProbes(&probe, 1), 1);
         EXPECT_STREQ(probe.name, "p");
         EXPECT_STREQ(probe.description, "d");
         EXPECT_EQ(f.GetPortCount(0), 1);
         EXPECT_EQ(s.filters.filters, (std::map<std::string, std::string>{{"f", "1"}}));
       }},
      {"only the result files: those that exist come back, columns and colours stay",
       "<jex_session><jex_res_file_cookie>"
       "<jex_res_file jex_res_file_name=\"@DIR@/kept.rcd\" jex_res_file_gui_type=\"4\"/>"
       "<jex_res_file jex_res_file_name=\"@DIR@/gone.rcd\" jex_res_file_gui_type=\"2\"/>"
       "</jex_res_file_cookie></jex_session>",
       0,
       [](Session& s, CSessionFile& f, const auto& defaults) {
         std::list<std::string> files;
         s.results.GetResFileList(files);
         // Two files are listed but only "kept.rcd" was created by the loop below, so "gone.rcd"
         // is dropped and Load still succeeds.
         ASSERT_EQ(files.size(), 1u);
         EXPECT_EQ(fs::path(files.front()).filename(), "kept.rcd");
         EXPECT_EQ(s.results.GetResFileGuiType(files.front()), 4);
         const std::vector<_SMoColumn> columns = Columns(s);
         ASSERT_EQ(columns.size(), defaults.size());
         for (size_t i = 0; i < columns.size(); ++i) EXPECT_STREQ(columns[i].name, defaults[i].name);
         ASSERT_EQ(ColourRules(s).size(), 1u);
         EXPECT_EQ(ColourRules(s)[0]->textColour, 0x123456u);
         EXPECT_EQ(f.GetProbeCount(), 0);
       }},
      {"app_instance_no 0 with children reads none; of two equal names the first stays",
       "<jex_session><activated_app_cfg>"
       "<jex_application unique_app_name=\"A\" app_instance_no=\"0\"><app_instance app_instance_name=\"x\"/>"
       "</jex_application>"
       "<jex_application unique_app_name=\"B\" app_instance_no=\"2\">"
       "<app_instance app_instance_name=\"y\" app_instance_description=\"first\"/>"
       "<app_instance app_instance_name=\"y\" app_instance_description=\"second\"/></jex_application>"
       "</activated_app_cfg></jex_session>",
       0,
       [](Session&, CSessionFile& f, const auto&) {
         std::list<_SSessionApp*>* apps = nullptr;
         f.GetActivatedApps(apps);
         ASSERT_EQ(apps->size(), 2u);
         EXPECT_EQ(apps->front()->uniqueAppName, "A");
         // The declared count decides how much is read: application A has one child but says 0, so
         // its map stays empty.
         EXPECT_TRUE(apps->front()->instances.empty());
         ASSERT_EQ(apps->back()->instances.size(), 1u);
         EXPECT_EQ(apps->back()->instances.at("y")->description, "first");
       }},
      {"missing attributes read as 0 or empty, numbers that are not as 0, ids keep their low byte",
       "<jex_session><probe_cfg><probe><port/>"
       "<port id=\"300\" internal_id=\"-1\" is_selected=\"7\" port_type=\"abc\" ip_addr=\"4294967295\"/>"
       "</probe></probe_cfg>"
       "<activated_app_cfg><jex_application/></activated_app_cfg>"
       "<jex_mo_column_cfg><jex_mo_column/></jex_mo_column_cfg>"
       "<jex_res_file_cookie><jex_res_file jex_res_file_name=\"@DIR@/kept.rcd\"/></jex_res_file_cookie>"
       "<jex_mo_color_theme_cfg><jex_mo_color_theme_item/></jex_mo_color_theme_cfg></jex_session>",
       0,
       [](Session& s, CSessionFile& f, const auto&) {
         SProbe probe;
         ASSERT_EQ(f.GetProbes(&probe, 1), 1);
         EXPECT_EQ(+probe.type, 0);
         EXPECT_EQ(+probe.id, 0);
         EXPECT_EQ(+probe.address, 0u);
         EXPECT_STREQ(probe.name, "");
         SProbePort ports[2];
         ASSERT_EQ(f.GetPorts(0, ports, 2), 2);
         EXPECT_STREQ(ports[0].name, "");
         EXPECT_STREQ(ports[0].stackName, "");
         EXPECT_EQ(+ports[0].address, 0u);
         EXPECT_EQ(+ports[0].selected, 0);
         // The low byte of 300 is 44, since 300 - 256 = 44, and that of -1 is 255. A selection of
         // 7 becomes 1, and the port type "abc" becomes 0.
         EXPECT_EQ(+ports[1].id, 44);
         EXPECT_EQ(+ports[1].internalId, 255);
         EXPECT_EQ(+ports[1].selected, 1);
         EXPECT_EQ(+ports[1].type, 0);
         // 4294967295 is beyond a signed 32-bit number, so the address has to be read through an
         // unsigned or wider type to come out whole.
         EXPECT_EQ(+ports[1].address, 0xFFFFFFFFu);
         std::list<_SSessionApp*>* apps = nullptr;
         f.GetActivatedApps(apps);
         ASSERT_EQ(apps->size(), 1u);
         EXPECT_EQ(apps->front()->uniqueAppName, "");
         EXPECT_EQ(apps->front()->dataModuleName, "");
         const std::vector<_SMoColumn> columns = Columns(s);
         ASSERT_EQ(columns.size(), 1u);
         EXPECT_STREQ(columns[0].name, "");
         EXPECT_EQ(+columns[0].type, 0u);
         EXPECT_EQ(+columns[0].enabled, 0);
         std::list<std::string> files;
         s.results.GetResFileList(files);
         ASSERT_EQ(files.size(), 1u);
         EXPECT_EQ(s.results.GetResFileGuiType(files.front()), 1) << "a missing gui type is 1";
         // One rule was made by the loop before Load and one came from the document, so the loaded
         // rule is at index 1.
         ASSERT_EQ(ColourRules(s).size(), 2u);
         const CMOColorCfg& rule = *ColourRules(s)[1];
         EXPECT_EQ(rule.sourceType, 0u);
         EXPECT_EQ(rule.textColour, 0u);
         EXPECT_STREQ(rule.targetValue, "");
       }},
      {"300-character names cut to 255 and 63, never inside a character",
       "<jex_session><probe_cfg><probe name=\"" + n300 + "\" description=\"" + e150 + "\"><port name=\"" +
           n300 + "\" description=\"" + n300 + "\" stack_name=\"" + n300 +
           "\"/></probe></probe_cfg>"
           "<jex_mo_column_cfg><jex_mo_column jex_mo_column_name=\"" +
           n300 +
           "\"/>"
           "<jex_mo_column jex_mo_column_name=\"" +
           e150 +
           "\"/></jex_mo_column_cfg>"
           "<jex_mo_color_theme_cfg><jex_mo_color_theme_item jex_mo_color_src_type=\"2\" "
           "jex_mo_color_target_value=\"" +
           n300 + "\"/></jex_mo_color_theme_cfg></jex_session>",
       0,
       [&](Session& s, CSessionFile& f, const auto&) {
         SProbe probe;
         ASSERT_EQ(f.GetProbes(&probe, 1), 1);
         EXPECT_EQ(probe.name, n300.substr(0, 255));
         // At most 255 bytes fit, and 127 two-byte characters take 254 of them; the 128th would
         // need 256, so it is left out whole.
         EXPECT_EQ(probe.description, e150.substr(0, 254)) << "a two-byte character is not split";
         SProbePort port;
         ASSERT_EQ(f.GetPorts(0, &port, 1), 1);
         EXPECT_EQ(port.name, n300.substr(0, 255));
         EXPECT_EQ(port.description, n300.substr(0, 255));
         EXPECT_EQ(port.stackName, n300.substr(0, 255));
         const std::vector<_SMoColumn> columns = Columns(s);
         ASSERT_EQ(columns.size(), 2u);
         EXPECT_EQ(columns[0].name, n300.substr(0, 63));
         // The same rule with 63 bytes: 31 characters make 62 bytes.
         EXPECT_EQ(columns[1].name, e150.substr(0, 62));
         ASSERT_EQ(ColourRules(s).size(), 2u);
         EXPECT_EQ(ColourRules(s)[1]->targetValue, n300.substr(0, 63));
       }},
      {"not well-formed", "<jex_session><probe_cfg></jex_session>", -1,
       [](Session&, CSessionFile&, const auto&) {}},
      {"no root element", "", -1, [](Session&, CSessionFile&, const auto&) {}},
  };
  // Each case gets its own folder and session, so nothing loaded by one case can show up in the
  // next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    testing_support::TempDir dir;
    Session session{dir};
    WriteAll(dir.path() / "kept.rcd", "");
    session.builder->CreateMOColorCfg()->textColour = 0x123456;
    // Taken before Load, as the check functions compare the columns afterwards with these.
    const std::vector<_SMoColumn> defaults = Columns(session);
    ASSERT_FALSE(defaults.empty());
    std::string xml = c.xml;
    // The search starts again from the front each time and ends once no placeholder is left, so
    // the folder's path must not contain the placeholder itself.
    for (size_t at = xml.find("@DIR@"); at != std::string::npos; at = xml.find("@DIR@"))
      xml.replace(at, 5, dir.path().string());
    WriteAll(session.sessionFileName, xml);
    CSessionFile document(&session, nullptr);
    EXPECT_EQ(document.Load(), c.result);
    c.check(session, document, defaults);
  }
}

// A session with nothing to record still writes the seven sections, in their order.
TEST(SessionFileSaveTest, EmptySessionWritesEverySection) {
  testing_support::TempDir dir;
  Session session{dir};
  session.runMode = RUN_MODE_REALTIME;
  // Removes the sources one by one: no builder, no filter set, no probe manager, and a pipeline
  // that was never made. Each missing source must give an empty element and not leave its section
  // out. The pointer is set to null because the session's destructor would otherwise delete the
  // builder again.
  session.builder->DeleteInstance();
  session.builder = nullptr;
  session.filterSet = nullptr;
  CSessionFile document(&session, nullptr);
  ASSERT_EQ(document.Save(), 0);
  EXPECT_EQ(ReadAll(session.sessionFileName),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n<jex_session>\n\n"
            "  <probe_cfg/>\n\n  <activated_app_cfg/>\n\n  <jex_filter_cfg/>\n\n  <jex_mo_column_cfg/>\n\n"
            "  <jex_mt_column_cfg/>\n\n  <jex_res_file_cookie/>\n\n  "
            "<jex_mo_color_theme_cfg/>\n\n</jex_session>\n");
}

// Texts that are not UTF-8 (an adapter's description, names in the view) are written with '?'
// for each byte that is not part of a character; Save does not fail over them.
TEST_F(DocumentTest, TextThatIsNotUtf8IsWrittenWithQuestionMarks) {
  // SetUp has already read the adapters, so the probe manager is cleared and set up again to pick
  // up the changed description.
  probes->Clear();
  // FF and FE give one '?' each. C3 is not followed by a continuation byte, so it gives one '?'
  // and the bracket stays. The byte 01 is valid UTF-8 but not allowed in XML 1.0, so it is
  // replaced as well. The final C3 A9 is a whole character and is kept.
  driver.adapters[0]->description = "bad \xFF\xFE card \xC3( \x01 caf\xC3\xA9";
  ASSERT_EQ(probes->Setup(&session), 0);
  _SMoColumn column{MO_COLUMN_IE_VALUE, "col \x80", 1, 3, 78, 1};
  session.builder->AddMoColumn(column);
  CSessionFile document(&session, probes);
  ASSERT_EQ(document.Save(), 0);
  EXPECT_EQ(std::system(("xmllint --noout " + session.sessionFileName).c_str()), 0);
  Session reopened{dir};
  CSessionFile loaded(&reopened, nullptr);
  ASSERT_EQ(loaded.Load(), 0);
  SProbePort ports[2];
  ASSERT_EQ(loaded.GetPorts(0, ports, 2), 2);
  EXPECT_STREQ(ports[0].description, "bad ?? card ?( ? caf\xC3\xA9");
  // The column added above is the last one written, so it is the last one read back.
  EXPECT_EQ(Columns(reopened).back().name, std::string("col ?"));
}

}  // namespace
