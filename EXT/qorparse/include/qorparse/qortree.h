#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The parse tree of QOR.1 sources, as the parser delivers it to the compiler.
///
/// Ownership: a tree owns its sections; a section owns its items; a node owns its children, its
/// branches, its operand nodes and its declaration. Every other pointer (target, value reference,
/// parent, next sibling, members, the constant, variable and packet lists) points at a node owned
/// somewhere inside the same tree. Moving an item (its std::unique_ptr) into another tree's section
/// moves the nodes below it with it.

/// Node kinds.
enum _EQorKind : uint8_t {
  QOR_KIND_IE = 1,        ///< IE definition: a field, a compound, a packet, a named value, a variable
  QOR_KIND_TYPE_REF = 2,  ///< an IE declared with a named definition as its type
  QOR_KIND_VALUE = 3,     ///< a node with a value record: constant, operand or assignment
  QOR_KIND_IF = 5,        ///< if/else: condition, thenBranch, optional elseBranch
  QOR_KIND_THEN = 6,      ///< the then-branch block of an if
  QOR_KIND_ELSE = 7,      ///< the else-branch block of an if
  QOR_KIND_SWITCH = 8,    ///< switch: condition = selector; children = cases and defaults
  QOR_KIND_CASE = 9,      ///< case: condition = case value; children = body
  QOR_KIND_DEFAULT = 10,  ///< default: children = body
  QOR_KIND_WHILE = 11,    ///< while: condition; children = body
  QOR_KIND_BREAK = 12,
  QOR_KIND_CONTINUE = 13,
  QOR_KIND_ALIGN = 14,    ///< align: condition = the number of bits to align to
  QOR_KIND_INCLUDE = 15,  ///< section item: text = the included file's name
  QOR_KIND_NOP = 16,      ///< no-operation (the parser does not produce it)
};

/// Meta types of IE definitions and type references: how the IE is read and shown.
enum _EQorMeta : uint8_t {
  QOR_META_FLAG = 0,         ///< "set": a flag that reads no bits
  QOR_META_BINBIT = 1,       ///< "binbit": bit field, size in bits (default 1)
  QOR_META_DECBIT = 2,       ///< "decbit": bit field shown as a number
  QOR_META_HEXBYTE = 3,      ///< "hexbyte": byte field, size in bytes (default 1)
  QOR_META_DECBYTE = 4,      ///< "decbyte": byte field shown as a number
  QOR_META_STRING = 5,       ///< "string": text up to a delimiter, delimiter consumed
  QOR_META_NAMED_VALUE = 6,  ///< a named value of its parent field
  QOR_META_PEEKSTRING = 7,   ///< "peekstring": text up to a delimiter, looked ahead
  QOR_META_PEEKDATA = 8,     ///< "peekdata": 4-byte word looked up at a byte offset
  QOR_META_DNS_STRING = 9,   ///< "dns_string": domain name
  QOR_META_REFERENCE = 10,   ///< a type reference
  QOR_META_SEQUENCE = 128,   ///< "sequence": compound
  QOR_META_LOOP = 129,       ///< "loop": compound repeated while fewer bits than its length were consumed
  QOR_META_PACKET = 130,     ///< "packet": the protocol's top compound
};

/// Kinds of value records.
enum _EQorRecord : uint8_t {
  QOR_REC_NONE = 0,
  QOR_REC_NUMBER = 4,      ///< number constant (number)
  QOR_REC_STRING = 11,     ///< string constant (bytes)
  QOR_REC_BYTES = 13,      ///< byte-string constant (bytes, bitCount)
  QOR_REC_IE_REF = 15,     ///< reference to an IE (refName; ref after linking)
  QOR_REC_OPERATOR = 17,   ///< operator (op, left, right)
  QOR_REC_BITS_LEFT = 19,  ///< the bits-left value ("left_bits"), IE id QOR_ID_BITS_LEFT
};

/// Operator codes of operator records.
enum _EQorOperator : uint8_t {
  QOR_OP_ASSIGN = 1,  ///< =
  QOR_OP_ADD = 2,     ///< +
  QOR_OP_SUB = 3,     ///< -
  QOR_OP_MUL = 4,     ///< *
  QOR_OP_DIV = 5,     ///< /
  QOR_OP_LAND = 7,    ///< &&
  QOR_OP_LOR = 8,     ///< ||
  QOR_OP_NE = 9,      ///< !=
  QOR_OP_LE = 10,     ///< <=
  QOR_OP_GE = 11,     ///< >=
  QOR_OP_EQ = 12,     ///< ==
  QOR_OP_GT = 13,     ///< >
  QOR_OP_LT = 14,     ///< <
  QOR_OP_BAND = 15,   ///< &
  QOR_OP_BOR = 16,    ///< |
  QOR_OP_NEG = 22,    ///< unary -; the operand is left, right is absent
};

/// Flag bits of IE definitions and type references.
enum : uint32_t {
  QOR_FLAG_LSB_FIRST = 0x1,   ///< "lsbi": least significant bit first
  QOR_FLAG_PAYLOAD = 0x2,     ///< "payload": the next protocol decodes this IE's bits
  QOR_FLAG_FMT_DOT = 0x4,     ///< "fmt_dot": dotted
  QOR_FLAG_FMT_LINE = 0x8,    ///< "fmt_line": dashed
  QOR_FLAG_SIGNED = 0x10,     ///< "signed": signed number
  QOR_FLAG_FMT_BCD = 0x20,    ///< "fmt_bcd": digit string
  QOR_FLAG_FMT_ASCII = 0x40,  ///< "fmt_ascII": characters
  QOR_FLAG_FMT_APN = 0x80,    ///< "fmt_apn": labels
  QOR_FLAG_FMT_IP6 = 0x100,   ///< "fmt_ip6": no text of its own
};

/// Value kinds of named values.
enum : uint8_t {
  QOR_NV_SINGLE = 0,   ///< value
  QOR_NV_RANGE = 1,    ///< value .. upper
  QOR_NV_DEFAULT = 2,  ///< every other value
};

/// The id that means "none".
constexpr uint16_t QOR_NO_ID = 0xFFFF;
/// Ids of the predefined constants: 0 holds 0, 1 holds 1, 2 holds 8 (bits in a byte), and 3 is the
/// bits-left value that a program writes before it reads it (a number constant 0 in the tables).
constexpr uint16_t QOR_ID_ZERO = 0;
constexpr uint16_t QOR_ID_ONE = 1;
constexpr uint16_t QOR_ID_EIGHT = 2;
constexpr uint16_t QOR_ID_BITS_LEFT = 3;
constexpr uint16_t QOR_PREDEFINED_CONSTANTS = 4;

struct _SQorNode;

/// A value record: what a constant, operand, assignment or named value holds.
struct _SQorValue {
  uint8_t record = QOR_REC_NONE;  ///< _EQorRecord
  uint64_t number = 0;            ///< QOR_REC_NUMBER: two's complement for negative numbers
  std::string bytes;      ///< QOR_REC_STRING: the text; QOR_REC_BYTES: the bytes as written, first byte first
  uint32_t bitCount = 0;  ///< QOR_REC_BYTES: 8 x bytes.size()
  std::string refName;    ///< QOR_REC_IE_REF: the name as written (dotted when qualified)
  _SQorNode* ref = nullptr;          ///< QOR_REC_IE_REF: the referenced IE, set by QorLink
  uint8_t op = 0;                    ///< QOR_REC_OPERATOR: _EQorOperator
  std::unique_ptr<_SQorNode> left;   ///< QOR_REC_OPERATOR: left operand (the operand of QOR_OP_NEG)
  std::unique_ptr<_SQorNode> right;  ///< QOR_REC_OPERATOR: right operand; absent for QOR_OP_NEG
};

/// The protocol declaration ("header" block), held by the packet of the file that declares it.
struct _SQorDeclaration {
  std::string text;          ///< the protocol's short name, at most 15 bytes
  std::string description;   ///< at most 255 bytes
  std::string organization;  ///< at most 31 bytes
  uint8_t bytes[16] = {};    ///< "gpid": the byte string, zero-padded to 16 bytes
  bool lsbFirst = false;     ///< "lsbi": least significant bit first
  int line = 0;              ///< line of the "header" word
};

/// One node of the parse tree. Which attributes a node uses depends on its kind (see _EQorKind).
struct _SQorNode {
  uint8_t kind = 0;                         ///< _EQorKind
  uint8_t meta = 0;                         ///< _EQorMeta, for kinds 1 and 2
  uint32_t flags = 0;                       ///< QOR_FLAG_* bits
  uint16_t id = QOR_NO_ID;                  ///< set by QorLink for IEs, references, variables, constants
  int line = 0;                             ///< 1-based source line
  std::shared_ptr<const std::string> file;  ///< the source file the node comes from
  std::string name;                         ///< identifier; empty when absent
  std::string altName;                      ///< kind 2: the referenced definition's name as written
  std::string description;                  ///< "desc" text, or a named value's text; empty when absent
  std::string text;                         ///< kind 15: the included file's name
  std::unique_ptr<_SQorNode> size;          ///< size in bits (meta 0-2) or bytes (meta 3, 4)
  std::unique_ptr<_SQorNode> repeat;        ///< how many times the IE occurs
  std::unique_ptr<_SQorNode> condition;     ///< if/while condition, switch selector, case value, align value
  std::unique_ptr<_SQorNode> length;      ///< meta 129: the length in bits within which the compound repeats
  std::unique_ptr<_SQorNode> delimiter;   ///< meta 5, 7: delimiter text; meta 8: byte offset
  _SQorValue value;                       ///< kind 3: the value record; named value: its value
  _SQorValue upper;                       ///< named value range: the upper value
  uint8_t valueKind = QOR_NV_SINGLE;      ///< named value: QOR_NV_*
  std::unique_ptr<_SQorNode> thenBranch;  ///< kind 5: block of kind 6
  std::unique_ptr<_SQorNode> elseBranch;  ///< kind 5: block of kind 7, or absent
  std::vector<std::unique_ptr<_SQorNode>> children;  ///< members, statements, cases, named values
  _SQorNode* next = nullptr;                         ///< next sibling in the parent's children
  _SQorNode* parent = nullptr;  ///< holder of the children list (or the if of a branch); NULL for definitions
  _SQorNode* target = nullptr;  ///< kind 2: the referenced definition, set by QorLink
  bool noCode = false;          ///< produces no instructions and no catalogue members
  std::vector<_SQorNode*> members;  ///< filled by the catalogue generator; empty from the parser
  std::unique_ptr<_SQorDeclaration> declaration;  ///< packet: the protocol declaration, when given
};

/// The items of one source file.
struct _SQorSection {
  std::string file;                               ///< the source file's path as parsed
  std::vector<std::unique_ptr<_SQorNode>> items;  ///< includes, definitions, constants, variables
};

/// The parse tree of one source file; after include processing and QorLink it holds the protocol.
struct _SQorTree {
  std::vector<_SQorSection> sections;  ///< one per parsed file; the driver merges items into the first
  uint32_t idCount = 0;                ///< size of the id space, set by QorLink
  std::vector<_SQorNode*> constants;   ///< constant i has id i; 0 to 3 predefined (QOR_ID_*)
  std::vector<_SQorNode*> variables;   ///< the variables, each with an id of its own
  _SQorNode* packet = nullptr;         ///< the packet definition, or NULL
  std::vector<std::unique_ptr<_SQorNode>> predefined;  ///< owns the predefined constants
  int linkErrors = 0;   ///< errors QorLink reported; QorFix fails when non-zero
  bool linked = false;  ///< QorLink has run

  /// The protocol declaration, reached from the packet; NULL when there is none.
  const _SQorDeclaration* Declaration() const { return packet ? packet->declaration.get() : nullptr; }
};

/// Moves every item of the first section of from to the end of the first section's items of into,
/// in order (include processing). Nothing happens when either has no section.
inline void QorMoveSectionItems(_SQorTree& from, _SQorTree& into) {
  if (from.sections.empty() || into.sections.empty() || &from == &into) return;
  auto& src = from.sections.front().items;
  auto& dst = into.sections.front().items;
  for (auto& item : src) dst.push_back(std::move(item));
  src.clear();
}
