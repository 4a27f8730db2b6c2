#pragma once

#include <memory>
#include <string>
#include <vector>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>

#include "platform/export.h"

/// Starts the XML library for the process on construction and ends it on destruction. A program
/// holds one for its whole life; every XML reader and writer of the system runs inside it.
class TALVEX_EXPORT CXercesCtrler {
 public:
  /// Initialises the XML library (default locale, no panic handler, no memory manager of our own).
  /// An XMLException of the library is passed on to the caller, so a program that holds a static
  /// instance does not start.
  CXercesCtrler();
  /// Terminates the XML library; errors while terminating are dropped.
  ~CXercesCtrler();
  CXercesCtrler(const CXercesCtrler&) = delete;
  CXercesCtrler& operator=(const CXercesCtrler&) = delete;
};

/// The one place that makes the XML parsers and writers of the system. Parsers made here never
/// load an external DTD, an external entity or a schema, whatever validation scheme is asked for,
/// and refuse documents whose entities expand beyond a fixed limit.
namespace dissector_xml {

/// A DOM parser with namespace processing as asked. Every external resource the document names
/// (DTD, general or parameter entity) is read as empty text, and schemas are never loaded. With
/// no grammar ever loaded there is nothing to validate against, so every scheme is run as
/// Val_Never (the library also leaks memory for each external document type it skips while
/// validating); a document's own internal declarations still apply. The error handler is the
/// caller's (it must outlive the parser); NULL keeps the library's default, which stops the parse
/// on the first fatal error.
TALVEX_EXPORT std::unique_ptr<xercesc::XercesDOMParser> CreateDomParser(
    xercesc::XercesDOMParser::ValSchemes scheme, bool namespaces, xercesc::ErrorHandler* handler);

/// Where an element stands in the document a parser of CreateLocatingDomParser read.
struct ElementSource {
  int line = 0;                                     ///< line on which the start tag ends; 0: unknown
  std::vector<const xercesc::DOMAttr*> attributes;  ///< the element's attributes in document order
};

/// As CreateDomParser, and the parser also records, for every element of the document it parses,
/// the line of its start tag and the order in which its attributes stand (the DOM lists them by
/// name). The records of a parse are replaced by the next parse.
TALVEX_EXPORT std::unique_ptr<xercesc::XercesDOMParser> CreateLocatingDomParser(
    xercesc::XercesDOMParser::ValSchemes scheme, bool namespaces, xercesc::ErrorHandler* handler);

/// The source of an element of the document that parser read last. For a parser not made by
/// CreateLocatingDomParser, or an element it did not read, line 0 and the attributes in the DOM's
/// own order.
TALVEX_EXPORT ElementSource SourceOf(const xercesc::XercesDOMParser& parser,
                                     const xercesc::DOMElement* element);

/// Releases a document made by CreateDocument.
struct DocumentRelease {
  void operator()(xercesc::DOMDocument* doc) const { doc->release(); }
};
using DocumentPtr = std::unique_ptr<xercesc::DOMDocument, DocumentRelease>;

/// A new document whose document element has the given name (UTF-8), made through the DOM
/// implementation "Core"; NULL when the library cannot make it.
TALVEX_EXPORT DocumentPtr CreateDocument(const char* rootElement);

/// How a document is laid out when written.
enum class XmlLayout {
  OneLine,  ///< no indentation and no line break: the declaration followed at once by the elements
  Pretty,   ///< indented, one element per line
};

/// Writes a document, laid out by the serializer of the DOM implementation "LS" in UTF-8 without
/// byte-order mark, to the file at path (created or overwritten), or to the standard output when
/// path is NULL. 0, or -1 when the file cannot be created, any write or the close fails, or the
/// library throws.
TALVEX_EXPORT int WriteDocument(const xercesc::DOMNode* doc, const char* path, XmlLayout layout);

/// A UTF-8 copy of a text of the XML library; empty for NULL.
TALVEX_EXPORT std::string ToUtf8(const XMLCh* text);

/// Owns a text of the XML library made by FromUtf8.
struct XmlStringRelease {
  TALVEX_EXPORT void operator()(XMLCh* text) const;
};
using XmlString = std::unique_ptr<XMLCh, XmlStringRelease>;

/// The text of the XML library for a UTF-8 text (NULL reads as empty); never NULL. Bytes that are
/// not UTF-8 make the library throw its TranscodingException.
TALVEX_EXPORT XmlString FromUtf8(const char* text);

}  // namespace dissector_xml
