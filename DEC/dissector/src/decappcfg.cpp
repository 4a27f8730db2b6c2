// CStk::ParseDecAppIeCfgFile: reading an IE selection file and resolving it against a stack.
#include "dissector/decappcfg.h"

#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <system_error>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include "dissector/ctifile.h"
#include "dissector/dirmanager.h"
#include "dissector/stk.h"
#include "dissector/xml.h"

using namespace xercesc;

namespace {

// Longest path of an IE selection file, as the configuration directory and file name are joined
// in a buffer of 1024 characters.
constexpr size_t kMaxPath = 1023;

// The reader of one IE selection file: a DOM parser (no grammar, namespaces on) whose error handler
// ignores warnings and errors and throws on the first fatal error. One is made for each call.
class CDecAppCfgXmlFileWrapper {
 public:
  CDecAppCfgXmlFileWrapper()
      : m_parser(dissector_xml::CreateDomParser(XercesDOMParser::Val_Always, true, &m_handler)) {}
  virtual ~CDecAppCfgXmlFileWrapper() = default;
  CDecAppCfgXmlFileWrapper(const CDecAppCfgXmlFileWrapper&) = delete;
  CDecAppCfgXmlFileWrapper& operator=(const CDecAppCfgXmlFileWrapper&) = delete;

  // The document element of the file at path; NULL when the file is missing, not well-formed or
  // has none. The element lives as long as the wrapper. May throw the library's exceptions.
  DOMElement* Parse(const std::string& path) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) return nullptr;
    dissector_xml::XmlString file = dissector_xml::FromUtf8(path.c_str());
    m_parser->parse(LocalFileInputSource(file.get()));
    DOMDocument* doc = m_parser->getDocument();
    return doc ? doc->getDocumentElement() : nullptr;
  }

 private:
  HandlerBase m_handler;  // declared first: the parser keeps a pointer to it
  std::unique_ptr<XercesDOMParser> m_parser;
};

// Copies an attribute's text into a field of N characters; false when it does not fit, since a
// cut name would silently name some other protocol or IE.
template <size_t N>
bool CopyField(const DOMElement* element, const XMLCh* attribute, char (&field)[N]) {
  std::string text = dissector_xml::ToUtf8(element->getAttribute(attribute));
  if (text.size() >= N) return false;
  std::memcpy(field, text.c_str(), text.size() + 1);
  return true;
}

bool IsElementNamed(const DOMNode* node, const XMLCh* name) {
  return node->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(node->getNodeName(), name);
}

}  // namespace

int CStk::ParseDecAppIeCfgFile(const char* fileName, std::map<std::string, _DecAppCfgIeInfo*>& ies) {
  if (!fileName) return -1;
  for (const auto& [unique, record] : ies)
    if (!record) return -1;
  std::string path = std::string(m_pDirManager->GetConfDir()) + fileName;
  if (path.size() > kMaxPath) return -1;

  // Records the file names; a record it leaves out cannot be resolved.
  std::set<const _DecAppCfgIeInfo*> named;
  try {
    CDecAppCfgXmlFileWrapper reader;
    DOMElement* top = reader.Parse(path);
    if (!top) return -1;
    dissector_xml::XmlString entry = dissector_xml::FromUtf8("interested_ie");
    dissector_xml::XmlString uniqueIeName = dissector_xml::FromUtf8("unique_ie_name");
    dissector_xml::XmlString protocolName = dissector_xml::FromUtf8("unique_protocol_name_in_stk");
    dissector_xml::XmlString ieName = dissector_xml::FromUtf8("ie_name");
    for (const DOMNode* child = top->getFirstChild(); child; child = child->getNextSibling()) {
      if (!IsElementNamed(child, entry.get())) continue;
      const auto* element = static_cast<const DOMElement*>(child);
      if (!element->hasAttribute(uniqueIeName.get())) return -1;
      auto it = ies.find(dissector_xml::ToUtf8(element->getAttribute(uniqueIeName.get())));
      if (it == ies.end()) return -1;
      _DecAppCfgIeInfo* record = it->second;
      if (!CopyField(element, protocolName.get(), record->protocolName)) return -1;
      if (!CopyField(element, ieName.get(), record->ieName)) return -1;
      named.insert(record);
    }
  } catch (...) {
    return -1;
  }

  for (const auto& [unique, record] : ies) {
    if (!named.count(record)) return -1;
    CProtocol* protocol = GetProtocolByName(record->protocolName);
    if (!protocol) return -1;
    record->protocolId = protocol->GetProtocolId();
    CCtiFile* catalogue = protocol->GetCtiFile();
    if (!catalogue) return -1;
    record->ieId = catalogue->GetIeIdByIdentifier(record->ieName);
  }
  return 0;
}
