#include "dissector/xml.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/internal/XMLScanner.hpp>
#include <xercesc/sax/Locator.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/TransService.hpp>
#include <xercesc/util/XMLEntityResolver.hpp>
#include <xercesc/util/XMLException.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

using namespace xercesc;

CXercesCtrler::CXercesCtrler() {
  try {
    XMLPlatformUtils::Initialize();
  } catch (const XMLException& e) {
    // The message is not shown anywhere; it is released and the exception goes on.
    char* message = XMLString::transcode(e.getMessage());
    XMLString::release(&message);
    throw;
  }
}

CXercesCtrler::~CXercesCtrler() {
  try {
    XMLPlatformUtils::Terminate();
  } catch (const XMLException&) {
  }
}

namespace dissector_xml {
namespace {

// Every external resource a document names resolves to empty text, so nothing outside the
// document is ever opened, whatever the validation scheme makes the scanner ask for.
class EmptyEntityResolver final : public XMLEntityResolver {
 public:
  InputSource* resolveEntity(XMLResourceIdentifier*) override {
    static const XMLByte kNothing[1] = {0};
    return new MemBufInputSource(kNothing, 0, "", false);
  }
};

// Internal entities that expand into each other can still grow a small file without bound.
constexpr XMLSize_t kEntityExpansionLimit = 10000;

EmptyEntityResolver& Resolver() {
  static EmptyEntityResolver resolver;
  return resolver;
}

SecurityManager& Limits() {
  static SecurityManager* limits = [] {
    static SecurityManager manager;
    manager.setEntityExpansionLimit(kEntityExpansionLimit);
    return &manager;
  }();
  return *limits;
}

const XMLCh kCore[] = {chLatin_C, chLatin_o, chLatin_r, chLatin_e, chNull};
const XMLCh kLS[] = {chLatin_L, chLatin_S, chNull};

// Writes bytes to the file at path (created or overwritten), or to the standard output for NULL.
int WriteBytes(const char* path, const XMLByte* bytes, XMLSize_t length) {
  std::FILE* file = path ? std::fopen(path, "wb") : stdout;
  if (!file) return -1;
  bool ok = std::fwrite(bytes, 1, length, file) == length;
  ok = std::fflush(file) == 0 && ok;
  if (path) ok = std::fclose(file) == 0 && ok;
  return ok ? 0 : -1;
}

void SetIfPossible(DOMConfiguration* config, const XMLCh* name, bool value) {
  if (config->canSetParameter(name, value)) config->setParameter(name, value);
}

void Configure(XercesDOMParser& parser, bool namespaces, ErrorHandler* handler) {
  // Validating would make the scanner read the external subset regardless of the settings below.
  parser.setValidationScheme(XercesDOMParser::Val_Never);
  parser.setDoNamespaces(namespaces);
  parser.setDoSchema(false);
  parser.setLoadSchema(false);
  parser.setValidationSchemaFullChecking(false);
  parser.setLoadExternalDTD(false);
  parser.setDisableDefaultEntityResolution(true);
  parser.setXMLEntityResolver(&Resolver());
  parser.setSecurityManager(&Limits());
  if (handler) parser.setErrorHandler(handler);
}

// Records each element's line and attribute order while the scanner still knows them; the DOM
// keeps neither.
class LocatingDomParser final : public XercesDOMParser {
 public:
  struct Record {
    int line = 0;
    std::vector<std::basic_string<XMLCh>> attributeNames;  // qualified names, document order
  };

  const Record* Find(const DOMElement* element) const {
    auto it = m_records.find(element);
    return it == m_records.end() ? nullptr : &it->second;
  }

  void startDocument() override {
    m_records.clear();
    XercesDOMParser::startDocument();
  }

  void startElement(const XMLElementDecl& decl, const unsigned int urlId, const XMLCh* const prefix,
                    const RefVectorOf<XMLAttr>& attributes, const XMLSize_t count, const bool isEmpty,
                    const bool isRoot) override {
    XercesDOMParser::startElement(decl, urlId, prefix, attributes, count, isEmpty, isRoot);
    // The element just made is the current node, also for an empty element.
    const DOMNode* element = getCurrentNode();
    if (!element || element->getNodeType() != DOMNode::ELEMENT_NODE) return;
    Record& record = m_records[element];
    const Locator* locator = getScanner() ? getScanner()->getLocator() : nullptr;
    const XMLFileLoc line = locator ? locator->getLineNumber() : 0;
    record.line = line > XMLFileLoc(INT32_MAX) ? INT32_MAX : int(line);
    record.attributeNames.clear();
    for (XMLSize_t i = 0; i < count; ++i)
      record.attributeNames.emplace_back(attributes.elementAt(i)->getQName());
  }

 private:
  std::unordered_map<const DOMNode*, Record> m_records;
};

}  // namespace

std::unique_ptr<XercesDOMParser> CreateDomParser(XercesDOMParser::ValSchemes /*scheme*/, bool namespaces,
                                                 ErrorHandler* handler) {
  auto parser = std::make_unique<XercesDOMParser>();
  Configure(*parser, namespaces, handler);
  return parser;
}

std::unique_ptr<XercesDOMParser> CreateLocatingDomParser(XercesDOMParser::ValSchemes /*scheme*/,
                                                         bool namespaces, ErrorHandler* handler) {
  auto parser = std::make_unique<LocatingDomParser>();
  Configure(*parser, namespaces, handler);
  return parser;
}

ElementSource SourceOf(const XercesDOMParser& parser, const DOMElement* element) {
  ElementSource source;
  if (!element) return source;
  const auto* locating = dynamic_cast<const LocatingDomParser*>(&parser);
  const LocatingDomParser::Record* record = locating ? locating->Find(element) : nullptr;
  if (record) {
    source.line = record->line;
    for (const auto& name : record->attributeNames)
      if (const DOMAttr* attribute = element->getAttributeNode(name.c_str()))
        source.attributes.push_back(attribute);
    return source;
  }
  const DOMNamedNodeMap* attributes = element->getAttributes();
  for (XMLSize_t i = 0; attributes && i < attributes->getLength(); ++i)
    source.attributes.push_back(static_cast<const DOMAttr*>(attributes->item(i)));
  return source;
}

DocumentPtr CreateDocument(const char* rootElement) {
  DOMImplementation* impl = DOMImplementationRegistry::getDOMImplementation(kCore);
  if (!impl) return nullptr;
  XmlString name = FromUtf8(rootElement);
  return DocumentPtr(impl->createDocument(nullptr, name.get(), nullptr));
}

int WriteDocument(const DOMNode* doc, const char* path, XmlLayout layout) {
  if (!doc) return -1;
  try {
    auto* impl = dynamic_cast<DOMImplementationLS*>(DOMImplementationRegistry::getDOMImplementation(kLS));
    if (!impl) return -1;
    std::unique_ptr<DOMLSSerializer, void (*)(DOMLSSerializer*)> writer(
        impl->createLSSerializer(), [](DOMLSSerializer* w) { w->release(); });
    DOMConfiguration* config = writer->getDomConfig();
    if (layout == XmlLayout::OneLine) {
      // The stack files of the system were always written with exactly this sequence; the last
      // settings win, giving an unindented document on the declaration's line.
      SetIfPossible(config, XMLUni::fgDOMWRTDiscardDefaultContent, true);
      SetIfPossible(config, XMLUni::fgDOMWRTFormatPrettyPrint, true);
      SetIfPossible(config, XMLUni::fgDOMWRTSplitCdataSections, false);
      SetIfPossible(config, XMLUni::fgDOMWRTDiscardDefaultContent, false);
      SetIfPossible(config, XMLUni::fgDOMWRTFormatPrettyPrint, false);
    } else {
      SetIfPossible(config, XMLUni::fgDOMWRTFormatPrettyPrint, true);
    }
    SetIfPossible(config, XMLUni::fgDOMWRTBOM, false);

    std::unique_ptr<DOMLSOutput, void (*)(DOMLSOutput*)> output(impl->createLSOutput(),
                                                                [](DOMLSOutput* o) { o->release(); });
    // The document is laid out in memory and written here, because a file target of the
    // library drops the errors of its final write and close.
    MemBufFormatTarget target;
    output->setByteStream(&target);
    if (!writer->write(doc, output.get())) return -1;
    return WriteBytes(path, target.getRawBuffer(), target.getLen());
  } catch (...) {
    return -1;
  }
}

std::string ToUtf8(const XMLCh* text) {
  if (!text || !*text) return {};
  TranscodeToStr utf8(text, XMLString::stringLen(text), "UTF-8");
  return std::string(reinterpret_cast<const char*>(utf8.str()), utf8.length());
}

void XmlStringRelease::operator()(XMLCh* text) const { XMLString::release(&text); }

XmlString FromUtf8(const char* text) {
  if (!text) text = "";
  const auto* bytes = reinterpret_cast<const XMLByte*>(text);
  TranscodeFromStr utf16(bytes, XMLString::stringLen(text), "UTF-8");
  XMLCh* adopted = utf16.adopt();
  if (!adopted) {
    static const XMLCh kEmpty[] = {chNull};
    adopted = XMLString::replicate(kEmpty);
  }
  return XmlString(adopted);
}

}  // namespace dissector_xml
