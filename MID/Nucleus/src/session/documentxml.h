#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <xercesc/dom/DOMDocument.hpp>
#include <xercesc/dom/DOMElement.hpp>

// Small helpers the session document reads and writes its elements with.
namespace session_xml {

/// A new child element of parent with that name.
xercesc::DOMElement* AddChild(xercesc::DOMDocument* doc, xercesc::DOMElement* parent, const char* name);
/// Sets a text attribute; bytes that are not UTF-8 are written as '?', so no text makes the
/// document fail.
void SetText(xercesc::DOMElement* element, const char* name, std::string_view value);
void SetSigned(xercesc::DOMElement* element, const char* name, int64_t value);
void SetUnsigned(xercesc::DOMElement* element, const char* name, uint64_t value);

/// The element's attribute as UTF-8; empty when it is missing.
std::string Text(const xercesc::DOMElement* element, const char* name);
/// The attribute as a decimal number; 0 when it is missing or not a number.
int64_t Number(const xercesc::DOMElement* element, const char* name);
/// The attribute text cut to fit a NUL-terminated field of capacity bytes, never inside a
/// UTF-8 character.
void CopyText(const xercesc::DOMElement* element, const char* name, char* out, size_t capacity);
/// The element's name as UTF-8.
std::string NameOf(const xercesc::DOMNode* node);

}  // namespace session_xml
