#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "platform/export.h"

/// How a protocol of a stack is decoded; its text in a stack file is g_szProtocolType[value].
enum _eProtocolType : uint32_t {
  PROTOCOL_TYPE_DIN = 0,    ///< "din": by its compiled program on the decoding machine
  PROTOCOL_TYPE_REASM = 1,  ///< "reasm": by a reassembly module
};

/// How a next-protocol condition compares an IE value; its text is g_szConditionType[value].
enum _EConditionType : uint32_t {
  CONDITION_NONE = 0,  ///< "" (no algorithm): never true
  CONDITION_EQ = 1,    ///< "EQ": the value equals one of the listed values
  CONDITION_GT = 2,    ///< "GT": value > single value (signed)
  CONDITION_GE = 3,    ///< "GE": value >= single value (signed)
  CONDITION_LT = 4,    ///< "LT": value < single value (signed)
  CONDITION_LE = 5,    ///< "LE": value <= single value (signed)
  CONDITION_NE = 6,    ///< "NE": value != single value
  CONDITION_RNG = 7,   ///< "RNG": low <= value <= high (unsigned)
  CONDITION_PRES = 8,  ///< "PRES": the IE has a value
};

/// Number of protocol types and of condition types (entries of the text tables).
inline constexpr size_t kProtocolTypeCount = 2;
inline constexpr size_t kConditionTypeCount = 9;

/// Texts of _eProtocolType, fixed 32-character entries indexed by the value.
TALVEX_EXPORT extern const char g_szProtocolType[kProtocolTypeCount][32];
/// Texts of _EConditionType, fixed 32-character entries indexed by the value (entry 0 is empty).
TALVEX_EXPORT extern const char g_szConditionType[kConditionTypeCount][32];

struct _SXmlNextProtocolNode;
struct _SCondition;

/// One "protocol" element of a stack file. Records and their texts live in the arena of the
/// CStkXmlWrapper that parsed them.
struct _SXmlProtocolNode {
  char* name;                            ///< "name"; empty text when absent
  uint32_t pid;                          ///< "pid"; a stack overwrites it with the position
  uint32_t nextProtocolNum;              ///< number of "next_protocol" children
  _eProtocolType type;                   ///< "protocol_type"; din unless the text is "reasm"
  _SXmlNextProtocolNode* nextProtocols;  ///< the children in document order; NULL when none
  uint8_t referenced;                    ///< 1 when some "next_protocol" names this protocol
};

/// One "next_protocol" element: a protocol that may follow its parent.
struct _SXmlNextProtocolNode {
  char* name;                 ///< "name"; empty text when absent
  uint8_t isDefault;          ///< 1 when "default" is a non-zero number
  uint32_t pid;               ///< "pid"
  _SXmlProtocolNode* target;  ///< the "protocol" with the same ("pid", "name")
  uint32_t conditionNum;      ///< number of conditions
  _SCondition* conditions;    ///< the conditions in document order; NULL when none
};

/// One "condition" element of a "next_protocol".
struct _SCondition {
  uint32_t ieId;        ///< "ie_id" (informational: stacks find the IE by its name)
  char* ieName;         ///< "ie_name"; empty text when absent
  _EConditionType alg;  ///< "alg"; CONDITION_NONE for an unknown text
  char* values;         ///< "values"; empty text when absent
};

/// Reads a stack file into plain records and writes records back as XML. The records of one
/// parse come from one arena owned by the wrapper.
class TALVEX_EXPORT CStkXmlWrapper {
 public:
  /// A new wrapper whose arena is sized for recordCapacity protocol and next-protocol records and
  /// extraBytes of conditions and texts (the stack builder passes 1024 and 0x4000). Sizes are
  /// scaled to this platform's record sizes inside. NULL when the arena cannot be allocated.
  static CStkXmlWrapper* CreateInstance(unsigned long recordCapacity, unsigned long extraBytes);
  /// Frees the arena and the wrapper; every record handed out is gone.
  void DeleteInstance();

  /// Parses the stack file at path. On success root is the first protocol that no
  /// "next_protocol" names, count the number of "protocol" elements and protocols their records in
  /// document order; they stay valid until the next ParseFile or DeleteInstance. 0, or -1 (with the
  /// three outputs empty) when the file is missing, not well-formed or has no document element, a
  /// "next_protocol" names no "protocol" by ("pid", "name") (exact, case-sensitive), every protocol
  /// is named by some "next_protocol", or the records do not fit into the arena. Needs a running
  /// CXercesCtrler.
  int ParseFile(const char* path, _SXmlProtocolNode*& root, unsigned long& count,
                _SXmlProtocolNode*& protocols);

  /// Writes the reduced form of a stack: "protocol_stack" with, for pid 0, 1, 2, ... as long as a
  /// protocol of that pid is reachable from root, a "protocol" element with "pid" and "name"; on
  /// one line after the XML declaration, UTF-8, no byte-order mark. path NULL writes to the
  /// standard output. 0, or -1 when the file cannot be written or the library fails.
  int WriteFile(const char* path, _SXmlProtocolNode* root);

  /// The protocol record of that pid reachable from node: node itself first, then depth first
  /// through the targets of its next protocols. Each record is visited once, so links that form
  /// a cycle end the walk. NULL when none has that pid.
  static _SXmlProtocolNode* GetXmlProtocolNodeByPid(_SXmlProtocolNode* node, uint32_t pid);

  CStkXmlWrapper(const CStkXmlWrapper&) = delete;
  CStkXmlWrapper& operator=(const CStkXmlWrapper&) = delete;

 protected:
  virtual ~CStkXmlWrapper();

 private:
  CStkXmlWrapper(std::unique_ptr<std::byte[]> arena, size_t size);
  struct Parse;

  /// count bytes of zero-filled, pointer-aligned arena memory; NULL for 0 bytes or when fewer
  /// are left.
  void* AllocMem(size_t count);
  /// A copy of text (NUL-terminated) in the arena; NULL when it does not fit.
  char* CopyString(const char* text, size_t length);

  std::unique_ptr<std::byte[]> m_arena;
  size_t m_size;    // bytes of m_arena
  size_t m_cursor;  // first free byte; m_size - m_cursor bytes are left
};
