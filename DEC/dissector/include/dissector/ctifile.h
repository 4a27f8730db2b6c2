#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

/// Protocol catalogue files (.cti): the messages, information elements (IEs), types, named values,
/// constants and variables of one protocol as a tree of nodes with 16-bit ids.
///
/// File layout (little-endian):
///   0     u32 CTI_MAGIC_1, 4 u32 CTI_MAGIC_2
///   8     _CTI_FILE_HDR_Struct (368 bytes), then zeros up to CTI_HEADER_BLOCK_SIZE
///   4104  u16 root node id, u16 entry count N
///   4108  N entries: u8 1, then a node record (u32 length L and tagged fields, CtiTag)

/// First and second magic word of a catalogue file.
constexpr uint32_t CTI_MAGIC_1 = 0x2D876549;
constexpr uint32_t CTI_MAGIC_2 = 0xB9C2FC38;
/// Bytes of the header block: the two magic words, the header and zero fill.
constexpr size_t CTI_HEADER_BLOCK_SIZE = 4104;
/// Largest node count (size of the id space) a catalogue may declare: every id must fit in 16 bits.
constexpr uint32_t CTI_MAX_NODE_COUNT = 65536;
/// The id, reference id and bit length that mean "none".
constexpr uint16_t CTI_NO_ID = 0xFFFF;
/// The value type that means "none".
constexpr uint8_t CTI_NO_VALUE_TYPE = 255;

/// Node types the engine itself relies on (the compiler assigns the others, 0 and 4 to 20).
enum : uint8_t {
  CTI_NODE_CONSTANT = 1,
  CTI_NODE_VARIABLE = 2,
  CTI_NODE_COMPOUND = 3,
};

/// Value types of a node: a single value, a range value..valueTo, the default entry, a text.
enum : uint8_t {
  CTI_VALUE_SINGLE = 0,
  CTI_VALUE_RANGE = 1,
  CTI_VALUE_DEFAULT = 2,
  CTI_VALUE_TEXT = 3,
};

/// Field tags of a node record. Strings are a u16 byte count and that many bytes (no terminator;
/// a zero count is an absent string). The writer emits NODE_TYPE, REF_TYPE_ID, ID, COMMENTS,
/// VALUE_TYPE, VALUE, VALUE_TO, VALUE_BIT_LENGTH, VALUE_STRING, IDENTIFIER, INTERNAL_UNIQUE_NAME,
/// SUB_MEMBERS in this order. Each field counts as its tag byte plus its payload towards L, except
/// SUB_MEMBERS (u32 S, u16 count, count x (u8 1, node record)), which counts 5 + S, where S is
/// 2 plus, for every sub-member, its own L plus 8. Any other tag is followed by a u32 length; the
/// reader skips that many bytes and ends the node there.
enum CtiTag : uint8_t {
  CTI_TAG_NODE = 1,  ///< a nested u32 length and fields read into the same node; never written
  CTI_TAG_NODE_TYPE = 2,
  CTI_TAG_ID = 3,
  CTI_TAG_COMMENTS = 4,
  CTI_TAG_IDENTIFIER = 5,
  CTI_TAG_INTERNAL_UNIQUE_NAME = 6,
  CTI_TAG_SUB_MEMBERS = 7,
  CTI_TAG_REF_TYPE_ID = 8,
  CTI_TAG_VALUE_TYPE = 9,
  CTI_TAG_VALUE = 10,
  CTI_TAG_VALUE_TO = 11,
  CTI_TAG_VALUE_STRING = 12,
  CTI_TAG_VALUE_BIT_LENGTH = 13,
};

#pragma pack(push, 1)
/// The catalogue header (368 bytes) as it lies at file offset 8. Texts are zero-padded and not
/// terminated when they fill their field. The same values travel in the program file's header.
struct _CTI_FILE_HDR_Struct {
  uint32_t reserved0;            ///< 0
  char organization[32];         ///< organisation of the protocol declaration
  char description[256];         ///< description of the protocol declaration
  char declarationText[15];      ///< text attribute of the protocol declaration
  uint8_t reserved307;           ///< 0
  uint8_t declarationBytes[16];  ///< byte-string attribute of the protocol declaration
  uint8_t lsbFirst;              ///< the declaration's least-significant-bit-first flag
  uint8_t reserved325[31];       ///< 0
  uint32_t constCount;           ///< constants of the protocol
  uint32_t varCount;             ///< variables of the protocol
  uint32_t nodeCount;            ///< size of the id space: every node id is below it
};
#pragma pack(pop)

static_assert(sizeof(_CTI_FILE_HDR_Struct) == 368);
static_assert(offsetof(_CTI_FILE_HDR_Struct, organization) == 4);
static_assert(offsetof(_CTI_FILE_HDR_Struct, description) == 36);
static_assert(offsetof(_CTI_FILE_HDR_Struct, declarationText) == 292);
static_assert(offsetof(_CTI_FILE_HDR_Struct, declarationBytes) == 308);
static_assert(offsetof(_CTI_FILE_HDR_Struct, lsbFirst) == 324);
static_assert(offsetof(_CTI_FILE_HDR_Struct, constCount) == 356);
static_assert(offsetof(_CTI_FILE_HDR_Struct, varCount) == 360);
static_assert(offsetof(_CTI_FILE_HDR_Struct, nodeCount) == 364);

/// One catalogue node in memory (never stored as it stands: it holds pointers). Strings are
/// NUL-terminated, NULL when absent.
///
/// Ownership inside a tree built by the compiler: a node whose refTypeId is CTI_NO_ID owns its
/// sub-member array; a node linked to a referenced node borrows that node's array. Nodes read by
/// CCtiFile belong to the CCtiFile object as a whole and live until its next read or deletion.
/// The compiler never makes a type that contains itself, but a hostile file can: after linking, a
/// borrowed array may then lead back to a node that contains it. Code that walks sub-members of a
/// read catalogue bounds its depth or remembers the arrays it has visited.
struct _CtiNodeInfo {
  uint8_t nodeType;          ///< 1 constant, 2 variable, 3 compound, others by the compiler
  uint16_t id;               ///< IE id; CTI_NO_ID when the node has none
  char* comments;            ///< description; for a named value the text shown as its name
  char* internalUniqueName;  ///< dotted unique name, the key of name lookups
  char* identifier;          ///< the node's own name
  uint16_t subMemberCount;   ///< entries of subMembers
  _CtiNodeInfo* subMembers;  ///< array of subMemberCount nodes held by value
  uint16_t refTypeId;        ///< id of the referenced type node; CTI_NO_ID when none
  _CtiNodeInfo* refNode;     ///< the referenced node, set when a read file is linked
  uint8_t valueType;         ///< CTI_VALUE_*, CTI_NO_VALUE_TYPE when none
  uint32_t value;            ///< value, or lower end of a range
  uint32_t valueTo;          ///< upper end of a range
  char* valueString;         ///< text value
  uint16_t valueBitLength;   ///< bit length; CTI_NO_ID = none in the compiler, 0 when read without it
};

/// A catalogue as the compiler hands it to CCtiFile::WriteFile.
struct _CtiInputInfo {
  _CTI_FILE_HDR_Struct* header;  ///< the header; its nodeCount sizes index
  _CtiNodeInfo* constants;       ///< header->constCount constant nodes
  _CtiNodeInfo* variables;       ///< header->varCount variable nodes
  _CtiNodeInfo* root;            ///< the root node (the packet)
  _CtiNodeInfo** index;          ///< header->nodeCount slots: slot = node id, NULL where no node has it
};

namespace dissector_detail {
struct CtiCatalogue;
}

/// Reads and writes catalogue files. Made only by CreateInstance and freed only by Delete.
/// After a read, every lookup is const and may be called from several threads at once.
class TALVEX_EXPORT CCtiFile {
 public:
  /// A new empty object; NULL when memory is exhausted.
  static CCtiFile* CreateInstance();
  /// Destroys the object and every node it read.
  void Delete();

 protected:
  virtual ~CCtiFile();

 public:
  /// Reads and links a whole catalogue file, replacing what an earlier read held.
  /// path: the file. Returns false when the file cannot be opened (handing "Can't open file: <path>"
  /// to the notifier; an earlier read then stays), and false with an empty object when the
  /// header block is short or has wrong magic words, the node count exceeds CTI_MAX_NODE_COUNT, the
  /// entry count is 0, or any count or length reaches beyond the file's bytes (truncated or corrupt).
  virtual bool ReadFile(const char* path);

  /// Writes a whole catalogue file from info (header, root and node index; every indexed node is
  /// written as an entry of its own). Returns false when path or info is NULL, the file cannot be
  /// created or not every byte could be written.
  virtual bool WriteFile(const char* path, _CtiInputInfo* info);

  /// out = the root node (the index slot of the root id), NULL before a read. Always 0.
  virtual int GetRootNodeInfo(_CtiNodeInfo*& out);

  /// Writes nothing.
  virtual void dump(std::ostream& out);

  /// Reads only the header block of path and keeps the path for ReLoad. out points into this
  /// object and stays valid as long as it lives. 0 on success; -1 and out NULL when the file cannot
  /// be opened (with the message of ReadFile) or its header block is short or bad.
  int FetchFileHeader(const char* path, _CTI_FILE_HDR_Struct*& out);

  /// ReadFile on the path of the last read or header fetch; false when there is none.
  bool ReLoad();

  /// The node whose id is id: a direct index. NULL when id is not below the node count or nothing
  /// was read.
  _CtiNodeInfo* FindNodeByID(uint32_t id) const;

  /// The id of the node whose internal unique name is name (the first one read under it; nodes with
  /// id 0 or no id are never entered); 0xFFFFFFFF when there is none or name is NULL.
  uint32_t GetIeIdByIdentifier(const char* name) const;

  /// For the node of nodeId, when its type is above 3 and it has sub-members: the comments of the
  /// first sub-member whose value equals value (as 32 bits) and whose comments are present.
  /// NULL otherwise.
  const char* FindComments(uint32_t nodeId, int32_t value) const;

  /// The nodes whose internal unique name contains "message_type", in reading order; NULL when
  /// there is none.
  const std::vector<_CtiNodeInfo*>* GetMsgTypeCtiNode() const;

  CCtiFile(const CCtiFile&) = delete;
  CCtiFile& operator=(const CCtiFile&) = delete;

 private:
  CCtiFile();

  _CTI_FILE_HDR_Struct header_{};  ///< header of the last good block read or fetched
  std::unique_ptr<dissector_detail::CtiCatalogue>
      content_;       ///< nodes, index and maps of the last successful read
  std::string path_;  ///< path of the last read or fetch, for ReLoad
};
