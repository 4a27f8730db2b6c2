/*
 * Exercises a parser that turns protocol stack XML into an array of records linked by pointers,
 * together with the lookup and the writing that start from the root record. One group of tests
 * puts XML text into a temporary file, parses it and compares a one-line rendering of the records
 * with an expected string. Another parses a file, writes it again and compares the bytes. A small
 * holder releases the parser instance when the test ends, so records are used only while that
 * holder is in scope. Links point into the record array itself, which lets the tests name a record
 * by its index.
 */
#include "dissector/stkxml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <xercesc/dom/DOM.hpp>

#include "dissector/xml.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(TALVEX_TEST_DATA) / "stk";
// Serves as input and also as expected output: the cycle test compares written bytes with it, so
// even the space before the closing ?> counts.
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

using testing_support::ReadAll;

// Holds one parser instance for the length of a scope. A copy would call DeleteInstance twice on
// the same pointer, so pass it by reference, as ParseText does.
struct Wrapper {
  CStkXmlWrapper* w;
  // CreateInstance may return null, which is kept as it is; a test that wants a clear failure
  // asserts on w before it parses.
  explicit Wrapper(unsigned long records = 1024, unsigned long extra = 0x4000)
      : w(CStkXmlWrapper::CreateInstance(records, extra)) {}
  ~Wrapper() {
    if (w) w->DeleteInstance();
  }
};

// The parsed records as one line of text:
//   root=<index> | name:pid:type{next/pid[*]->target(alg:ieId:ieName:values;...),...} | ...
// where [*] marks a default next protocol and target is the record index of the link.
std::string Describe(_SXmlProtocolNode* root, unsigned long count, _SXmlProtocolNode* records) {
  std::ostringstream out;
  // The subtraction gives an index only because root points into the records array. Describe is
  // therefore called after a successful parse only, never with the null pointers of a failed one.
  out << "root=" << (root - records);
  for (unsigned long i = 0; i < count; ++i) {
    const _SXmlProtocolNode& p = records[i];
    out << " | " << p.name << ":" << p.pid << ":" << g_szProtocolType[p.type] << "{";
    for (uint32_t j = 0; j < p.nextProtocolNum; ++j) {
      const _SXmlNextProtocolNode& n = p.nextProtocols[j];
      // Shows the pid and the target index side by side because they can differ: a link to pid 12
      // whose record is second in the file prints as B/12->1().
      out << (j ? "," : "") << n.name << "/" << n.pid << (n.isDefault ? "*" : "") << "->"
          << (n.target - records) << "(";
      for (uint32_t k = 0; k < n.conditionNum; ++k) {
        const _SCondition& c = n.conditions[k];
        out << (k ? ";" : "") << g_szConditionType[c.alg] << ":" << c.ieId << ":" << c.ieName << ":"
            << c.values;
      }
      out << ")";
    }
    out << "}";
  }
  // The text is a copy, so it stays usable after the wrapper is used for another parse.
  return out.str();
}

// Parses text as a stack file; "FAIL" when the parse fails.
std::string ParseText(const std::string& text, Wrapper& wrapper) {
  testing_support::TempDir dir;
  fs::path file = dir.path() / "case.stk";
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before ParseFile opens it. Binary mode keeps the bytes as given.
  std::ofstream(file, std::ios::binary) << text;
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  if (wrapper.w->ParseFile(file.c_str(), root, count, records) != 0) {
    // A failed parse has to leave the caller with nulls and a zero count. These checks catch a
    // parse that fills the outputs first and fails later.
    EXPECT_EQ(root, nullptr);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(records, nullptr);
    return "FAIL";
  }
  return Describe(root, count, records);
}

// Adds no white space, so an empty body gives a document element without children. Cases that need
// another document element or broken XML start from kDecl instead.
std::string Stack(const std::string& body) {
  return std::string(kDecl) + "<protocol_stack>" + body + "</protocol_stack>";
}

// Records stand in file order. In this file each pid equals its record's index, so UDP/3->3 leads
// to the fourth record; its condition reads as algorithm EQ, id 201, the element name, then the
// value 17.
const char* const kDefaultStack =
    "root=0"
    " | Ethernet_802_3:0:din{IP/1->1(EQ:18:EtherPayload.length_type:2048)}"
    " | IP:1:din{defrag/2->2(NE:195:IPv4Header.fragment_offset:0;EQ:194:IPv4Header.mf:1),"
    "UDP/3->3(EQ:201:IPv4Header.protocol:17),TCP/4->4(EQ:201:IPv4Header.protocol:6)}"
    " | defrag:2:reasm{} | UDP:3:din{} | TCP:4:din{}";

TEST(StkXmlWrapper, ReadsTheDefaultStack) {
  Wrapper wrapper;
  ASSERT_NE(wrapper.w, nullptr);
  EXPECT_EQ(ParseText(ReadAll(kData / "Ethernet_IP_default.stk"), wrapper), kDefaultStack);
}

// One row of the table below: a label for failure messages, the whole file text and the line that
// Describe should give, or FAIL.
struct ParseCase {
  const char* what;
  std::string text;
  std::string expected;
};

TEST(StkXmlWrapper, EdgeCasesOfTheFormat) {
  // The root is the first record that no link points to. With B listed before A and A linking to
  // B, A at index 1 is the root and the link shows target 0. If A and B link to each other, no
  // candidate is left and the parse fails. Numbers stop at the first character that is not a
  // digit: 0x5 gives 0, " 12abc" gives 12, and default="yes" gives 0, hence no star.
  const ParseCase cases[] = {
      {"protocol_type absent reads as din", Stack("<protocol pid=\"0\" name=\"A\"/>"), "root=0 | A:0:din{}"},
      {"protocol_type in capitals reads as din",
       Stack("<protocol pid=\"0\" name=\"A\" protocol_type=\"REASM\"/><protocol pid=\"1\" name=\"B\" "
             "protocol_type=\"DIN\"/>"),
       "root=0 | A:0:din{} | B:1:din{}"},
      {"unknown protocol_type reads as din", Stack("<protocol pid=\"0\" name=\"A\" protocol_type=\"x\"/>"),
       "root=0 | A:0:din{}"},
      {"default 2 is default, 0 and absent are not",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\" default=\"2\"/>"
             "<next_protocol pid=\"2\" name=\"C\" default=\"0\"/><next_protocol pid=\"3\" "
             "name=\"D\"/></protocol>"
             "<protocol pid=\"1\" name=\"B\"/><protocol pid=\"2\" name=\"C\"/><protocol pid=\"3\" "
             "name=\"D\"/>"),
       "root=0 | A:0:din{B/1*->1(),C/2->2(),D/3->3()} | B:1:din{} | C:2:din{} | D:3:din{}"},
      {"condition without ie_name and values",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"><condition ie_id=\"7\" "
             "alg=\"PRES\"/>"
             "</next_protocol></protocol><protocol pid=\"1\" name=\"B\"/>"),
       "root=0 | A:0:din{B/1->1(PRES:7::)} | B:1:din{}"},
      {"unknown alg reads as no algorithm; every element whose name contains condition counts",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"><condition alg=\"eq\" "
             "values=\"1\"/>"
             "<old_condition alg=\"LT\" values=\"2\"/><other alg=\"GT\"/></next_protocol></protocol>"
             "<protocol pid=\"1\" name=\"B\"/>"),
       "root=0 | A:0:din{B/1->1(:0::1;LT:0::2)} | B:1:din{}"},
      {"comments, white space and other elements change nothing",
       std::string(kDecl) +
           "\n<!-- stack -->\n<protocol_stack>\n  <!-- root -->\n  <protocol pid=\"0\" name=\"A\">\n"
           "    <note/>\n    <next_protocol pid=\"1\" name=\"B\"> <!-- c --> <condition alg=\"EQ\" "
           "values=\"1\"/>\n"
           "    </next_protocol>\n  </protocol>\n  <extra/>\n  <protocol pid=\"1\" "
           "name=\"B\"/>\n</protocol_stack>\n",
       "root=0 | A:0:din{B/1->1(EQ:0::1)} | B:1:din{}"},
      {"a link whose name differs only in case does not link",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"ip\"/></protocol><protocol "
             "pid=\"1\" name=\"IP\"/>"),
       "FAIL"},
      {"a link whose pid matches no protocol of that name does not link",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"2\" name=\"B\"/></protocol><protocol "
             "pid=\"1\" name=\"B\"/>"),
       "FAIL"},
      {"the root listed last is still the root",
       Stack("<protocol pid=\"1\" name=\"B\"/><protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" "
             "name=\"B\"/></protocol>"),
       "root=1 | B:1:din{} | A:0:din{B/1->0()}"},
      {"the first of two protocols with the same pid and name is the target",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"/></protocol>"
             "<protocol pid=\"1\" name=\"B\"/><protocol pid=\"1\" name=\"B\"/>"),
       "root=0 | A:0:din{B/1->1()} | B:1:din{} | B:1:din{}"},
      {"a cycle below the root reads",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"/></protocol>"
             "<protocol pid=\"1\" name=\"B\"><next_protocol pid=\"2\" name=\"C\"/></protocol>"
             "<protocol pid=\"2\" name=\"C\"><next_protocol pid=\"1\" name=\"B\"/></protocol>"),
       "root=0 | A:0:din{B/1->1()} | B:1:din{C/2->2()} | C:2:din{B/1->1()}"},
      {"every protocol named by a link: no root",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"/></protocol>"
             "<protocol pid=\"1\" name=\"B\"><next_protocol pid=\"0\" name=\"A\"/></protocol>"),
       "FAIL"},
      {"absent names read as empty texts and still link",
       Stack("<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\"/></protocol><protocol pid=\"1\"/>"),
       "root=0 | A:0:din{/1->1()} | :1:din{}"},
      {"numbers read by their leading digits",
       Stack("<protocol pid=\"0x5\" name=\"A\"><next_protocol pid=\" 12abc\" name=\"B\" "
             "default=\"yes\"/></protocol>"
             "<protocol pid=\"12\" name=\"B\"/>"),
       "root=0 | A:0:din{B/12->1()} | B:12:din{}"},
      {"a document element of another name is read",
       std::string(kDecl) + "<stack><protocol pid=\"0\" name=\"A\"/></stack>", "root=0 | A:0:din{}"},
      {"no protocol at all", Stack(""), "FAIL"},
      {"not well-formed", std::string(kDecl) + "<protocol_stack><protocol pid=\"0\" name=\"A\">", "FAIL"},
      {"empty file", "", "FAIL"},
  };
  // Shared by all rows on purpose: rows that fail stand between rows that succeed, so each parse
  // must start clean whatever the one before it left behind.
  Wrapper wrapper;
  for (const ParseCase& c : cases) {
    // Also labels failures of the checks inside ParseText, which could not otherwise be tied to a
    // row.
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ParseText(c.text, wrapper), c.expected);
  }
}

TEST(StkXmlWrapper, MissingFileOrAFolderFails) {
  Wrapper wrapper;
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  EXPECT_EQ(wrapper.w->ParseFile("/nonexistent/x.stk", root, count, records), -1);
  EXPECT_EQ(wrapper.w->ParseFile(nullptr, root, count, records), -1);
  // A folder (the stack folder itself, for an empty name) is no stack file; asan sees no leak.
  EXPECT_EQ(wrapper.w->ParseFile(kData.c_str(), root, count, records), -1);
}

TEST(StkXmlWrapper, RecordsThatDoNotFitTheArenaFailTheParse) {
  // Forty protocols without links, so nothing but their size can make the parse fail.
  std::string body;
  for (int i = 0; i < 40; ++i)
    body += "<protocol pid=\"" + std::to_string(i) + "\" name=\"P" + std::to_string(i) + "\"/>";
  // Room is asked for 4 records against the 40 in the text.
  Wrapper small(4, 64);
  ASSERT_NE(small.w, nullptr);
  EXPECT_EQ(ParseText(Stack(body), small), "FAIL");
  // The same wrapper parses a stack that fits afterwards.
  EXPECT_EQ(ParseText(Stack("<protocol pid=\"0\" name=\"A\"/>"), small), "root=0 | A:0:din{}");
  // The counterpart: the same text parses with the default sizes, so the failure above comes from
  // the arena and not from the XML.
  Wrapper large;
  EXPECT_NE(ParseText(Stack(body), large), "FAIL");
}

TEST(StkXmlWrapper, AbsurdArenaSizesAreRefused) {
  // ~0ul is the largest unsigned long. Each argument is tried alone with the other at zero, so
  // both need their own guard against a size that cannot be allocated.
  EXPECT_EQ(CStkXmlWrapper::CreateInstance(~0ul, 0), nullptr);
  EXPECT_EQ(CStkXmlWrapper::CreateInstance(0, ~0ul), nullptr);
}

TEST(StkXmlWrapper, WritesTheReducedFormOfTheDefaultStack) {
  testing_support::TempDir dir;
  Wrapper wrapper;
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  ASSERT_EQ(wrapper.w->ParseFile((kData / "Ethernet_IP_default.stk").c_str(), root, count, records), 0);
  fs::path out = dir.path() / "out.stk";
  // WriteFile gets the root alone, without the array or count, so it finds the other records by
  // following links.
  ASSERT_EQ(wrapper.w->WriteFile(out.c_str(), root), 0);
  EXPECT_EQ(ReadAll(out), ReadAll(kData / "Ethernet_IP_reduced.stk"));
  // The folder "no" does not exist, and WriteFile reports -1 instead of creating it.
  EXPECT_EQ(wrapper.w->WriteFile((dir.path() / "no" / "such.stk").c_str(), root), -1);
}

TEST(StkXmlWrapper, CyclicLinksAreWalkedOnce) {
  testing_support::TempDir dir;
  Wrapper wrapper;
  fs::path file = dir.path() / "cycle.stk";
  // The links run R to A to B to C, and C leads back to both B and A. R comes last in the file and
  // is the one record that no link names, so it is the root.
  std::ofstream(file, std::ios::binary) << Stack(
      "<protocol pid=\"0\" name=\"A\"><next_protocol pid=\"1\" name=\"B\"/></protocol>"
      "<protocol pid=\"1\" name=\"B\"><next_protocol pid=\"2\" name=\"C\"/></protocol>"
      "<protocol pid=\"2\" name=\"C\"><next_protocol pid=\"1\" name=\"B\"/>"
      "<next_protocol pid=\"0\" name=\"A\"/></protocol><protocol pid=\"0\" name=\"R\">"
      "<next_protocol pid=\"0\" name=\"A\"/></protocol>");
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  ASSERT_EQ(wrapper.w->ParseFile(file.c_str(), root, count, records), 0);
  EXPECT_STREQ(root->name, "R");
  EXPECT_EQ(CStkXmlWrapper::GetXmlProtocolNodeByPid(root, 2), &records[2]);
  // A pid that is absent forces the search through the whole cycle, so this call returns only if
  // visited records are not entered again.
  EXPECT_EQ(CStkXmlWrapper::GetXmlProtocolNodeByPid(root, 7), nullptr);
  // Depth first, the record itself first: pid 0 is R, not A.
  EXPECT_EQ(CStkXmlWrapper::GetXmlProtocolNodeByPid(root, 0), root);
  ASSERT_EQ(wrapper.w->WriteFile((dir.path() / "out.stk").c_str(), root), 0);
  // One element is expected per pid: A shares pid 0 with R and is left out, yet B and C, which can
  // be reached only through A, are present.
  EXPECT_EQ(ReadAll(dir.path() / "out.stk"),
            std::string(kDecl) +
                "<protocol_stack><protocol name=\"R\" pid=\"0\"/>"
                "<protocol name=\"B\" pid=\"1\"/><protocol name=\"C\" pid=\"2\"/>"
                "</protocol_stack>");
}

// The full form of a stack, as the stack editor writes it through the XML helper.
int WriteFullForm(const char* path, _SXmlProtocolNode* records, unsigned long count) {
  using dissector_xml::FromUtf8;
  auto doc = dissector_xml::CreateDocument("protocol_stack");
  xercesc::DOMElement* top = doc->getDocumentElement();
  // The converted texts are temporaries that last until the end of the statement, long enough for
  // setAttribute to read them.
  auto set = [](xercesc::DOMElement* e, const char* name, const std::string& value) {
    e->setAttribute(FromUtf8(name).get(), FromUtf8(value.c_str()).get());
  };
  // Goes through the array rather than the links, so the output keeps file order and includes
  // records that the root does not reach.
  for (unsigned long i = 0; i < count; ++i) {
    xercesc::DOMElement* p = doc->createElement(FromUtf8("protocol").get());
    set(p, "pid", std::to_string(records[i].pid));
    set(p, "name", records[i].name);
    set(p, "protocol_type", g_szProtocolType[records[i].type]);
    for (uint32_t j = 0; j < records[i].nextProtocolNum; ++j) {
      const _SXmlNextProtocolNode& n = records[i].nextProtocols[j];
      xercesc::DOMElement* e = doc->createElement(FromUtf8("next_protocol").get());
      set(e, "pid", std::to_string(n.pid));
      set(e, "name", n.name);
      set(e, "default", n.isDefault ? "1" : "0");
      for (uint32_t k = 0; k < n.conditionNum; ++k) {
        xercesc::DOMElement* c = doc->createElement(FromUtf8("condition").get());
        set(c, "ie_id", std::to_string(n.conditions[k].ieId));
        set(c, "ie_name", n.conditions[k].ieName);
        set(c, "alg", g_szConditionType[n.conditions[k].alg]);
        set(c, "values", n.conditions[k].values);
        // Creating an element does not place it in the tree; without the appendChild calls here
        // and below it would be missing from the written file.
        e->appendChild(c);
      }
      p->appendChild(e);
    }
    top->appendChild(p);
  }
  // Must run while doc is alive, since it owns the tree. The one-line layout is needed for the
  // byte comparison below.
  return dissector_xml::WriteDocument(doc.get(), path, dissector_xml::XmlLayout::OneLine);
}

// Shows that parsing keeps what the file says: a lost condition, a changed value or a different
// order of links would alter the bytes.
TEST(StkXmlWrapper, FullFormWrittenThroughTheHelperIsTheDefaultFileByteForByte) {
  testing_support::TempDir dir;
  Wrapper wrapper;
  _SXmlProtocolNode* root = nullptr;
  unsigned long count = 0;
  _SXmlProtocolNode* records = nullptr;
  ASSERT_EQ(wrapper.w->ParseFile((kData / "Ethernet_IP_default.stk").c_str(), root, count, records), 0);
  fs::path out = dir.path() / "full.stk";
  ASSERT_EQ(WriteFullForm(out.c_str(), records, count), 0);
  EXPECT_EQ(ReadAll(out), ReadAll(kData / "Ethernet_IP_default.stk"));
}

}  // namespace
