#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "flat_map.h"
#include "ie_format.h"
#include "value_index.h"
#include "view_arena.h"

class CDecRes;
struct _CtiNodeInfo;
struct _SFrame;
struct _SIE_Value;

namespace presenter_detail {

/// What building a message tree needs beside the arena, kept from one tree to the next so that a
/// build allocates nothing once the largest tree has been built.
struct TreeScratch {
  /// A member value found for a compound's children.
  struct Child {
    uint32_t key;    ///< the lower of the value's begin and end bit
    uint32_t order;  ///< order of finding, so that the first value of a key is kept
    const _CtiNodeInfo* member;
    const _SIE_Value* value;
  };
  /// What every node of one catalogue node shows and needs alike: texts in the tree arena and
  /// whether any member can have values.
  struct NodeCommon {
    char* name;          ///< the identifier
    char* comments;      ///< the comments column's text
    char* internalName;  ///< the internal name column's text
    bool valueMembers;   ///< some member can have values (named values cannot)
  };

  ValueIndex values;            ///< the decode result's values by IE and key
  std::vector<Child> children;  ///< a stack: each compound's children above its parent's
  FlatMap<NodeCommon> nodes;    ///< by catalogue node address
  std::vector<uint32_t> slots;  ///< types of the enabled and shown tree columns, in list order
};

/// The parts of a view builder that no caller sees.
struct BuilderState {
  ViewArena rows;                ///< the overview-row arena
  ViewArena tree;                ///< the tree arena: tree, dump and the selected frame's copy
  TreeScratch treeScratch;       ///< what a tree build reuses
  uint64_t treeBytes = 0;        ///< tree arena bytes for nodes and texts, without the frame copy
  _SFrame* treeFrame = nullptr;  ///< the selected frame, copied into the tree arena; NULL when none
  std::vector<uint8_t> seen;     ///< protocols met while walking a decode chain
  bool rowLastKnown = false;     ///< rowLast holds the end of the current row's decode chain
  CProtocol* rowLast = nullptr;  ///< the last protocol of the current row's decode, once found
  uint32_t clockSeconds = 0;     ///< capture second whose clock text is in clockText
  bool clockValid = false;
  char clockText[16] = {};  ///< "%H:%M:%S" of clockSeconds in local time
};

/// The bytes of frame as the decoder saw them.
FrameBytes BytesOf(const _SFrame* frame);

/// Where compression pointers of protocol protocolId in res count from (unknown without res or
/// without a record of the protocol).
PointerBase PointerBaseOf(CDecRes* res, unsigned long protocolId);

/// Writes into out the text of the first value of IE ieId of protocol protocolId in res, decoded
/// from frame, formatted by its catalogue node. 0; -1 (out empty) when res is NULL, the IE has no
/// value, or the protocol, its catalogue or the node is missing.
int FormatFirstIeValue(CDecRes* res, FrameBytes frame, unsigned long protocolId, unsigned long ieId,
                       char* out, int size);

/// The protocol where the decode of a frame with this first protocol id starts in stk.
inline CProtocol* FirstProtocolOf(CStk* stk, uint16_t firstProtocolId) {
  return firstProtocolId == 0 ? stk->GetRootProtocol() : stk->FindProtocolById(firstProtocolId);
}

/// Calls visit(protocol) for the protocols of the last decode made with stk, in chain order from
/// the one the decode started at, each at most once (a chain that leads back to a protocol it
/// has met ends there). seen is scratch space, grown only for a larger stack than before.
template <class Visit>
void WalkDecodeChain(CStk* stk, uint16_t firstProtocolId, std::vector<uint8_t>& seen, Visit visit) {
  if (stk == nullptr) return;
  const uint32_t count = stk->GetTotalProtocolNum();
  if (seen.size() < count) seen.resize(count);
  std::fill(seen.begin(), seen.begin() + count, uint8_t(0));
  for (CProtocol* p = FirstProtocolOf(stk, firstProtocolId); p != nullptr; p = p->GetNextProtocol()) {
    const uint32_t id = p->GetProtocolId();
    if (id >= count || seen[id]) return;
    seen[id] = 1;
    visit(p);
  }
}

}  // namespace presenter_detail
