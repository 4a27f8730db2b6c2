#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"

/// Message-overview column types (`_SMoColumn::type`).
enum : uint32_t {
  MO_COLUMN_FRAME_NO = 0,       ///< the frame number
  MO_COLUMN_TIME_STAMP = 1,     ///< the capture time
  MO_COLUMN_LAST_MESSAGE = 2,   ///< the message type of the last protocol
  MO_COLUMN_IE_VALUE = 3,       ///< the value of one IE of one protocol of one stack
  MO_COLUMN_LAST_PROTOCOL = 4,  ///< the name of the last protocol
};

/// Message-tree column types (`_SMtColumn::type`).
enum : uint32_t {
  MT_COLUMN_TREE = 0,               ///< the tree itself: the node's own text
  MT_COLUMN_VALUE = 1,              ///< the formatted value
  MT_COLUMN_COMMENTS = 2,           ///< the catalogue node's comments
  MT_COLUMN_DECIMAL_VALUE = 3,      ///< the 32-bit number in decimal
  MT_COLUMN_BIN_VALUE = 4,          ///< the value's bits
  MT_COLUMN_INTERNAL_NAME = 5,      ///< the catalogue node's internal unique name
  MT_COLUMN_INTERNAL_ID = 6,        ///< the catalogue node's id
  MT_COLUMN_CONTEXT_ID = 7,         ///< the value's instance number
  MT_COLUMN_PARENT_CONTEXT_ID = 8,  ///< the value's key (instance number of what encloses it)
};

/// The id that means "none" in column and colour-rule records (protocol id, IE id).
constexpr uint32_t MO_NO_ID = 0xFFFFFFFF;

/// The name a message-overview IE column gets when its IE has neither an internal unique name nor
/// comments (the final blank belongs to it).
constexpr const char* MO_IE_NAME_NOT_DEFINED = "internal name not defined ";

/// Row colours without a matching colour rule (COLORREF, 0x00BBGGRR).
constexpr uint32_t MO_DEFAULT_TEXT_COLOUR = 0x280A28;
constexpr uint32_t MO_DEFAULT_BACKGROUND_COLOUR = 0xFFDCDC;

/// The colour-rule source type that the rule match knows: a protocol, or an IE value, of a stack.
constexpr uint32_t MO_COLOR_SOURCE_STACK = 2;

/// One message-overview column. Records are plain values held only in memory; the session
/// document stores them field by field.
struct _SMoColumn {
  uint32_t type;        ///< MO_COLUMN_*
  char name[64];        ///< display name, NUL-terminated
  uint32_t stackId;     ///< IE column: stack index whose frames show the IE; time stamp: a time-format
                        ///< number kept for the session document, not used when the cell is made
  uint32_t protocolId;  ///< IE column: protocol of the IE (its position in the stack)
  uint32_t ieId;        ///< IE column: catalogue node id of the IE
  uint8_t enabled;      ///< non-zero: the column has a cell in every row
};

/// One message-tree column. A tree node has a column slot for each column that is both enabled
/// and shown.
struct _SMtColumn {
  uint32_t type;    ///< MT_COLUMN_*
  char name[68];    ///< display name, NUL-terminated
  uint8_t enabled;  ///< non-zero: the column is displayed (when also shown)
  uint8_t shown;    ///< non-zero: offered in the ordinary column dialog; zero: only in its hidden mode
};

/// One message-overview colour rule: rows of frames of a stack in which a protocol is present, or
/// in which one of its IEs shows a given text, take the rule's colours.
class TALVEX_EXPORT CMOColorCfg {
 public:
  uint32_t sourceType = 0;     ///< MO_COLOR_SOURCE_STACK; rules of other source types never match
  uint32_t logicalLinkId = 0;  ///< kept, not used by the match
  uint32_t stackId = 0;        ///< the frame's stack index the rule applies to
  uint32_t protocolId = 0;     ///< protocol that must be present; MO_NO_ID none
  std::string protocolName;    ///< the protocol's name, for display and for equality
  uint32_t ieId = 0;          ///< MO_NO_ID: the protocol's presence alone; else the IE whose text is compared
  char targetValue[64] = {};  ///< the IE text the rule looks for, NUL-terminated
  uint8_t highlighted = 0;    ///< kept, not used by the match
  uint8_t bold = 0;           ///< non-zero: bold text
  uint32_t textColour = 0;    ///< COLORREF of the row's text
  uint32_t backgroundColour = 0;  ///< COLORREF of the row's background
};

/// The colour rules of a view builder, as the colour dialogs and the session document reach them.
/// The rules belong to the object that implements the interface.
class TALVEX_EXPORT IMOColorConfigInterface {
 public:
  /// A new rule with every number 0, empty texts and flags 0, appended to the list; NULL when
  /// memory runs out.
  virtual CMOColorCfg* CreateMOColorCfg() = 0;
  /// Removes the rule from the list and frees it. 0, or -1 (nothing freed) when it is not listed.
  virtual int DeleteMOColorCfg(CMOColorCfg* rule) = 0;
  /// out = the list of rules, in order (the last matching rule gives a row its colours). 0.
  virtual int GetMOColorCfgList(std::vector<CMOColorCfg*>*& out) = 0;
  /// True when a listed rule equals rule: both of source type MO_COLOR_SOURCE_STACK, with the same
  /// stack id, protocol id, IE id and protocol name and the same first 64 characters of target value.
  virtual bool IsExisted(CMOColorCfg& rule) = 0;

 protected:
  ~IMOColorConfigInterface() = default;
};
