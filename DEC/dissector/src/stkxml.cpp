/*
 * Reads a protocol stack file into linked records and writes such records back as XML. ParseFile
 * builds a DOM, copies what it needs into one fixed-size arena, resolves each next protocol to a
 * record of the same file and picks the root. Records, arrays and strings all live in that arena,
 * so they are valid only until the next ParseFile on the same wrapper or its DeleteInstance.
 * Running out of arena space ends the parse with -1.
 */
#include "dissector/stkxml.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <new>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/XMLString.hpp>

#include "decimal_text.h"
#include "dissector/xml.h"

using namespace xercesc;
using dissector_detail::LeadingDecimal;
using dissector_xml::FromUtf8;
using dissector_xml::ToUtf8;

// The parser casts the position of a matching text straight to the enum, so the order here must
// follow the enumerators; "reasm" at position 1 becomes the type with value 1.
const char g_szProtocolType[kProtocolTypeCount][32] = {"din", "reasm"};
// Positions are cast to _EConditionType in the same way: "GE" at position 3 yields value 3.
// Inserting a text in the middle shifts the meaning of those after it.
const char g_szConditionType[kConditionTypeCount][32] = {"",   "EQ", "GT",  "GE",  "LT",
                                                         "LE", "NE", "RNG", "PRES"};

namespace {

// The records were 21 bytes (protocol, next protocol) and 16 bytes (condition) where the arena
// sizes were first chosen; here they are larger and pointer-aligned, so the sizes the callers
// pass are scaled up.
constexpr size_t kAlign = alignof(void*);
// The larger record type sets the size, and the added kAlign leaves room for the padding AllocMem
// may skip in front of an array.
constexpr size_t kRecordBytes = std::max(sizeof(_SXmlProtocolNode), sizeof(_SXmlNextProtocolNode)) + kAlign;
constexpr size_t kExtraScale = 2;
// AllocMem rounds up to kAlign and no further, so a record with a stricter alignment would be
// misplaced.
static_assert(alignof(_SXmlProtocolNode) <= kAlign && alignof(_SXmlNextProtocolNode) <= kAlign &&
              alignof(_SCondition) <= kAlign);

// A failed allocation ends the parse of the whole file.
struct ArenaFull {};

// Element and attribute names, as texts of the XML library.
struct Names {
  dissector_xml::XmlString protocol = FromUtf8("protocol");
  dissector_xml::XmlString nextProtocol = FromUtf8("next_protocol");
  dissector_xml::XmlString condition = FromUtf8("condition");
  dissector_xml::XmlString pid = FromUtf8("pid");
  dissector_xml::XmlString name = FromUtf8("name");
  dissector_xml::XmlString protocolType = FromUtf8("protocol_type");
  dissector_xml::XmlString isDefault = FromUtf8("default");
  dissector_xml::XmlString ieId = FromUtf8("ie_id");
  dissector_xml::XmlString ieName = FromUtf8("ie_name");
  dissector_xml::XmlString alg = FromUtf8("alg");
  dissector_xml::XmlString values = FromUtf8("values");
};

bool IsElementNamed(const DOMNode* node, const XMLCh* name) {
  return node->getNodeType() == DOMNode::ELEMENT_NODE && XMLString::equals(node->getNodeName(), name);
}

// Matches on part of the name: patternMatch returns the position found or -1, so "my_condition"
// (position 3) counts as a condition too.
bool IsElementContaining(const DOMNode* node, const XMLCh* part) {
  return node->getNodeType() == DOMNode::ELEMENT_NODE &&
         XMLString::patternMatch(node->getNodeName(), part) >= 0;
}

}  // namespace

// The parse steps, kept apart from the public class so that its header needs no XML types.
struct CStkXmlWrapper::Parse {
  CStkXmlWrapper& self;
  Names names;

  template <typename Match>
  static size_t GetSubNodeNum(const DOMNode* parent, Match match) {
    size_t count = 0;
    for (const DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
      if (match(child)) ++count;
    return count;
  }

  template <typename Record>
  Record* Take(size_t count) {
    // No children means a null array with a count of 0, which is not a failure; this test keeps it
    // apart from the null that AllocMem returns when the arena is full.
    if (count == 0) return nullptr;
    // Keeps the multiplication below from wrapping to a small size that the arena would grant.
    if (count > std::numeric_limits<size_t>::max() / sizeof(Record)) throw ArenaFull{};
    void* memory = self.AllocMem(count * sizeof(Record));
    if (!memory) throw ArenaFull{};
    return static_cast<Record*>(memory);
  }

  char* Text(const DOMElement* element, const XMLCh* attribute) {
    // A missing attribute reads as empty text, so the stored string is never null and
    // LinkProtocolNode can pass it to strcmp.
    std::string text = ToUtf8(element->getAttribute(attribute));
    char* copy = self.CopyString(text.data(), text.size());
    if (!copy) throw ArenaFull{};
    return copy;
  }

  static uint32_t Number(const DOMElement* element, const XMLCh* attribute) {
    return static_cast<uint32_t>(LeadingDecimal(ToUtf8(element->getAttribute(attribute))));
  }

  void HandleCondition(const DOMElement* element, _SCondition& condition) {
    condition.ieId = Number(element, names.ieId.get());
    condition.ieName = Text(element, names.ieName.get());
    condition.values = Text(element, names.values.get());
    std::string alg = ToUtf8(element->getAttribute(names.alg.get()));
    // Stays in force when the text matches no table entry; an unknown algorithm does not fail the
    // parse.
    condition.alg = CONDITION_NONE;
    for (size_t i = 0; i < kConditionTypeCount; ++i) {
      if (alg == g_szConditionType[i]) {
        condition.alg = static_cast<_EConditionType>(i);
        break;
      }
    }
  }

  void HandleNextProtocol(const DOMElement* element, _SXmlNextProtocolNode& next) {
    next.pid = Number(element, names.pid.get());
    next.name = Text(element, names.name.get());
    next.isDefault = Number(element, names.isDefault.get()) != 0 ? 1 : 0;
    // One predicate serves both counting and filling. If the two differed, i could run past the
    // array sized by conditionNum.
    auto isCondition = [this](const DOMNode* n) { return IsElementContaining(n, names.condition.get()); };
    next.conditionNum = static_cast<uint32_t>(GetSubNodeNum(element, isCondition));
    next.conditions = Take<_SCondition>(next.conditionNum);
    uint32_t i = 0;
    for (const DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling())
      if (isCondition(child)) HandleCondition(static_cast<const DOMElement*>(child), next.conditions[i++]);
  }

  void HandleProtocol(const DOMElement* element, _SXmlProtocolNode& protocol) {
    auto isNext = [this](const DOMNode* n) { return IsElementNamed(n, names.nextProtocol.get()); };
    protocol.nextProtocolNum = static_cast<uint32_t>(GetSubNodeNum(element, isNext));
    // The array is reserved whole before its elements are filled, because the strings and
    // conditions taken while filling also advance the arena cursor.
    protocol.nextProtocols = Take<_SXmlNextProtocolNode>(protocol.nextProtocolNum);
    protocol.pid = Number(element, names.pid.get());
    protocol.name = Text(element, names.name.get());
    std::string type = ToUtf8(element->getAttribute(names.protocolType.get()));
    protocol.type = PROTOCOL_TYPE_DIN;
    for (size_t i = 0; i < kProtocolTypeCount; ++i) {
      if (type == g_szProtocolType[i]) {
        protocol.type = static_cast<_eProtocolType>(i);
        break;
      }
    }
    uint32_t i = 0;
    for (const DOMNode* child = element->getFirstChild(); child; child = child->getNextSibling())
      if (isNext(child))
        HandleNextProtocol(static_cast<const DOMElement*>(child), protocol.nextProtocols[i++]);
  }

  // The target of every next protocol: the first protocol with the same pid and name.
  static bool LinkProtocolNode(_SXmlProtocolNode* protocols, size_t count) {
    // Runs after all protocols are read, since a next protocol may name one that stands later in
    // the file. One without a match fails the whole file. Each target is marked as referenced,
    // also when a protocol names itself.
    for (size_t i = 0; i < count; ++i) {
      for (uint32_t j = 0; j < protocols[i].nextProtocolNum; ++j) {
        _SXmlNextProtocolNode& next = protocols[i].nextProtocols[j];
        next.target = nullptr;
        for (size_t k = 0; k < count && !next.target; ++k) {
          if (protocols[k].pid == next.pid && std::strcmp(protocols[k].name, next.name) == 0)
            next.target = &protocols[k];
        }
        if (!next.target) return false;
        next.target->referenced = 1;
      }
    }
    return true;
  }

  // The root is the first protocol that no next protocol points to. If A leads to B and B back to
  // A, both are referenced and there is no root, so ParseFile fails; the same happens for a file
  // without protocols.
  static _SXmlProtocolNode* FindProtocolNode(_SXmlProtocolNode* protocols, size_t count) {
    for (size_t i = 0; i < count; ++i)
      if (!protocols[i].referenced) return &protocols[i];
    return nullptr;
  }
};

CStkXmlWrapper* CStkXmlWrapper::CreateInstance(unsigned long recordCapacity, unsigned long extraBytes) {
  constexpr size_t kMax = std::numeric_limits<size_t>::max();
  // Checked by division before multiplying, and the sum is checked in the same spirit below, so an
  // oversized request gives null instead of a wrapped, too small arena.
  if (recordCapacity > kMax / kRecordBytes || extraBytes > kMax / kExtraScale) return nullptr;
  size_t records = recordCapacity * kRecordBytes;
  size_t extra = extraBytes * kExtraScale;
  if (records > kMax - extra) return nullptr;
  size_t size = records + extra;
  // For a size of 0 one byte is allocated, but m_size stays 0, so no request can succeed.
  std::unique_ptr<std::byte[]> arena(new (std::nothrow) std::byte[size == 0 ? 1 : size]);
  if (!arena) return nullptr;
  return new (std::nothrow) CStkXmlWrapper(std::move(arena), size);
}

CStkXmlWrapper::CStkXmlWrapper(std::unique_ptr<std::byte[]> arena, size_t size)
    : m_arena(std::move(arena)), m_size(size), m_cursor(0) {}

CStkXmlWrapper::~CStkXmlWrapper() = default;

void CStkXmlWrapper::DeleteInstance() { delete this; }

void* CStkXmlWrapper::AllocMem(size_t count) {
  if (count == 0) return nullptr;
  // Strings leave the cursor at odd offsets, so it is rounded up first: with kAlign 8, a cursor of
  // 13 starts the block at 16, and 24 bytes move the cursor to 40.
  size_t start = (m_cursor + kAlign - 1) / kAlign * kAlign;
  if (start > m_size || m_size - start < count) return nullptr;
  std::byte* memory = m_arena.get() + start;
  // The arena is reused between parses, so old bytes must go; FindProtocolNode relies on
  // referenced starting at 0.
  std::memset(memory, 0, count);
  m_cursor = start + count;
  return memory;
}

char* CStkXmlWrapper::CopyString(const char* text, size_t length) {
  // Text needs no alignment and is packed at the cursor, with one byte more for the terminator.
  // Testing the cursor first keeps the subtraction from wrapping.
  if (m_cursor > m_size || m_size - m_cursor < length + 1) return nullptr;
  char* copy = reinterpret_cast<char*>(m_arena.get() + m_cursor);
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  m_cursor += length + 1;
  return copy;
}

int CStkXmlWrapper::ParseFile(const char* path, _SXmlProtocolNode*& root, unsigned long& count,
                              _SXmlProtocolNode*& protocols) {
  root = nullptr;
  count = 0;
  protocols = nullptr;
  // Only a regular file can be a stack file; the XML library also leaks its reader when it is
  // handed a folder.
  std::error_code ec;
  if (!path || !std::filesystem::is_regular_file(path, ec)) return -1;

  try {
    // Warnings and errors (validation finds no grammar) are ignored; a fatal error throws.
    HandlerBase handler;
    // Created after the handler it points to, and therefore destroyed before it.
    std::unique_ptr<XercesDOMParser> parser =
        dissector_xml::CreateDomParser(XercesDOMParser::Val_Always, true, &handler);
    // Rewinds the arena, so records from an earlier ParseFile on this wrapper are overwritten.
    m_cursor = 0;
    Parse parse{*this, Names{}};

    dissector_xml::XmlString file = FromUtf8(path);
    parser->parse(LocalFileInputSource(file.get()));
    DOMDocument* doc = parser->getDocument();
    DOMElement* top = doc ? doc->getDocumentElement() : nullptr;
    if (!top) return -1;

    auto isProtocol = [&parse](const DOMNode* n) { return IsElementNamed(n, parse.names.protocol.get()); };
    size_t n = Parse::GetSubNodeNum(top, isProtocol);
    // All protocols form one array that never moves, which lets target and root be plain pointers
    // into it.
    _SXmlProtocolNode* records = parse.Take<_SXmlProtocolNode>(n);
    size_t i = 0;
    for (const DOMNode* child = top->getFirstChild(); child; child = child->getNextSibling())
      if (isProtocol(child)) parse.HandleProtocol(static_cast<const DOMElement*>(child), records[i++]);

    if (!Parse::LinkProtocolNode(records, n)) return -1;
    _SXmlProtocolNode* first = Parse::FindProtocolNode(records, n);
    if (!first) return -1;
    // The outputs are set only once everything has succeeded, so the early returns above leave
    // them null and 0.
    root = first;
    count = n;
    protocols = records;
    return 0;
  } catch (...) {
    root = nullptr;
    count = 0;
    protocols = nullptr;
    return -1;
  }
}

// Depth-first search over the targets, starting with node itself. It sees only what node can
// reach, and the visited set ends it on cyclic stacks.
_SXmlProtocolNode* CStkXmlWrapper::GetXmlProtocolNodeByPid(_SXmlProtocolNode* node, uint32_t pid) {
  if (!node) return nullptr;
  std::unordered_set<const _SXmlProtocolNode*> visited;
  std::vector<_SXmlProtocolNode*> pending{node};
  while (!pending.empty()) {
    _SXmlProtocolNode* current = pending.back();
    pending.pop_back();
    // A node can be pushed twice before its first visit, when two protocols share it, so the test
    // at the push is not enough.
    if (!visited.insert(current).second) continue;
    if (current->pid == pid) return current;
    // Reversed, so that the first next protocol is walked first.
    for (uint32_t j = current->nextProtocolNum; j-- > 0;) {
      _SXmlProtocolNode* target = current->nextProtocols[j].target;
      if (target && !visited.count(target)) pending.push_back(target);
    }
  }
  return nullptr;
}

int CStkXmlWrapper::WriteFile(const char* path, _SXmlProtocolNode* root) {
  try {
    dissector_xml::DocumentPtr doc = dissector_xml::CreateDocument("protocol_stack");
    if (!doc) return -1;
    DOMElement* top = doc->getDocumentElement();
    Names names;
    // Elements are written in pid order from 0, and the first pid not reachable from root ends the
    // loop: with 0, 1 and 3 reachable, 0 and 1 are written. A null root gives a document with no
    // protocols.
    for (uint32_t pid = 0;; ++pid) {
      _SXmlProtocolNode* node = GetXmlProtocolNodeByPid(root, pid);
      if (!node) break;
      DOMElement* element = doc->createElement(names.protocol.get());
      char number[16];
      // The pid is printed as signed, so 4294967295 becomes -1; the longest result, 11 characters,
      // fits the buffer.
      std::snprintf(number, sizeof number, "%d", static_cast<int32_t>(pid));
      element->setAttribute(names.pid.get(), FromUtf8(number).get());
      element->setAttribute(names.name.get(), FromUtf8(node->name).get());
      top->appendChild(element);
      // Without this stop, ++pid would wrap to 0 and the loop would start over.
      if (pid == std::numeric_limits<uint32_t>::max()) break;
    }
    // A null path sends the document to the standard output.
    return dissector_xml::WriteDocument(doc.get(), path, dissector_xml::XmlLayout::OneLine);
  } catch (...) {
    return -1;
  }
}
