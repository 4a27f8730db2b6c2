// Filters in the session document: the bytes written for the documented examples (golden files),
// a save and load that loses nothing, and what loading makes of names that clash, missing or
// malformed attributes and hexadecimal text that is not.

#include <gtest/gtest.h>

#include <climits>
#include <list>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>

#include "dissector/xml.h"
#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/gtest/xml_environment.h"
#include "testing/notice_capture.h"
#include "testing/temp_dir.h"

namespace {

using testing_support::Owned;
using Bytes = std::vector<uint8_t>;

// A new condition of the filter, which is made when the set lacks it.
CMidFltElement& Add(IJex_Filter& set, const char* filter) {
  // Asking again for a name adds to the same filter: the four calls with "dns" below build one
  // filter of four conditions. The element stays in the set's list, so use the reference while the
  // set lives.
  set.CreateOneFilter(filter);
  return *set.CreateOneFilterElement(filter);
}

// An unknown name fails the test but still yields a usable empty list, so the caller does not
// follow a null pointer. That list is static and shared by later calls, so nothing may be added to
// it. Check the size before calling front().
std::list<CMidFltElement*>& Elements(IJex_Filter& set, std::string name) {
  std::list<CMidFltElement*>* list = nullptr;
  EXPECT_EQ(set.GetFilterElemList(name, list), 0) << name;
  static std::list<CMidFltElement*> none;
  return list ? *list : none;
}

// The names come back sorted, not in document order: "off", "two", "word", "unsaid", "" load as
// "", "off", "two", "unsaid", "word". Expected lists must be written in that order.
std::list<std::string> Names(IJex_Filter& set) {
  std::list<std::string> names;
  set.GetFilterNameList(&names);
  return names;
}

/// The set's filters written as the session document writes its section: a "jex_filter_cfg"
/// document, pretty-printed.
std::string Written(IJex_Filter& set) {
  // The document goes through a real file, so the comparison covers the serializer's bytes and
  // layout as well as the DOM tree.
  dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("jex_filter_cfg");
  EXPECT_EQ(set.SaveFilterToXml(doc.get(), doc->getDocumentElement()), 0);
  testing_support::TempDir dir;
  const auto path = dir.path() / "filters.xml";
  EXPECT_EQ(dissector_xml::WriteDocument(doc.get(), path.c_str(), dissector_xml::XmlLayout::Pretty), 0);
  return testing_support::ReadAll(path);
}

/// A parsed document; the set loads the children of its document element.
class Parsed {
 public:
  // Nothing is validated, so the tests can pass elements and attributes that no schema describes.
  // The source does not adopt the buffer (the last argument is false), so the text has to live
  // until parse() returns.
  explicit Parsed(const std::string& text)
      : m_parser(dissector_xml::CreateDomParser(xercesc::XercesDOMParser::Val_Never, false, nullptr)) {
    xercesc::MemBufInputSource source(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "test",
                                      false);
    m_parser->parse(source);
  }
  // The nodes belong to the parser's document and end with this object; keep the Parsed alive
  // until the load has returned.
  xercesc::DOMNodeList* Children() { return m_parser->getDocument()->getDocumentElement()->getChildNodes(); }
  xercesc::DOMDocument* Document() { return m_parser->getDocument(); }

 private:
  std::unique_ptr<xercesc::XercesDOMParser> m_parser;
};

/// A fresh set loaded from the section text.
Owned<IJex_Filter> Loaded(const std::string& section) {
  // The wrapper gives the text a single root, so a section may hold several sibling filters or
  // loose text and still be well-formed. The parsed document ends on return, and the callers go on
  // reading the set.
  Parsed doc("<jex_filter_cfg>" + section + "</jex_filter_cfg>");
  Owned<IJex_Filter> set(CreateJexFilter());
  EXPECT_EQ(set->LoadFilterFromXml(doc.Children()), 0);
  return set;
}

/// A fresh set loaded from what set saves.
Owned<IJex_Filter> SavedAndLoaded(IJex_Filter& set) {
  // The tree is loaded directly, with no text written or parsed in between. A loss seen here
  // therefore comes from the set's own saving or loading, not from XML escaping or attribute
  // normalization.
  dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("jex_filter_cfg");
  EXPECT_EQ(set.SaveFilterToXml(doc.get(), doc->getDocumentElement()), 0);
  Owned<IJex_Filter> loaded(CreateJexFilter());
  EXPECT_EQ(loaded->LoadFilterFromXml(doc->getDocumentElement()->getChildNodes()), 0);
  return loaded;
}

// Call this before setting what a test is about, because it overwrites flt_type and
// flt_msg_data_match_type. The algorithm, the range and the value lists stay as the set made them.
void FillIeCondition(CMidFltElement& e) {
  e.flt_type = FLT_TYPE_IE;
  e.flt_msg_data_match_type = 0;
  e.stk_name = "Ethernet_IP.stk";
  e.stk_id = 0;
  e.protocol_name = "UDP";
  e.protocol_id = 3;
  e.ie_name = "UDPHeader.destination_port";
  e.ie_id = 11;
}

// Copies the value into a vector, which compares by content with the expected bytes; a length of 0
// gives an empty vector.
Bytes Octets(const COctetValue& v) { return Bytes(v.Data(), v.Data() + v.Length()); }

// The comparison is byte for byte, so a changed attribute order, indentation or line end fails as
// surely as a changed value. The set covers a disabled filter without conditions, number, octet
// and string lists, and a range.
TEST(FilterPersistence, TheDocumentedExamplesAreWrittenAsTheGoldenFile) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("empty");
  set->EnableFilter("empty", false);
  CMidFltElement& longs = Add(*set, "dns");
  FillIeCondition(longs);
  longs.value_long = {1, 22, 333};
  CMidFltElement& octets = Add(*set, "dns");
  FillIeCondition(octets);
  octets.flt_msg_data_match_type = 2;
  // The lengths are passed explicitly because octets are not text: a zero byte would not end the
  // value.
  octets.value_oct = {COctetValue((const unsigned char*)"\x0A\x1B", 2),
                      COctetValue((const unsigned char*)"\xFF", 1)};
  CMidFltElement& other = Add(*set, "dns");
  FillIeCondition(other);
  // The type is changed after the other fields are filled, so a field written in spite of the type
  // would show in the output.
  other.flt_type = 0;
  CMidFltElement& strings = Add(*set, "dns");
  FillIeCondition(strings);
  strings.flt_msg_data_match_type = 1;
  strings.value_string = {"www", "example"};
  CMidFltElement& range = Add(*set, "ttl");
  FillIeCondition(range);
  range.protocol_name = "IP";
  range.protocol_id = 1;
  range.ie_name = "IPv4Header.ttl";
  range.ie_id = 40;
  range.flt_alg = FLT_ALG_RANGE;
  range.value_from = -10;
  range.value_to = 20;
  EXPECT_EQ(Written(*set), testing_support::ReadAll(TALVEX_TEST_DATA "/examples.xml"));
}

// Covers values that a plain comma-separated list could not hold: empty strings, strings with
// commas, and strings that already look like an escaped comma.
TEST(FilterPersistence, TheLosslessFormsAreWrittenAsTheGoldenFile) {
  Owned<IJex_Filter> set(CreateJexFilter());
  CMidFltElement& e = Add(*set, "a,b <&\"'>");
  FillIeCondition(e);
  // "50%,2C" has both a percent sign and a comma, and "%2C" is the escape of a comma as plain
  // text. Both must stay distinct from "," after loading.
  e.value_string = {"plain", "", "one,two", "50%", "50%,2C", "%2C"};
  // The bytes count up and wrap at 256: index 255 holds FF, index 256 holds 00 and the last, index
  // 699, holds BB. So each byte value occurs at least twice, zero included.
  const Bytes ramp = [] {
    Bytes b(700);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(i);
    return b;
  }();
  e.value_oct = {COctetValue(ramp.data(), int(ramp.size())), COctetValue()};
  EXPECT_EQ(Written(*set), testing_support::ReadAll(TALVEX_TEST_DATA "/lossless.xml"));
}

// Loading and writing again must reproduce the same bytes, so whatever the loader drops or alters
// shows as a difference. If the format changes, the golden files and the loader have to change
// together.
TEST(FilterPersistence, TheGoldenFilesLoadBackAsTheyWereMade) {
  for (const char* file : {"examples.xml", "lossless.xml"}) {
    Parsed doc(testing_support::ReadAll(std::string(TALVEX_TEST_DATA "/") + file));
    Owned<IJex_Filter> set(CreateJexFilter());
    ASSERT_EQ(set->LoadFilterFromXml(doc.Children()), 0);
    EXPECT_EQ(Written(*set), testing_support::ReadAll(std::string(TALVEX_TEST_DATA "/") + file)) << file;
  }
}

// One condition through a save and a load: every field of a type-1 condition comes back.
struct RoundTrip {
  // Printed when a check fails, to tell which row of the table it was.
  const char* shows;
  std::list<int32_t> longs;
  std::list<std::string> strings;
  std::list<Bytes> octets;
  std::string name = "n";
};

// Each row gets a fresh set, so the default name "n" used by most rows meets no clash and gets no
// suffix.
TEST(FilterPersistence, ASaveAndLoadLosesNothing) {
  const Bytes big(2000, 0xA5);
  const RoundTrip cases[] = {
      {"numbers", {1, 22, 333}, {}, {}},
      {"negative and extreme numbers", {-1, INT32_MIN, INT32_MAX, 0}, {}, {}},
      {"octet values of lengths 2 and 1", {}, {}, {{0x0A, 0x1B}, {0xFF}}},
      {"an octet value longer than 682 bytes is written whole", {}, {}, {big}},
      {"an empty octet value", {}, {}, {{}, {0x01}}},
      {"plain strings", {}, {"www", "example"}, {}},
      {"a string holding commas", {}, {"one,two", ",", "a,,b,"}, {}},
      {"empty strings among others", {}, {"", "a", "", "", "b", ""}, {}},
      {"only an empty string", {}, {""}, {}},
      {"escape-like text in plain and escaped strings", {}, {"%2C", "%25", "x,%2C", "%"}, {}},
      {"blanks, tabs and line breaks", {}, {" a ", "\t", "a\nb\r\n"}, {}},
      {"markup characters", {}, {"<a href=\"x\">&amp;</a>", "'"}, {}},
      {"UTF-8 text", {}, {"gr\xC3\xBC\xC3\x9F", "\xE2\x82\xAC,\xE2\x82\xAC"}, {}},
      {"a name with markup and a comma", {}, {"x"}, {}, "a,b <&\"'>"},
      {"an empty name", {}, {"x"}, {}, ""},
  };
  for (const RoundTrip& c : cases) {
    Owned<IJex_Filter> set(CreateJexFilter());
    set->CreateOneFilter(c.name.c_str());
    // A filter is enabled when made, so it is disabled here; a flag lost in the save would come
    // back as true.
    set->EnableFilter(c.name.c_str(), false);
    CMidFltElement& e = *set->CreateOneFilterElement(c.name.c_str());
    FillIeCondition(e);
    e.flt_alg = FLT_ALG_LE;
    e.flt_msg_data_match_type = 2;
    // Replaces the 0 from FillIeCondition, which a missing attribute would also give. The two
    // range ends below differ in value and sign, so swapping them would show too.
    e.stk_id = 3;
    e.value_from = -5;
    e.value_to = 7;
    e.value_long = c.longs;
    e.value_string = c.strings;
    // For the empty octet value, data() may be null and the size is 0, and the element must still
    // count as one value in the list.
    for (const Bytes& b : c.octets) e.value_oct.emplace_back(b.data(), int(b.size()));

    Owned<IJex_Filter> back = SavedAndLoaded(*set);
    ASSERT_EQ(Names(*back), (std::list<std::string>{c.name})) << c.shows;
    EXPECT_FALSE(back->GetFilterEnableStatus(c.name.c_str())) << c.shows;
    // Stops the test here on a wrong count, since front() on an empty list is undefined.
    ASSERT_EQ(Elements(*back, c.name).size(), 1u) << c.shows;
    const CMidFltElement& r = *Elements(*back, c.name).front();
    EXPECT_EQ(r.flt_type, e.flt_type) << c.shows;
    EXPECT_EQ(r.flt_alg, e.flt_alg) << c.shows;
    EXPECT_EQ(r.flt_msg_data_match_type, e.flt_msg_data_match_type) << c.shows;
    EXPECT_EQ(r.stk_id, e.stk_id) << c.shows;
    EXPECT_EQ(r.protocol_id, e.protocol_id) << c.shows;
    EXPECT_EQ(r.ie_id, e.ie_id) << c.shows;
    EXPECT_EQ(r.value_from, e.value_from) << c.shows;
    EXPECT_EQ(r.value_to, e.value_to) << c.shows;
    EXPECT_EQ(r.stk_name, e.stk_name) << c.shows;
    EXPECT_EQ(r.protocol_name, e.protocol_name) << c.shows;
    EXPECT_EQ(r.ie_name, e.ie_name) << c.shows;
    EXPECT_EQ(r.value_long, e.value_long) << c.shows;
    EXPECT_EQ(r.value_string, e.value_string) << c.shows;
    EXPECT_EQ(r.value_oct, e.value_oct) << c.shows;
  }
}

// Conditions of a type other than FLT_TYPE_IE are saved without their IE fields, so those come
// back with the values of a new element.
TEST(FilterPersistence, AConditionOfAnotherTypeKeepsOnlyItsType) {
  Owned<IJex_Filter> set(CreateJexFilter());
  CMidFltElement& e = Add(*set, "f");
  FillIeCondition(e);
  e.flt_type = 2;
  e.value_long = {5};
  Owned<IJex_Filter> back = SavedAndLoaded(*set);
  const CMidFltElement& r = *Elements(*back, "f").front();
  EXPECT_EQ(r.flt_type, 2);
  // FillIeCondition set 3, so 0 proves the id was not carried over.
  EXPECT_EQ(r.protocol_id, 0);
  EXPECT_TRUE(r.protocol_name.empty());
  EXPECT_TRUE(r.value_long.empty());
}

// Each failed attempt appends the next number to the name already tried. The third "web" meets
// "web", then "web_0", and settles on "web_0_1".
TEST(FilterPersistence, ClashingNamesGetPilingSuffixes) {
  Owned<IJex_Filter> set = Loaded(
      "<jex_filter jex_filter_name=\"web\"/><jex_filter jex_filter_name=\"web\"/>"
      "<jex_filter jex_filter_name=\"web\"/>");
  EXPECT_EQ(Names(*set), (std::list<std::string>{"web", "web_0", "web_0_1"}));

  // A second load adds to the set instead of replacing it. The new "web" tries three taken names
  // and ends as "web_0_1_2". The root's name plays no part, because only its children are passed.
  Parsed doc("<s><jex_filter jex_filter_name=\"web\"/></s>");
  EXPECT_EQ(set->LoadFilterFromXml(doc.Children()), 0);
  EXPECT_EQ(Names(*set), (std::list<std::string>{"web", "web_0", "web_0_1", "web_0_1_2"}));
}

// One section mixes usable filters with foreign elements, text, a comment and an unknown
// attribute; none of the foreign parts may stop the load or leave a filter behind.
TEST(FilterPersistence, LoadingReadsWhatIsThereAndSkipsTheRest) {
  Owned<IJex_Filter> set = Loaded(
      "text<other jex_filter_name=\"no\"/><!-- c -->"
      "<jex_filter jex_filter_name=\"off\" jex_filter_enabled=\"0\"/>"
      "<jex_filter jex_filter_name=\"two\" jex_filter_enabled=\"2\" extra=\"x\"/>"
      "<jex_filter jex_filter_name=\"word\" jex_filter_enabled=\"yes\"/>"
      "<jex_filter jex_filter_name=\"unsaid\"> <x/>text"
      "<jex_filter_element flt_type=\" 1x\" flt_alg=\"-7\" stk_id=\"abc\" protocol_id=\"99999999999\""
      " ie_id=\"-99999999999\" value_long=\"4,,-2,z\" protocol_name=\"IP\"/>"
      "<jex_filter_element/></jex_filter>"
      "<jex_filter/>");
  EXPECT_EQ(Names(*set), (std::list<std::string>{"", "off", "two", "unsaid", "word"}));
  EXPECT_FALSE(set->GetFilterEnableStatus("off"));
  // Any number but 0 enables the filter, not just 1.
  EXPECT_TRUE(set->GetFilterEnableStatus("two"));
  EXPECT_FALSE(set->GetFilterEnableStatus("word")) << "a text that is no number reads as 0";
  EXPECT_TRUE(set->GetFilterEnableStatus("unsaid")) << "no flag: enabled as made";
  EXPECT_TRUE(set->GetFilterEnableStatus(""));

  std::list<CMidFltElement*>& elements = Elements(*set, "unsaid");
  // The foreign child and the text inside the filter make no condition, while the element without
  // attributes does.
  ASSERT_EQ(elements.size(), 2u);
  const CMidFltElement& e = *elements.front();
  // " 1x" reads as 1: the leading blank is skipped and reading stops at the first character that
  // is no digit.
  EXPECT_EQ(e.flt_type, 1);
  EXPECT_EQ(e.flt_alg, -7);
  EXPECT_EQ(e.stk_id, 0);
  EXPECT_EQ(e.protocol_id, INT32_MAX) << "a number beyond the range is cut to it";
  EXPECT_EQ(e.ie_id, INT32_MIN);
  // Each piece between commas keeps its place: "4,,-2,z" has four, and the empty one and "z" read
  // as 0.
  EXPECT_EQ(e.value_long, (std::list<int32_t>{4, 0, -2, 0}));
  EXPECT_EQ(e.protocol_name, "IP");
  EXPECT_TRUE(e.ie_name.empty());
  const CMidFltElement& bare = *elements.back();
  EXPECT_EQ(bare.flt_type, 0);
  EXPECT_EQ(bare.enabled, 1);
}

TEST(FilterPersistence, StringsWrittenWithoutTheMarkerSplitAtEveryComma) {
  // Lists as earlier versions wrote them: every string joined by "," as it stood.
  Owned<IJex_Filter> set = Loaded(
      "<jex_filter jex_filter_name=\"f\"><jex_filter_element flt_type=\"1\" value_string=\"a,b\"/>"
      "<jex_filter_element flt_type=\"1\" value_string=\"x,\"/></jex_filter>");
  std::list<CMidFltElement*>& elements = Elements(*set, "f");
  ASSERT_EQ(elements.size(), 2u);
  EXPECT_EQ(elements.front()->value_string, (std::list<std::string>{"a", "b"}));
  // The empty piece after a final comma is dropped here, unlike in value_oct, where "," loads as
  // two empty values.
  EXPECT_EQ(elements.back()->value_string, (std::list<std::string>{"x"}));
}

// Case does not matter and dashes are ignored wherever they stand. A value with an odd number of
// digits or a foreign character is dropped whole: "0A-1,FF" loses "0A-1", not just its last digit,
// and keeps FF.
TEST(FilterPersistence, HexadecimalTextThatIsNotIsSkippedWithAMessage) {
  struct Case {
    const char* text;
    std::vector<Bytes> loaded;
    // The number of values dropped, which is also the number of messages expected.
    int skipped;
  } cases[] = {
      {"0A-1B,FF", {{0x0A, 0x1B}, {0xFF}}, 0},
      {"0a-1b", {{0x0A, 0x1B}}, 0},
      {"-0A--1B-", {{0x0A, 0x1B}}, 0},
      {"0A1B", {{0x0A, 0x1B}}, 0},
      {",", {{}, {}}, 0},
      {"0A-1,FF", {{0xFF}}, 1},
      {"0", {}, 1},
      {"0G,1 2,0x", {}, 3},
      {"AB,ab\xC3\xA9", {{0xAB}}, 1},
  };
  for (const Case& c : cases) {
    // Made anew for each case and before the load, so the count holds the messages of this load
    // alone.
    testing_support::NoticeCapture notices;
    Owned<IJex_Filter> set = Loaded(std::string("<jex_filter jex_filter_name=\"web\"><jex_filter_element "
                                                "flt_type=\"1\" value_oct=\"") +
                                    c.text + "\"/></jex_filter>");
    std::vector<Bytes> loaded;
    for (const COctetValue& v : Elements(*set, "web").front()->value_oct) loaded.push_back(Octets(v));
    EXPECT_EQ(loaded, c.loaded) << c.text;
    ASSERT_EQ(notices.Texts().size(), size_t(c.skipped)) << c.text;
    // The message has to name the filter, so that a user can find the condition that lost a value.
    for (const std::string& text : notices.Texts())
      EXPECT_NE(text.find("\"web\""), std::string::npos) << text;
  }
}

TEST(FilterPersistence, TextThatIsNotUtf8IsReportedAndTheRestIsSaved) {
  testing_support::NoticeCapture notices;
  Owned<IJex_Filter> set(CreateJexFilter());
  CMidFltElement& e = Add(*set, "f");
  FillIeCondition(e);
  // The byte FF cannot occur in UTF-8, so this name has no valid form in the document.
  e.ie_name = "bad\xFF";
  dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("jex_filter_cfg");
  // A result of -1 does not mean that nothing was written: the rest of the condition is in the
  // document, as the load below shows.
  EXPECT_EQ(set->SaveFilterToXml(doc.get(), doc->getDocumentElement()), -1);
  ASSERT_EQ(notices.Texts().size(), 1u);
  EXPECT_NE(notices.Texts()[0].find("\"f\""), std::string::npos);
  Owned<IJex_Filter> back(CreateJexFilter());
  back->LoadFilterFromXml(doc->getDocumentElement()->getChildNodes());
  ASSERT_EQ(Elements(*back, "f").size(), 1u);
  EXPECT_EQ(Elements(*back, "f").front()->protocol_name, "UDP");
  // The unwritable name loads as empty, while its neighbour protocol_name survives.
  EXPECT_TRUE(Elements(*back, "f").front()->ie_name.empty());
}

// A missing node list counts as nothing to load and succeeds; a missing document to save into is
// an error.
TEST(FilterPersistence, NothingToLoadOrNowhereToSave) {
  Owned<IJex_Filter> set(CreateJexFilter());
  EXPECT_EQ(set->LoadFilterFromXml(nullptr), 0);
  EXPECT_EQ(Names(*Loaded("<other/>")), (std::list<std::string>{}));
  EXPECT_EQ(set->SaveFilterToXml(nullptr, nullptr), -1);
}

}  // namespace
