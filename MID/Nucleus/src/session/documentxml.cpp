/*
 * Moves values between UTF-8 strings or integers and the attributes of Xerces DOM elements. Both
 * number setters format their value and go through SetText, which cleans the bytes before
 * converting them. On the way back, Number and CopyText start from Text, so a missing attribute
 * reaches them as an empty string.
 */
#include "documentxml.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <xercesc/dom/DOMAttr.hpp>

#include "dissector/xml.h"

namespace session_xml {

using dissector_xml::FromUtf8;
using dissector_xml::ToUtf8;

namespace {

// Length of the well-formed UTF-8 sequence at text[i], or 0.
size_t SequenceLength(std::string_view text, size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  size_t length = 0;
  // The smallest code point that needs this many bytes. It exposes overlong forms: C0 AF decodes
  // to 0x2F, which is below 0x80, so it is refused.
  uint32_t min = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, min = 0x80, code = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, min = 0x800, code = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, min = 0x10000, code = lead & 0x07;
  } else {
    return 0;
  }
  if (i + length > text.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const auto next = static_cast<unsigned char>(text[i + k]);
    if ((next & 0xC0) != 0x80) return 0;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    code = (code << 6) | (next & 0x3F);
  }
  // Surrogate halves fit the bit pattern of three bytes but are not characters, so they are
  // refused along with overlong and too large codes.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  return length;
}

// The text with every byte that does not belong to a well-formed UTF-8 sequence, and every
// control character XML 1.0 cannot carry, replaced by '?'.
std::string ValidUtf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const size_t length = SequenceLength(text, i);
    const auto c = static_cast<unsigned char>(text[i]);
    if (length == 0 || (length == 1 && c < 0x20 && c != '\t' && c != '\n' && c != '\r')) {
      out += '?';
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

}  // namespace

xercesc::DOMElement* AddChild(xercesc::DOMDocument* doc, xercesc::DOMElement* parent, const char* name) {
  xercesc::DOMElement* child = doc->createElement(FromUtf8(name).get());
  parent->appendChild(child);
  return child;
}

void SetText(xercesc::DOMElement* element, const char* name, std::string_view value) {
  // Passing a C string loses nothing here, because ValidUtf8 has already turned embedded NULs into
  // '?'.
  element->setAttribute(FromUtf8(name).get(), FromUtf8(ValidUtf8(value).c_str()).get());
}

void SetSigned(xercesc::DOMElement* element, const char* name, int64_t value) {
  SetText(element, name, std::to_string(value));
}

void SetUnsigned(xercesc::DOMElement* element, const char* name, uint64_t value) {
  SetText(element, name, std::to_string(value));
}

std::string Text(const xercesc::DOMElement* element, const char* name) {
  const xercesc::DOMAttr* attribute = element->getAttributeNode(FromUtf8(name).get());
  return attribute ? ToUtf8(attribute->getValue()) : std::string();
}

int64_t Number(const xercesc::DOMElement* element, const char* name) {
  const std::string text = Text(element, name);
  const char* begin = text.data();
  const char* end = begin + text.size();
  while (begin != end && (*begin == ' ' || *begin == '\t')) ++begin;
  // from_chars accepts neither leading blanks nor a plus sign, so both are skipped by hand.
  if (begin != end && *begin == '+') ++begin;
  int64_t value = 0;
  // Digits followed by other text still count, so "12ab" gives 12. A value outside int64_t gives
  // 0.
  if (std::from_chars(begin, end, value).ec != std::errc()) return 0;
  return value;
}

void CopyText(const xercesc::DOMElement* element, const char* name, char* out, size_t capacity) {
  const std::string text = Text(element, name);
  // capacity must be at least 1, as 0 would wrap around. With capacity 4 and the bytes 'a' 'b' E2
  // 82 AC, n starts at 3, steps back over 82 and leaves "ab".
  size_t n = std::min(text.size(), capacity - 1);
  // A cut never ends inside a character: the field keeps whole UTF-8 sequences.
  if (n < text.size())
    while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

std::string NameOf(const xercesc::DOMNode* node) { return ToUtf8(node->getNodeName()); }

}  // namespace session_xml
