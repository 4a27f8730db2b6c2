#include "dissector/xml.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "testing/files.h"
#include "testing/gtest/xml_environment.h"
#include "testing/temp_dir.h"

namespace {

using namespace xercesc;
using testing_support::ReadAll;

void Write(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The elements below node as "name[attr=value,...]" texts; entity references are looked into.
std::string Describe(const DOMNode* node) {
  std::string out;
  for (const DOMNode* child = node->getFirstChild(); child; child = child->getNextSibling()) {
    if (child->getNodeType() == DOMNode::ELEMENT_NODE) {
      out += dissector_xml::ToUtf8(child->getNodeName()) + "[";
      DOMNamedNodeMap* attributes = child->getAttributes();
      for (XMLSize_t i = 0; i < attributes->getLength(); ++i)
        out += dissector_xml::ToUtf8(attributes->item(i)->getNodeName()) + "=" +
               dissector_xml::ToUtf8(attributes->item(i)->getNodeValue()) + ",";
      out += "]";
    } else if (child->getNodeType() == DOMNode::ENTITY_REFERENCE_NODE) {
      out += Describe(child);
    }
  }
  return out;
}

// Parses path with a parser of the helper and describes the document element's children.
std::string ParseWithHelper(const std::filesystem::path& path, XercesDOMParser::ValSchemes scheme,
                            bool locating = false) {
  HandlerBase handler;
  auto parser = locating ? dissector_xml::CreateLocatingDomParser(scheme, true, &handler)
                         : dissector_xml::CreateDomParser(scheme, true, &handler);
  parser->parse(LocalFileInputSource(dissector_xml::FromUtf8(path.c_str()).get()));
  return Describe(parser->getDocument()->getDocumentElement());
}

TEST(XercesCtrler, NestedStartsAndEndsKeepTheLibraryUsable) {
  { CXercesCtrler inner; }
  // The environment's start still holds: the library works after the inner end.
  auto doc = dissector_xml::CreateDocument("x");
  ASSERT_TRUE(doc);
}

TEST(XmlParser, NeverLoadsExternalDtdsOrEntities) {
  testing_support::TempDir dir;
  // Loaded, the DTD would default every protocol to "reasm" and the entity would add an element.
  Write(dir.path() / "outside.dtd", "<!ATTLIST protocol protocol_type CDATA \"reasm\">");
  Write(dir.path() / "secret.txt", "<protocol name=\"leaked\"/>");
  const std::string doc =
      "<?xml version=\"1.0\"?>\n"
      "<!DOCTYPE protocol_stack SYSTEM \"" +
      (dir.path() / "outside.dtd").string() +
      "\" [\n"
      "  <!ENTITY secret SYSTEM \"" +
      (dir.path() / "secret.txt").string() +
      "\">\n"
      "  <!ENTITY % remote SYSTEM \"" +
      (dir.path() / "outside.dtd").string() +
      "\">\n"
      "  %remote;\n"
      "]>\n"
      "<protocol_stack><protocol name=\"a\"/>&secret;</protocol_stack>";
  Write(dir.path() / "doc.xml", doc);
  for (auto scheme : {XercesDOMParser::Val_Never, XercesDOMParser::Val_Auto, XercesDOMParser::Val_Always}) {
    SCOPED_TRACE(scheme);
    EXPECT_EQ(ParseWithHelper(dir.path() / "doc.xml", scheme), "protocol[name=a,]");
    EXPECT_EQ(ParseWithHelper(dir.path() / "doc.xml", scheme, true), "protocol[name=a,]");
  }
}

// Readers whose rules depend on the order of attributes, or that name the line of a bad element,
// need what the DOM does not keep: it lists attributes by name.
TEST(XmlParser, LocatingParserKeepsLinesAndAttributeOrder) {
  testing_support::TempDir dir;
  Write(dir.path() / "doc.xml",
        "<?xml version=\"1.0\"?>\n"
        "<root>\n"
        "  <v zeta=\"1\" source=\"call\"\n"
        "     alpha=\"2\"/>\n"
        "  <w><x b=\"1\" a=\"2\"></x></w>\n"
        "</root>\n");
  HandlerBase handler;
  auto names = [](const dissector_xml::ElementSource& source) {
    std::string out;
    for (const DOMAttr* a : source.attributes) out += dissector_xml::ToUtf8(a->getName()) + " ";
    return out;
  };
  auto locating = dissector_xml::CreateLocatingDomParser(XercesDOMParser::Val_Auto, true, &handler);
  auto plain = dissector_xml::CreateDomParser(XercesDOMParser::Val_Auto, true, &handler);
  for (auto* parser : {locating.get(), plain.get()})
    parser->parse(LocalFileInputSource(dissector_xml::FromUtf8((dir.path() / "doc.xml").c_str()).get()));

  const DOMElement* root = locating->getDocument()->getDocumentElement();
  const DOMElement* v = root->getFirstElementChild();
  const DOMElement* x = v->getNextElementSibling()->getFirstElementChild();
  EXPECT_EQ(dissector_xml::SourceOf(*locating, root).line, 2);
  EXPECT_EQ(dissector_xml::SourceOf(*locating, v).line, 4) << "the line on which the start tag ends";
  EXPECT_EQ(names(dissector_xml::SourceOf(*locating, v)), "zeta source alpha ");
  EXPECT_EQ(dissector_xml::SourceOf(*locating, x).line, 5);
  EXPECT_EQ(names(dissector_xml::SourceOf(*locating, x)), "b a ");

  const DOMElement* plainV = plain->getDocument()->getDocumentElement()->getFirstElementChild();
  EXPECT_EQ(dissector_xml::SourceOf(*plain, plainV).line, 0);
  EXPECT_EQ(names(dissector_xml::SourceOf(*plain, plainV)), "alpha source zeta ") << "the DOM's own order";
  EXPECT_EQ(dissector_xml::SourceOf(*locating, plainV).line, 0) << "an element of another document";

  // A second parse replaces the records of the first.
  Write(dir.path() / "two.xml", "<r\n  q=\"1\" p=\"2\"/>");
  locating->parse(LocalFileInputSource(dissector_xml::FromUtf8((dir.path() / "two.xml").c_str()).get()));
  const DOMElement* r = locating->getDocument()->getDocumentElement();
  EXPECT_EQ(dissector_xml::SourceOf(*locating, r).line, 2);
  EXPECT_EQ(names(dissector_xml::SourceOf(*locating, r)), "q p ");
}

TEST(XmlParser, RefusesEntitiesThatExpandWithoutBound) {
  testing_support::TempDir dir;
  std::string doc = "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n<!ENTITY e0 \"lol\">\n";
  for (int i = 1; i < 10; ++i) {
    std::string refs;
    for (int k = 0; k < 10; ++k) refs += "&e" + std::to_string(i - 1) + ";";
    doc += "<!ENTITY e" + std::to_string(i) + " \"" + refs + "\">\n";
  }
  doc += "]>\n<r>&e9;</r>";
  Write(dir.path() / "bomb.xml", doc);
  EXPECT_ANY_THROW(ParseWithHelper(dir.path() / "bomb.xml", XercesDOMParser::Val_Never));
}

TEST(XmlWriter, OneLineAndPrettyLayouts) {
  testing_support::TempDir dir;
  auto doc = dissector_xml::CreateDocument("protocol_stack");
  ASSERT_TRUE(doc);
  DOMElement* child = doc->createElement(dissector_xml::FromUtf8("protocol").get());
  child->setAttribute(dissector_xml::FromUtf8("name").get(), dissector_xml::FromUtf8("Ethernet_802_3").get());
  doc->getDocumentElement()->appendChild(child);

  ASSERT_EQ(dissector_xml::WriteDocument(doc.get(), (dir.path() / "one.xml").c_str(),
                                         dissector_xml::XmlLayout::OneLine),
            0);
  EXPECT_EQ(ReadAll(dir.path() / "one.xml"),
            "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>"
            "<protocol_stack><protocol name=\"Ethernet_802_3\"/></protocol_stack>");

  ASSERT_EQ(dissector_xml::WriteDocument(doc.get(), (dir.path() / "pretty.xml").c_str(),
                                         dissector_xml::XmlLayout::Pretty),
            0);
  std::string pretty = ReadAll(dir.path() / "pretty.xml");
  EXPECT_NE(pretty.find("\n  <protocol name=\"Ethernet_802_3\"/>\n"), std::string::npos) << pretty;
  EXPECT_NE(static_cast<unsigned char>(pretty[0]), 0xEF) << "no byte-order mark";
}

TEST(XmlWriter, ReportsAFileThatCannotBeWritten) {
  testing_support::TempDir dir;
  auto doc = dissector_xml::CreateDocument("protocol_stack");
  EXPECT_EQ(dissector_xml::WriteDocument(doc.get(), (dir.path() / "missing" / "x.xml").c_str(),
                                         dissector_xml::XmlLayout::OneLine),
            -1);
  if (std::filesystem::exists("/dev/full")) {
    EXPECT_EQ(dissector_xml::WriteDocument(doc.get(), "/dev/full", dissector_xml::XmlLayout::OneLine), -1);
  }
  EXPECT_EQ(dissector_xml::WriteDocument(nullptr, (dir.path() / "x.xml").c_str(),
                                         dissector_xml::XmlLayout::OneLine),
            -1);
}

TEST(XmlText, Utf8RoundTrip) {
  const char* text = "Ger\xC3\xA4t \xE2\x82\xAC";
  EXPECT_EQ(dissector_xml::ToUtf8(dissector_xml::FromUtf8(text).get()), text);
  EXPECT_EQ(dissector_xml::ToUtf8(dissector_xml::FromUtf8(nullptr).get()), "");
  EXPECT_EQ(dissector_xml::ToUtf8(nullptr), "");
}

}  // namespace
