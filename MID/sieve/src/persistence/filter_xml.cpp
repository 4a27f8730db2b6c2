/*
 * Writes the filters of a set into a DOM document and reads them back, one element per filter with
 * a child element per condition and the fields as attributes. Saving goes from SaveFilters through
 * SaveElement to AttributeWriter, which drops a text it cannot convert and keeps going, so one bad
 * text loses its attribute and turns the result into -1. Loading goes from LoadFilters through
 * LoadFilter to LoadElement and adds to the set without clearing it. Names is shared by both ways,
 * and list values take their text form from the value_text functions.
 */
#include "persistence/filter_xml.h"

#include <list>
#include <string>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>

#include "dissector/xml.h"
#include "persistence/value_text.h"
#include "platform/notifier.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"

namespace sieve_detail {

namespace {

using dissector_xml::FromUtf8;
using dissector_xml::ToUtf8;
using dissector_xml::XmlString;
using xercesc::DOMElement;
using xercesc::DOMNode;

// Names of the elements and attributes, in the library's text form.
struct Names {
  // Saving and loading use the same fields, so a changed text here makes filters in documents
  // already saved be skipped or lose that value. They are converted once per save or load, not
  // once per attribute.
  XmlString filter = FromUtf8("jex_filter");
  XmlString filterName = FromUtf8("jex_filter_name");
  XmlString filterEnabled = FromUtf8("jex_filter_enabled");
  XmlString element = FromUtf8("jex_filter_element");
  XmlString fltType = FromUtf8("flt_type");
  XmlString matchType = FromUtf8("flt_msg_data_match_type");
  XmlString fltAlg = FromUtf8("flt_alg");
  XmlString stkName = FromUtf8("stk_name");
  XmlString stkId = FromUtf8("stk_id");
  XmlString protocolName = FromUtf8("protocol_name");
  XmlString protocolId = FromUtf8("protocol_id");
  XmlString ieName = FromUtf8("ie_name");
  XmlString ieId = FromUtf8("ie_id");
  XmlString valueFrom = FromUtf8("value_from");
  XmlString valueTo = FromUtf8("value_to");
  XmlString valueLong = FromUtf8("value_long");
  XmlString valueOct = FromUtf8("value_oct");
  XmlString valueString = FromUtf8("value_string");
};

void Report(const std::string& filter, const std::string& what) {
  const std::string text = "Display filter \"" + filter + "\": " + what;
  notifier::Show(text.c_str(), "Display filters");
}

// What a report quotes of a text read from a document: at most 64 characters.
std::string Quoted(std::string_view text) {
  // A text of 70 bytes comes out as its first 64 and three dots; one of exactly 64 stays whole.
  return text.size() > 64 ? std::string(text.substr(0, 64)) + "..." : std::string(text);
}

// Sets the attributes of one element; a text that the library cannot take (it is not UTF-8) is
// left out and reported once per element.
class AttributeWriter {
 public:
  AttributeWriter(DOMElement* element, const std::string& filter) : m_element(element), m_filter(filter) {}

  // Only XMLException stops here, so the remaining attributes are still set; a DOMException from
  // setAttribute goes up to SaveFilters and ends the save.
  void Set(const XmlString& name, const std::string& value) {
    try {
      m_element->setAttribute(name.get(), FromUtf8(value.c_str()).get());
    } catch (const xercesc::XMLException&) {
      if (m_ok) Report(m_filter, "a text is not UTF-8 and is not saved: \"" + Quoted(value) + "\"");
      m_ok = false;
    }
  }
  void Set(const XmlString& name, int32_t value) { Set(name, std::to_string(value)); }
  bool Ok() const { return m_ok; }

 private:
  DOMElement* m_element;
  // A reference: the name given to the constructor has to outlive the writer.
  const std::string& m_filter;
  bool m_ok = true;
};

template <class T, class Text>
std::string Join(const std::list<T>& values, Text text) {
  std::string joined;
  bool first = true;
  for (const T& v : values) {
    if (!first) joined += ',';
    first = false;
    joined += text(v);
  }
  return joined;
}

bool SaveElement(const Names& n, const std::string& filter, const CMidFltElement& e, DOMElement* element) {
  AttributeWriter w(element, filter);
  w.Set(n.fltType, e.flt_type);
  // A condition of another type is stored as its type alone; the rest of its fields come back as a
  // new element has them.
  if (e.flt_type != FLT_TYPE_IE) return w.Ok();
  w.Set(n.matchType, e.flt_msg_data_match_type);
  w.Set(n.fltAlg, e.flt_alg);
  w.Set(n.stkName, e.stk_name);
  w.Set(n.stkId, e.stk_id);
  w.Set(n.protocolName, e.protocol_name);
  w.Set(n.protocolId, e.protocol_id);
  w.Set(n.ieName, e.ie_name);
  w.Set(n.ieId, e.ie_id);
  w.Set(n.valueFrom, e.value_from);
  w.Set(n.valueTo, e.value_to);
  // An empty list gets no attribute, because an empty text splits into one empty piece, which
  // LoadElement would read back as the number 0.
  if (!e.value_long.empty())
    w.Set(n.valueLong, Join(e.value_long, [](int32_t v) { return std::to_string(v); }));
  if (!e.value_oct.empty())
    w.Set(n.valueOct, Join(e.value_oct, [](const COctetValue& v) {
            return HexText(std::span<const uint8_t>(v.Data(), size_t(v.Length())));
          }));
  // Strings may hold commas themselves, so they go through JoinStrings instead of Join.
  if (!e.value_string.empty()) w.Set(n.valueString, JoinStrings(e.value_string));
  return w.Ok();
}

// The attribute's value as UTF-8; false when the element does not have it.
bool Attribute(const DOMElement* element, const XmlString& name, std::string& out) {
  const xercesc::DOMAttr* attr = element->getAttributeNode(name.get());
  if (attr == nullptr) return false;
  out = ToUtf8(attr->getValue());
  return true;
}

// An element without the attribute leaves field at its value; a text without digits sets 0.
void LoadNumber(const DOMElement* element, const XmlString& name, int32_t& field) {
  std::string text;
  if (Attribute(element, name, text)) field = ReadDecimal(text);
}

void LoadElement(const Names& n, const std::string& filter, const DOMElement* element, CMidFltElement& e) {
  LoadNumber(element, n.fltType, e.flt_type);
  LoadNumber(element, n.fltAlg, e.flt_alg);
  LoadNumber(element, n.matchType, e.flt_msg_data_match_type);
  LoadNumber(element, n.stkId, e.stk_id);
  LoadNumber(element, n.protocolId, e.protocol_id);
  LoadNumber(element, n.ieId, e.ie_id);
  LoadNumber(element, n.valueFrom, e.value_from);
  LoadNumber(element, n.valueTo, e.value_to);
  Attribute(element, n.stkName, e.stk_name);
  Attribute(element, n.protocolName, e.protocol_name);
  Attribute(element, n.ieName, e.ie_name);
  std::string text;
  if (Attribute(element, n.valueString, text))
    e.value_string.splice(e.value_string.end(), SplitStrings(text));
  // The pieces are views into text, so each loop has to end before the next Attribute call
  // overwrites it.
  if (Attribute(element, n.valueLong, text))
    for (std::string_view piece : SplitAtComma(text)) e.value_long.push_back(ReadDecimal(piece));
  if (Attribute(element, n.valueOct, text)) {
    for (std::string_view piece : SplitAtComma(text)) {
      std::vector<uint8_t> bytes;
      // An empty piece is valid and adds an octet value of no bytes; a bad one is reported and the
      // others are still read.
      if (BytesFromHex(piece, bytes))
        e.value_oct.emplace_back(bytes.data(), int(bytes.size()));
      else
        Report(filter, "the octet value \"" + Quoted(piece) + "\" is not hexadecimal text and is skipped");
    }
  }
}

bool IsElement(const DOMNode* node, const XmlString& name) {
  return node != nullptr && node->getNodeType() == DOMNode::ELEMENT_NODE &&
         xercesc::XMLString::equals(node->getNodeName(), name.get());
}

void LoadFilter(IJex_Filter& set, const Names& n, const DOMElement* element) {
  std::string name;
  // The loop below appends to the name already extended, so with f and f_0 taken the filter
  // becomes f_0_1.
  Attribute(element, n.filterName, name);
  // The set has finitely many filters, so a free name comes up.
  for (int counter = 0; set.CreateOneFilter(name.c_str()) != 0; ++counter)
    name += "_" + std::to_string(counter);
  std::string enabled;
  // name is final by now; with the name as read from the document this could switch a filter that
  // was in the set before.
  if (Attribute(element, n.filterEnabled, enabled)) set.EnableFilter(name.c_str(), ReadDecimal(enabled) != 0);
  for (const DOMNode* child = element->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
    if (!IsElement(child, n.element)) continue;
    CMidFltElement* e = set.CreateOneFilterElement(name.c_str());
    if (e != nullptr) LoadElement(n, name, static_cast<const DOMElement*>(child), *e);
  }
}

}  // namespace

int SaveFilters(IJex_Filter& set, xercesc::DOMDocument* document, DOMElement* parent) {
  if (document == nullptr || parent == nullptr) return -1;
  try {
    const Names n;
    bool ok = true;
    std::list<std::string> names;
    set.GetFilterNameList(&names);
    for (std::string& name : names) {
      std::list<CMidFltElement*>* elements = nullptr;
      if (set.GetFilterElemList(name, elements) != 0 || elements == nullptr) continue;
      DOMElement* filter = document->createElement(n.filter.get());
      AttributeWriter w(filter, name);
      w.Set(n.filterName, name);
      w.Set(n.filterEnabled, set.GetFilterEnableStatus(name.c_str()) ? 1 : 0);
      ok = w.Ok() && ok;
      for (const CMidFltElement* e : *elements) {
        DOMElement* element = document->createElement(n.element.get());
        filter->appendChild(element);
        // SaveElement stands first so that an earlier failure does not short-circuit it and leave
        // this condition unwritten.
        ok = SaveElement(n, name, *e, element) && ok;
      }
      // Attached only when complete: an exception while building leaves no half-filled filter in
      // parent, though filters appended before it stay.
      parent->appendChild(filter);
    }
    return ok ? 0 : -1;
  } catch (...) {
    // A document that refuses a child (another document's parent, a read-only node).
    return -1;
  }
}

int LoadFilters(IJex_Filter& set, xercesc::DOMNodeList* nodes) {
  if (nodes == nullptr) return 0;
  try {
    const Names n;
    for (XMLSize_t i = 0; i < nodes->getLength(); ++i) {
      const DOMNode* node = nodes->item(i);
      if (IsElement(node, n.filter)) LoadFilter(set, n, static_cast<const DOMElement*>(node));
    }
  } catch (...) {
    // Only a text that the library cannot turn into UTF-8 throws; what was read stays.
  }
  return 0;
}

}  // namespace sieve_detail
