// Reading KPI definition files from a temporary configuration folder into a fake store.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "fake_store.h"
#include "metrics/formula.h"
#include "metrics/kpiconfigreader.h"
#include "platform/notifier.h"
#include "testing/fake_session.h"
#include "testing/gtest/xml_environment.h"
#include "testing/protocols/default_stack.h"
#include "testing/temp_dir.h"

namespace {

using namespace metrics_test;
namespace fs = std::filesystem;

// Keeps what the reader reports as "caption|text", so that a test can compare whole messages. The
// fixture installs it in place of the process's notifier for the length of one test.
class CapturingNotifier final : public INotifier {
 public:
  std::vector<std::string> texts;
  void Notify(const char* text, const char* caption) override {
    // A null caption counts as an empty one, which leaves "|text". The text itself is appended
    // unchecked, so it must not be null.
    texts.push_back(std::string(caption ? caption : "") + "|" + text);
  }
};

// One load: a configuration folder with its KPI folder, a store and a reader, and the messages
// the reader gave, with the folder's path cut off.
class DefinitionFiles : public ::testing::Test {
 protected:
  // The folder has to exist before Write puts a file in it, as an ofstream makes no directories.
  // Install hands back the notifier that was there before, and TearDown needs it.
  void SetUp() override {
    fs::create_directories(m_conf.path() / "KPI");
    m_reader = CKpiConfigReader::Create(&m_store, m_conf.withSlash());
    ASSERT_NE(m_reader, nullptr);
    m_previous = notifier::Install(&m_notes);
  }
  // Puts the earlier notifier back while m_notes still exists. The fixture's members are destroyed
  // after TearDown, and without this the installed pointer would outlive its object.
  void TearDown() override { notifier::Install(m_previous); }

  // The temporary stream is closed at the end of the statement, so the file is complete before
  // Read opens it. Binary mode keeps the line ends as given. Writing the same instance again
  // replaces its file, which is how the table tests reuse "one".
  void Write(const std::string& instance, const std::string& xml) {
    std::ofstream(m_conf.path() / "KPI" / (instance + ".xml"), std::ios::binary) << xml;
  }
  // Returns the reader's own result: 0 for a file that was read, -1 for one that was not. Groups
  // go straight into the store's list, so files read one after another add up. Without a session
  // no IE name can be compared with a stack.
  int Read(const std::string& instance, SessionInterface* session = nullptr) {
    return m_reader->ReadFile(instance.c_str(), session, &m_store.groups);
  }
  // Reads one group holding the given kpi_item elements (each on its own line from line 3).
  CKpiItem* ReadItem(const std::string& element) {
    Write("one", "<kpi>\n<kpi_group name=\"g\">\n" + element + "\n</kpi_group>\n</kpi>\n");
    EXPECT_EQ(Read("one"), 0);
    // Looks up the fixed name "i". An element with another name gives null here even if it was
    // loaded, so such a case needs a look at Items() as well.
    return m_store.Item("i");
  }
  // Cuts the temporary folder, which differs from run to run, out of copies of the messages: "KPI
  // definitions|<folder>KPI/one.xml:3: ..." becomes "KPI definitions|one.xml:3: ...". A message
  // without the folder is passed on as it is.
  std::vector<std::string> Notes() const {
    std::vector<std::string> notes;
    const std::string folder = m_conf.withSlash() + "KPI/";
    for (std::string text : m_notes.texts) {
      if (auto at = text.find(folder); at != std::string::npos) text.erase(at, folder.size());
      notes.push_back(text);
    }
    return notes;
  }
  // Groups and their items in list order as one text. A group "g" with item "i" followed by an
  // empty group "h" gives "g: i;h:;", so one comparison covers order, membership and empty groups.
  std::string Items() const {
    std::string names;
    for (CKpiGroup* group : m_store.groups) {
      // GetAllKpiItems takes the pointer by reference and points it at the group's list; it is
      // dereferenced right after without a check.
      std::list<CKpiItem*>* items = nullptr;
      group->GetAllKpiItems(items);
      names += group->GetGroupName() + ":";
      for (CKpiItem* item : *items) names += " " + item->GetItemName();
      names += ";";
    }
    return names;
  }

  // Members are destroyed from last to first, so the reader goes before the store whose address it
  // was given, and the folder goes last.
  testing_support::TempDir m_conf;
  FakeKpiStore m_store;
  std::unique_ptr<CKpiConfigReader> m_reader;
  CapturingNotifier m_notes;
  INotifier* m_previous = nullptr;
};

// The attributes of an item as one text, with enums as their numbers. "datatype" is the type of
// the cell that holds the item's value, and "ops" gives the operator of the measured values before
// that of the dimensions.
std::string Describe(CKpiItem& item) {
  return "interval=" + std::to_string(item.GetInterval()) +
         " indexed=" + std::to_string(item.GetDimIndexed()) +
         " reset=" + std::to_string(item.GetResetAction()) + " type=" + std::to_string(item.getKpiType()) +
         " graph=" + std::to_string(item.getKpiGraphType()) +
         " datatype=" + std::to_string(item.getKpiMeasValue()->getValue()->GetType()) +
         " ops=" + std::to_string(item.GetMeasLogOperator()) + "/" + std::to_string(item.GetDimLogOperator());
}

// One row per attribute value. Texts are compared exactly and by case, and a value that is not
// recognised leaves the default, except for "type", where an unlisted text gives 1, and
// "dim_indexed", where it switches indexing off.
TEST_F(DefinitionFiles, ItemAttributesAndTheirDefaults) {
  // What an item with nothing but a name gets. Rows that expect this text show that their
  // attribute changed nothing.
  const std::string defaults = "interval=0 indexed=1 reset=1 type=0 graph=0 datatype=0 ops=0/0";
  struct Case {
    const char* what;
    std::string rest;  // of <kpi_item name="i" ...
    std::string expected;
  } cases[] = {
      {"nothing given", "/>", defaults},
      {"an interval", "interval=\"1500\"/>",
       "interval=1500 indexed=1 reset=1 type=0 graph=0 datatype=0 ops=0/0"},
      {"digits up to the first other character", "interval=\"12ms\"/>",
       "interval=12 indexed=1 reset=1 type=0 graph=0 datatype=0 ops=0/0"},
      {"a number that does not parse", "interval=\"soon\"/>", defaults},
      {"dim_indexed true", "dim_indexed=\"true\"/>", defaults},
      {"dim_indexed True with a capital is not indexed", "dim_indexed=\"True\"/>",
       "interval=0 indexed=0 reset=1 type=0 graph=0 datatype=0 ops=0/0"},
      {"reset false keeps the value", "reset=\"false\"/>",
       "interval=0 indexed=1 reset=0 type=0 graph=0 datatype=0 ops=0/0"},
      {"reset FALSE in upper case still resets", "reset=\"FALSE\"/>", defaults},
      {"the misspelt througnput leaves 0", "type=\"througnput\"/>", defaults},
      {"throughput spelt right is any other text: 1", "type=\"throughput\"/>",
       "interval=0 indexed=1 reset=1 type=1 graph=0 datatype=0 ops=0/0"},
      {"duration", "type=\"duration\"/>", "interval=0 indexed=1 reset=1 type=3 graph=0 datatype=0 ops=0/0"},
      {"counter", "type=\"counter\"/>", "interval=0 indexed=1 reset=1 type=1 graph=0 datatype=0 ops=0/0"},
      {"a datatype", "datatype=\"uint32\"/>",
       "interval=0 indexed=1 reset=1 type=0 graph=0 datatype=5 ops=0/0"},
      {"a duration datatype", "datatype=\"time_duration\"/>",
       "interval=0 indexed=1 reset=1 type=0 graph=0 datatype=15 ops=0/0"},
      {"an unknown datatype leaves the type", "datatype=\"float\"/>", defaults},
      {"guitype pie", "><gui_info guitype=\"pie\"/></kpi_item>",
       "interval=0 indexed=1 reset=1 type=0 graph=3 datatype=0 ops=0/0"},
      {"guitype histogramm", "><gui_info guitype=\"histogramm\"/></kpi_item>",
       "interval=0 indexed=1 reset=1 type=0 graph=2 datatype=0 ops=0/0"},
      {"guitype 3d_matrix", "><gui_info guitype=\"3d_matrix\"/></kpi_item>",
       "interval=0 indexed=1 reset=1 type=0 graph=4 datatype=0 ops=0/0"},
      {"an unknown guitype leaves 0", "><gui_info guitype=\"bar\"/></kpi_item>", defaults},
      {"operators or and and", "><meas_values type=\"or\"/><dimensions type=\"and\"/></kpi_item>",
       "interval=0 indexed=1 reset=1 type=0 graph=0 datatype=0 ops=1/2"},
      {"an unknown operator leaves 0", "><meas_values type=\"xor\"/><dimensions type=\"OR\"/></kpi_item>",
       defaults},
  };
  // All rows write the same file and the same item name. Without emptying the store first, the
  // second row's "i" would be left out as a duplicate of the first.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The groups are plain pointers in the list, so they are deleted before the list is cleared.
    // The item map is cleared too, or it would still name items of the previous row.
    for (CKpiGroup* group : m_store.groups) delete group;
    m_store.groups.clear();
    m_store.items.clear();
    // The row's text closes the element itself, either with "/>" or with children and an end tag.
    CKpiItem* item = ReadItem("<kpi_item name=\"i\" " + c.rest);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(Describe(*item), c.expected);
  }
  // Checked once for all rows: a value that does not parse or is unknown falls back without any
  // message.
  EXPECT_EQ(Notes(), std::vector<std::string>{});
}

// Covers the texts that are stored unchanged and the choice of formula elements: "mid_formula" and
// "mid_formula_b" both count, while "other" is passed over although it carries the same attribute.
TEST_F(DefinitionFiles, TextsOfTheItemAndItsGuiInfo) {
  CKpiItem* item = ReadItem(
      "<kpi_item name=\"i\" description=\"packets per second\" drill_down_clm_name=\"Call ID\""
      " drill_down_cce_name=\"SIP\">\n"
      "<gui_info gui_name=\"Packets\" x_unit=\"s\" y_unit=\"pkt/s\" x_db_column=\"time\" "
      "y_db_column=\"i\"/>\n"
      "<algorithm final_formula=\"i = i\"><mid_formula mid_formula_str=\"i = i + 1\"/>"
      "<mid_formula_b mid_formula_str=\"i = i * 1\"/><other mid_formula_str=\"i = 0\"/></algorithm>\n"
      "</kpi_item>");
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->GetDescription(), "packets per second");
  EXPECT_EQ(item->GetDrillDownClmName(), "Call ID");
  EXPECT_EQ(item->GetDrillDownCceName(), "SIP");
  EXPECT_EQ(item->getGuiName() + "|" + item->getGuiXunit() + "|" + item->getGuiYunit() + "|" +
                item->getGuiXdbColumn() + "|" + item->getGuiYdbColumn(),
            "Packets|s|pkt/s|time|i");
  EXPECT_EQ(item->GetFinalFormula(), "i = i");
  std::vector<std::string> mids;
  // Pairs the source of a formula with its compiled form, in file order, so a formula that was
  // kept but compiled wrongly shows up too.
  for (const auto& f : item->GetMidFormulas())
    mids.push_back(f->GetFormula() + " -> " + f->GetCompiledText());
  // In both formulas the item's name compiles to 8 and the constant to 9, so "i = i + 1" reads
  // "8=8+9".
  EXPECT_EQ(mids, (std::vector<std::string>{"i = i + 1 -> 8=8+9", "i = i * 1 -> 8=8*9"}));
  // The store must hold the very object that the group holds, not a second one of the same name.
  EXPECT_EQ(m_store.items["i"], item);
}

// Shows the data source record next to the value's own fields. Some attributes are kept in both:
// cce_name fills "name" and "cce", and cce_column_name fills "column" and "ccecol". When a later
// attribute overwrites only one of them, the text shows the difference.
std::string DescribeValue(CMeasValue& v) {
  const _SKpiDataSrc& s = *v.getValueDataSrc();
  return v.getColumnName() + " source=" + std::to_string(s.source) + " kind=" + std::to_string(s.valueKind) +
         " name=" + s.name + " column=" + s.column + " ie=" + s.ieName +
         " pid=" + std::to_string(s.protocolId) + " ieid=" + std::to_string(s.ieId) +
         " type=" + std::to_string(v.getValue()->GetType()) +
         " timeout=" + std::to_string(v.GetDimTimeOutSeconds()) +
         " max=" + std::to_string(v.GetDimMaxNumber()) + " cce=" + v.GetDimCceName() +
         " ccecol=" + v.GetDimCceColumnName();
}

// Attributes take effect one by one as they stand, so their order is part of the format.
// cce_db_column_name sets the column only if source="call" was read before it, whereas
// cce_column_name sets it even ahead of the source. protocol_name and cce_name write the same name
// field, and the later one wins, as in name=IP with cce=SIP. The last row fills the name fields to
// 31 and 131 characters, one short of the lengths refused in the next test.
TEST_F(DefinitionFiles, ValueAttributesInTheOrderTheyStand) {
  struct Case {
    const char* what;
    std::string attributes;
    std::string expected;
  } cases[] = {
      {"an IE of the frame",
       "source=\"packet\" protocol_name=\"IP\" protocol_id=\"1\" ie_name=\"IPv4Header.src\" ie_id=\"21\""
       " datatype=\"ipv4\" value_type=\"decoded_value\"",
       "v source=2 kind=1 name=IP column= ie=IPv4Header.src pid=1 ieid=21 type=12 timeout=0 max=0 cce= "
       "ccecol="},
      {"the frame's length", "source=\"packet_len\" datatype=\"uint32\" value_type=\"less_than_value\"",
       "v source=3 kind=4 name= column= ie= pid=0 ieid=0 type=5 timeout=0 max=0 cce= ccecol="},
      {"an unknown source is none", "source=\"calls\"",
       "v source=0 kind=0 name= column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol="},
      {"a call column",
       "cce_name=\"SIP\" cce_column_name=\"Call Duration\" source=\"call\" datatype=\"time_duration\"",
       "v source=1 kind=0 name=SIP column=Call Duration ie= pid=0 ieid=0 type=15 timeout=0 max=0 cce=SIP "
       "ccecol=Call Duration"},
      {"cce_db_column_name after source call", "source=\"call\" cce_db_column_name=\"Call ID\"",
       "v source=1 kind=0 name= column=Call ID ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol="},
      {"cce_db_column_name before source call gives no column",
       "cce_db_column_name=\"Call ID\" source=\"call\"",
       "v source=1 kind=0 name= column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol="},
      {"cce_db_column_name with another source", "source=\"packet\" cce_db_column_name=\"Call ID\"",
       "v source=2 kind=0 name= column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol="},
      {"the later column wins", "source=\"call\" cce_db_column_name=\"A\" cce_column_name=\"B\"",
       "v source=1 kind=0 name= column=B ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol=B"},
      {"protocol_name after cce_name wins", "cce_name=\"SIP\" protocol_name=\"IP\"",
       "v source=0 kind=0 name=IP column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce=SIP ccecol="},
      {"cce_name after protocol_name wins", "protocol_name=\"IP\" cce_name=\"SIP\"",
       "v source=0 kind=0 name=SIP column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce=SIP ccecol="},
      {"empty texts set nothing", "cce_name=\"\" protocol_name=\"\" ie_id=\"\" protocol_id=\"\" timeout=\"\"",
       "v source=0 kind=0 name= column= ie= pid=0 ieid=0 type=0 timeout=0 max=0 cce= ccecol="},
      {"a text value starts without a text", "datatype=\"string\"",
       "v source=0 kind=0 name= column= ie= pid=0 ieid=0 type=10 timeout=0 max=0 cce= ccecol="},
      {"limits", "timeout=\"10\" maxnumber=\"2\"",
       "v source=0 kind=0 name= column= ie= pid=0 ieid=0 type=0 timeout=10 max=2 cce= ccecol="},
      {"texts that just fit",
       "cce_name=\"" + std::string(31, 'n') + "\" ie_name=\"" + std::string(131, 'i') + "\"",
       "v source=0 kind=0 name=" + std::string(31, 'n') + " column= ie=" + std::string(131, 'i') +
           " pid=0 ieid=0 type=0 timeout=0 max=0 cce=" + std::string(31, 'n') + " ccecol="},
  };
  // Each row reuses file "one" and item "i", so the store is emptied first, as a loaded "i" would
  // keep the next one out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (CKpiGroup* group : m_store.groups) delete group;
    m_store.groups.clear();
    m_store.items.clear();
    // The value's name stands last, so that the attributes before it are read in their order.
    CKpiItem* item = ReadItem("<kpi_item name=\"i\"><meas_values><meas_value_2 " + c.attributes +
                              " name=\"v\"/></meas_values></kpi_item>");
    ASSERT_NE(item, nullptr);
    // Filled in by GetAllMeasValues by reference; the map is keyed by the value's name.
    CKpiItem::ColumnMap* values = nullptr;
    item->GetAllMeasValues(values);
    // Stops here if the value is absent, because at("v") below would throw.
    ASSERT_EQ(values->count("v"), 1u) << "an element whose name contains meas_value counts";
    EXPECT_EQ(DescribeValue(*values->at("v")), c.expected);
  }
  // Unknown sources and ignored columns are silent as well; none of the rows may have given a
  // message.
  EXPECT_EQ(Notes(), std::vector<std::string>{});
}

TEST_F(DefinitionFiles, ItemsThatAreLeftOutWithFileAndLine) {
  struct Case {
    const char* what;
    std::string item;  // the kpi_item element, from line 3 of the file
    std::string note;
  } cases[] = {
      {"a formula that does not compile",
       "<kpi_item name=\"i\">\n<algorithm final_formula=\"i = i /\"/>\n</kpi_item>",
       "one.xml:3: kpi_item \"i\" is left out: formula \"i = i /\": an operand is missing at the end"},
      {"a mid formula naming something unknown",
       "<kpi_item name=\"i\">\n<algorithm>\n<mid_formula mid_formula_str=\"i = "
       "j\"/>\n</algorithm>\n</kpi_item>",
       "one.xml:3: kpi_item \"i\" is left out: formula \"i = j\": \"j\" is neither a measured value nor the "
       "item"},
      {"the name of the time column", "<kpi_item name=\"time\"/>",
       "one.xml:3: kpi_item \"time\" is left out: \"time\" is the item's time column"},
      {"the name of one of its measured values",
       "<kpi_item name=\"i\">\n<meas_values><meas_value name=\"i\"/></meas_values>\n</kpi_item>",
       "one.xml:3: kpi_item \"i\" is left out: a measured value has the item's name"},
      {"the name of one of its dimensions",
       "<kpi_item name=\"i\">\n<dimensions>\n<dim_value name=\"i\"/>\n</dimensions>\n</kpi_item>",
       "one.xml:5: kpi_item \"i\" is left out: its dimension \"i\" has the name of a column of the item"},
      {"a dimension named time",
       "<kpi_item name=\"i\">\n<dimensions><dim_value name=\"time\"/></dimensions>\n</kpi_item>",
       "one.xml:4: kpi_item \"i\" is left out: its dimension \"time\" has the name of a column of the item"},
      {"a call-trace instance longer than its field",
       "<kpi_item name=\"i\">\n<meas_values>\n<meas_value name=\"v\" cce_name=\"" + std::string(32, 'n') +
           "\"/>\n</meas_values>\n</kpi_item>",
       "one.xml:5: kpi_item \"i\" is left out: measured value \"v\": cce_name \"" + std::string(32, 'n') +
           "\" is longer than 31 characters"},
      {"a column longer than its field",
       "<kpi_item name=\"i\"><meas_values><meas_value name=\"v\" source=\"call\" cce_db_column_name=\"" +
           std::string(40, 'c') + "\"/></meas_values></kpi_item>",
       "one.xml:3: kpi_item \"i\" is left out: measured value \"v\": cce_db_column_name \"" +
           std::string(40, 'c') + "\" is longer than 31 characters"},
      {"an IE name longer than its field",
       "<kpi_item name=\"i\"><meas_values><meas_value name=\"v\" ie_name=\"" + std::string(132, 'i') +
           "\"/></meas_values></kpi_item>",
       "one.xml:3: kpi_item \"i\" is left out: measured value \"v\": ie_name \"" + std::string(132, 'i') +
           "\" is longer than 131 characters"},
  };
  // Besides the groups and items, the managers and messages are cleared for each row, since the
  // checks below expect exactly one message and no leftovers from earlier rows.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    for (CKpiGroup* group : m_store.groups) delete group;
    m_store.groups.clear();
    m_store.items.clear();
    m_store.managers.clear();
    m_notes.texts.clear();
    // ReadItem also expects a result of 0, so an item that is left out does not make the file
    // count as unreadable.
    EXPECT_EQ(ReadItem(c.item), nullptr);
    EXPECT_EQ(Notes(), std::vector<std::string>{"KPI definitions|" + c.note});
    // This is what proves the row with the item named "time", for which the lookup of "i" would be
    // null in any case.
    EXPECT_EQ(Items(), "g:;") << "the group stays";
    EXPECT_TRUE(m_store.items.empty());
    // A time-out manager may have been made for a dimension before the fault was found, but it
    // must not keep a pointer to the dropped item.
    for (const auto& [name, manager] : m_store.managers) EXPECT_TRUE(manager.items.empty()) << name;
  }
}

// Item names are unique across all loaded files, not just within a group or a file. The first item
// read holds, so the order of the Read calls decides which one stays.
TEST_F(DefinitionFiles, ASecondItemOfALoadedNameIsLeftOut) {
  Write("a",
        "<kpi><kpi_group name=\"g\">\n<kpi_item name=\"i\" interval=\"1\"/>\n"
        "<kpi_item name=\"i\" interval=\"2\"/>\n</kpi_group></kpi>");
  Write("b", "<kpi><kpi_group name=\"h\">\n\n<kpi_item name=\"i\" interval=\"3\"/></kpi_group></kpi>");
  ASSERT_EQ(Read("a"), 0);
  ASSERT_EQ(Read("b"), 0);
  // Group "h" stays although its only item was left out.
  EXPECT_EQ(Items(), "g: i;h:;");
  // The interval tells the three definitions apart; 1 is that of the first.
  EXPECT_EQ(m_store.items["i"]->GetInterval(), 1u);
  const std::string why =
      "\" is left out: an item of that name is loaded already, and both would write one table";
  EXPECT_EQ(Notes(), (std::vector<std::string>{"KPI definitions|a.xml:3: kpi_item \"i" + why,
                                               "KPI definitions|b.xml:3: kpi_item \"i" + why}));
}

TEST_F(DefinitionFiles, GlobalDimensionsAndTheirTimeOutManagers) {
  Write("t",
        "<kpi>\n"
        "<kpi_group name=\"g\">\n"
        "<kpi_item name=\"i\">\n"
        "<dimensions type=\"or\"><dim_value name=\"src\" timeout=\"99\" maxnumber=\"1\"/><dim_value "
        "name=\"dst\"/></dimensions>\n"
        "</kpi_item>\n"
        "</kpi_group>\n"
        "<global_dimensions_def type=\"ignored\">\n"
        "<dim_value name=\"src\" source=\"packet\" protocol_id=\"1\" ie_id=\"21\" datatype=\"ipv4\" "
        "timeout=\"10\""
        " maxnumber=\"2\"/>\n"
        "<dim_value_dst name=\"dst\" source=\"packet\" datatype=\"ipv4\"/>\n"
        "<other name=\"not a dimension\"/>\n"
        "<dim_value name=\"src\" timeout=\"5\"/>\n"
        "<dim_value name=\"time\"/>\n"
        "<dim_value name=\"long\" protocol_name=\"" +
            std::string(32, 'p') +
            "\"/>\n"
            "</global_dimensions_def>\n"
            "</kpi>\n");
  // Refused global dimensions do not fail the file, just as left-out items do not.
  ASSERT_EQ(Read("t"), 0);
  EXPECT_EQ(m_reader->CheckItemDimensions(), 0) << "dimensions defined after the item count";
  EXPECT_EQ(Items(), "g: i;");
  // The map gives the names in sorted order, so "dst" comes first although "src" is defined first.
  // "other" is missing because its element name does not contain dim_value.
  std::string globals;
  for (const auto& [name, global] : m_store.globals) globals += name + " ";
  EXPECT_EQ(globals, "dst src ");
  // The limits 10 and 2 come from the first definition; the second "src" with its time-out of 5
  // changed nothing.
  EXPECT_EQ(DescribeValue(*m_store.globals["src"].value),
            "src source=2 kind=0 name= column= ie= pid=1 ieid=21 type=12 timeout=10 max=2 cce= ccecol=");
  // Only the global definition sets a manager's limits; the item's own dim_value does not.
  EXPECT_EQ(m_store.managers["src"].timeoutSeconds, 10);
  EXPECT_EQ(m_store.managers["src"].maxNumber, 2);
  // A definition without a timeout leaves the manager's limit at 0.
  EXPECT_EQ(m_store.managers["dst"].timeoutSeconds, 0);
  CKpiItem* item = m_store.items["i"];
  // The item is entered with the manager of each of its dimensions, even though the managers'
  // limits were read later.
  EXPECT_EQ(m_store.managers["src"].items, std::set<CKpiItem*>{item});
  EXPECT_EQ(m_store.managers["dst"].items, std::set<CKpiItem*>{item});
  EXPECT_EQ(item->GetDimLogOperator(), LOG_OPERATOR_OR);
  const std::string head = "KPI definitions|t.xml:";
  EXPECT_EQ(Notes(),
            (std::vector<std::string>{
                head + "11: global dimension \"src\" is left out: a dimension of that name is defined "
                       "already, and its definition holds",
                head + "12: global dimension \"time\" is left out: \"time\" is the time column of every item",
                head + "13: global dimension \"long\" is left out: protocol_name \"" + std::string(32, 'p') +
                    "\" is longer than 31 characters",
            }));
}

// Whether a dimension is defined can be judged only after the last file, so CheckItemDimensions
// runs once all Read calls are done. Until then, items with missing dimensions are loaded like the
// others.
TEST_F(DefinitionFiles, ItemsWithoutTheirGlobalDimensionsAreLeftOutAfterTheLoad) {
  Write("a",
        "<kpi><kpi_group name=\"g\">\n"
        "<kpi_item name=\"early\"><dimensions><dim_value name=\"src\"/></dimensions></kpi_item>\n"
        "<kpi_item name=\"orphan\"><dimensions><dim_value name=\"src\"/><dim_value name=\"nowhere\"/>"
        "</dimensions></kpi_item>\n"
        "<kpi_item name=\"plain\"/>\n"
        "<kpi_item name=\"unnamed\"><dimensions><dim_value/></dimensions></kpi_item>\n"
        "</kpi_group></kpi>");
  // The second file defines the dimension that the first one's items use.
  Write("b", "<kpi><global_dimensions_def><dim_value name=\"src\"/></global_dimensions_def></kpi>");
  ASSERT_EQ(Read("a"), 0);
  ASSERT_EQ(Read("b"), 0);
  // All four are still there, since reading alone does not judge missing definitions.
  EXPECT_EQ(Items(), "g: early orphan plain unnamed;");
  // The result is the number of items removed. "orphan" goes although its "src" is defined,
  // because one missing dimension is enough, and "unnamed" goes because its dimension's empty name
  // matches no definition.
  EXPECT_EQ(m_reader->CheckItemDimensions(), 2);
  EXPECT_EQ(Items(), "g: early plain;");
  EXPECT_EQ(m_store.items.count("orphan"), 0u);
  // "orphan" had been entered with the manager of "src" too and must be withdrawn from it, which
  // leaves "early" alone there. Managers of other names end up empty.
  for (const auto& [name, manager] : m_store.managers)
    EXPECT_EQ(manager.items.size(), name == "src" ? 1u : 0u);
  // The messages give file and line of the item although the check comes after another file was
  // read, so the position is kept with the item.
  EXPECT_EQ(Notes(),
            (std::vector<std::string>{
                "KPI definitions|a.xml:3: kpi_item \"orphan\" is left out: no global dimension defines its "
                "dimension \"nowhere\"",
                "KPI definitions|a.xml:5: kpi_item \"unnamed\" is left out: no global dimension defines its "
                "dimension \"\"",
            }));
  EXPECT_EQ(m_reader->CheckItemDimensions(), 0) << "a second check finds nothing more";
  // A result of 0 shows that the item that stayed can fetch its dimension from the store.
  EXPECT_EQ(m_store.items["early"]->UpdateDimensionMeasValue(&m_store), 0);
}

// Separates what is tolerated from what fails: an empty group and an unusual root element are
// read, while an absent file, mismatched tags and an empty file give -1.
TEST_F(DefinitionFiles, GroupsInFileOrderAndFilesThatCannotBeRead) {
  Write("first",
        "<kpi><kpi_group name=\"empty\" description=\"no item\"/>"
        "<kpi_group name=\"g\"><kpi_item name=\"i\"/></kpi_group></kpi>");
  Write("second", "<other><kpi_group name=\"h\"/></other>");
  Write("broken", "<kpi><kpi_group name=\"x\"></kpi>");
  Write("empty", "");
  ASSERT_EQ(Read("first"), 0);
  ASSERT_EQ(Read("second"), 0) << "the root element may have any name";
  EXPECT_EQ(Read("missing"), -1);
  EXPECT_EQ(Read("broken"), -1);
  EXPECT_EQ(Read("empty"), -1);
  // Group "x" of the broken file does not appear, so a file that fails to parse adds nothing to
  // the list.
  EXPECT_EQ(Items(), "empty:;g: i;h:;") << "what was read before a failure stays";
  EXPECT_EQ(m_store.groups.front()->GetDescription(), "no item");
  // A file that cannot be read shows only in the result of -1, so a caller that wants to report it
  // has to look at that. A refused instance name, in contrast, does give a message.
  EXPECT_EQ(Notes(), std::vector<std::string>{}) << "the engine reports no unreadable file";
}

// A name that is cut short could open the file of another instance, and one with a path in it
// could leave the KPI folder. Both are refused as a whole.
TEST_F(DefinitionFiles, InstanceNamesThatCannotNameAFileAreRefusedNeverCut) {
  // With ".xml" this makes 255 characters, the usual limit for a file name. One more "k" in the
  // list below is already too many.
  const std::string fits(251, 'k');
  EXPECT_EQ(m_reader->DefinitionPath(fits), m_conf.withSlash() + "KPI/" + fits + ".xml");
  for (const std::string& name : {std::string(1100, 'k'), fits + "k", std::string("../first"),
                                  std::string(""), std::string("a/b"), std::string("..")}) {
    // Keeps the trace short for the name of 1100 characters.
    SCOPED_TRACE(name.substr(0, 20));
    // An empty path is the sign of refusal; a caller must check for it before opening anything.
    EXPECT_EQ(m_reader->DefinitionPath(name), "");
    m_notes.texts.clear();
    EXPECT_EQ(Read(name), -1);
    EXPECT_EQ(Notes(), std::vector<std::string>{"KPI definitions|the KPI instance name \"" + name +
                                                "\" cannot name a definition file"});
  }
  // A configuration folder so long that the path would not fit its 1024 characters.
  FakeKpiStore store;
  // The folder need not exist, as DefinitionPath only puts the text together. It has 1013
  // characters with both slashes, and "KPI/" makes that 1017.
  auto deep = CKpiConfigReader::Create(&store, "/" + std::string(1011, 'd') + "/");
  // 1017 and the 7 of "abc.xml" make 1024, which leaves no room for the terminating null.
  EXPECT_EQ(deep->DefinitionPath("abc"), "");
  // One character less gives 1023, the longest path that fits.
  EXPECT_EQ(deep->DefinitionPath("ab").size(), 1023u);
}

// A wrong ie_name is only reported: the item is kept, as the ids decide which IE is read. The
// comparison applies to values with source "packet" whose protocol is in the session's first
// stack, so "call" and "otherstack" pass without a message despite their names.
TEST_F(DefinitionFiles, IeNamesAreCheckedAgainstTheFirstStack) {
  // Declared before the tree built in it, so the folder is removed only after the tree is gone.
  testing_support::TempDir treeDir;
  testing_support::DefaultStackTree tree(treeDir.path());
  ASSERT_TRUE(tree.Ok());
  ASSERT_NE(tree.Stack(), nullptr);
  testing_support::FakeSession session;
  session.stacks = {tree.Stack()};
  // The ids are taken from the test stack's constants, for use both in the file and in the
  // expected messages, so the two cannot drift apart.
  const std::string ip = std::to_string(testing_support::default_stack::kIp);
  const std::string src = std::to_string(testing_support::default_stack::kIpSrc);
  Write(
      "ie",
      "<kpi><kpi_group name=\"g\"><kpi_item name=\"i\"><meas_values>\n"
      "<meas_value name=\"right\" source=\"packet\" protocol_id=\"" +
          ip + "\" ie_id=\"" + src +
          "\" ie_name=\"IPv4Header.src\"/>\n"
          "<meas_value name=\"wrong\" source=\"packet\" protocol_id=\"" +
          ip + "\" ie_id=\"" + src +
          "\" ie_name=\"IPv4Header.dst\"/>\n"
          "<meas_value name=\"none\" source=\"packet\" protocol_id=\"" +
          ip +
          "\" ie_id=\"999\" ie_name=\"x\"/>\n"
          "<meas_value name=\"call\" source=\"call\" protocol_id=\"" +
          ip + "\" ie_id=\"" + src +
          "\" ie_name=\"IPv4Header.dst\"/>\n"
          "<meas_value name=\"otherstack\" source=\"packet\" protocol_id=\"77\" ie_id=\"1\" ie_name=\"x\"/>\n"
          "</meas_values></kpi_item></kpi_group></kpi>");
  ASSERT_EQ(Read("ie", &session), 0);
  EXPECT_EQ(Items(), "g: i;") << "the IE is taken by its id; the item stays";
  // The two messages differ in the brackets: for a known id they give the name the stack has, for
  // the unknown id 999 they say that there is no such IE.
  EXPECT_EQ(
      Notes(),
      (std::vector<std::string>{
          "KPI definitions|ie.xml:3: ie_name \"IPv4Header.dst\" is not IE " + src + " of protocol " + ip +
              " in the session's first stack (that is \"IPv4Header.src\"); the IE is taken by its ie_id",
          "KPI definitions|ie.xml:4: ie_name \"x\" is not IE 999 of protocol " + ip +
              " in the session's first stack (which has no such IE); the IE is taken by its ie_id",
      }));
}

}  // namespace
