// The message tree and dump of the selected frame. The frame is copied into the tree arena and
// decoded there by the tree decoder, so the tree, the dump and the decode result keep pointing at
// bytes that stay put until the next tree is asked for, whatever the frame source reads meanwhile.

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "Nucleus/frame.h"
#include "builder_state.h"
#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/trcfile.h"
#include "text_out.h"

using namespace presenter_detail;

namespace {

constexpr std::string_view kLengthNote = "  (Length decoding error........)";
constexpr std::string_view kTitleLengthNote = "   Length decoding error!";
constexpr std::string_view kBadDecoding = "     Bad Decoding!";
constexpr std::string_view kGoodDecoding = "     Successful Decoding!";
constexpr int kTitleRoom = 256;
// The root, the dump record and the title with their alignment.
constexpr uint64_t kRootBytes = sizeof(_SMtNodeInfo) + sizeof(_SMdViewInfo) + kTitleRoom + 32;
// The truncation flag as a protocol instance would carry it (the value flag's bit).
constexpr uint32_t kProtocolCutShort = 8;
// A catalogue may (through borrowed sub-member arrays) contain itself; elements deeper than this
// get no children, which also bounds the recursion.
constexpr int kMaxDepth = 128;
// Type references followed from one element to the composite value that holds its members.
constexpr int kMaxReferenceHops = 16;

int ColumnRoom(uint32_t type) {
  switch (type) {
    case MT_COLUMN_VALUE:
    case MT_COLUMN_COMMENTS:
    case MT_COLUMN_INTERNAL_NAME:
      return 128;
    default:
      return 32;
  }
}

class TreeBuilder {
 public:
  TreeBuilder(ViewArena& arena, CDecRes& res, FrameBytes frame, uint16_t stackIndex, TreeScratch& scratch)
      : arena_(arena), res_(res), frame_(frame), stackIndex_(stackIndex), scratch_(scratch) {
    scratch_.values.Clear();
    scratch_.nodes.Clear();
    scratch_.children.clear();
    for (uint32_t type : scratch_.slots) {
      if (type == MT_COLUMN_COMMENTS) showComments_ = true;
      if (type == MT_COLUMN_INTERNAL_NAME) showInternalName_ = true;
    }
  }

  // The protocol nodes of the chain under root; notes of length errors go into title.
  void BuildProtocols(_SMtNodeInfo& root, const std::vector<CProtocol*>& chain, TextOut& title) {
    std::vector<CProtocol*> present;
    for (CProtocol* p : chain)
      if (res_.IsProtocolPresent(p->GetProtocolId())) present.push_back(p);
    root.children = arena_.AllocArrayUnfilled<_SMtNodeInfo>(present.size());
    if (root.children == nullptr) return;
    root.childCount = int32_t(present.size());
    for (size_t i = 0; i < present.size(); ++i) BuildProtocol(root.children[i], *present[i], title);
  }

 private:
  using Child = TreeScratch::Child;
  using NodeCommon = TreeScratch::NodeCommon;

  // a and b as one text of its exact size.
  char* Text(std::string_view a, std::string_view b = {}) {
    const size_t n = a.size() + b.size();
    char* t = arena_.TextRoom(n + 1);
    if (t == nullptr) return nullptr;
    if (!a.empty()) std::memcpy(t, a.data(), a.size());
    if (!b.empty()) std::memcpy(t + a.size(), b.data(), b.size());
    t[n] = '\0';
    arena_.KeepText(n + 1);
    return t;
  }

  // The text of a column cell of the given room, or a NULL text as an empty one.
  char* CellText(const char* text, int room) {
    std::string_view t = text != nullptr ? std::string_view(text) : std::string_view();
    if (t.size() >= size_t(room)) t = t.substr(0, size_t(room) - 1);
    return t.empty() ? Empty() : Text(t);
  }

  // One empty text that every empty cell of the tree shares.
  char* Empty() {
    if (empty_ == nullptr) empty_ = Text({});
    return empty_;
  }

  static std::string_view Identifier(const _CtiNodeInfo& c) {
    return c.identifier != nullptr ? std::string_view(c.identifier) : std::string_view("NULL");
  }

  // A member whose values the tree shows.
  static bool ValueMember(const _CtiNodeInfo& s) {
    return s.id != CTI_NO_ID && s.nodeType != CTI_NODE_VARIABLE && s.nodeType != 20;
  }

  // What the nodes of catalogue node c share, made once per tree.
  NodeCommon Common(const _CtiNodeInfo& c) {
    bool added = false;
    NodeCommon& t = scratch_.nodes.Get(uint64_t(reinterpret_cast<uintptr_t>(&c)), added);
    if (added) {
      t.name = Text(Identifier(c));
      if (showComments_) t.comments = CellText(c.comments, ColumnRoom(MT_COLUMN_COMMENTS));
      if (showInternalName_)
        t.internalName = CellText(c.internalUniqueName, ColumnRoom(MT_COLUMN_INTERNAL_NAME));
      for (uint16_t i = 0; c.subMembers != nullptr && i < c.subMemberCount && !t.valueMembers; ++i)
        t.valueMembers = ValueMember(c.subMembers[i]);
    }
    return t;
  }

  void BuildProtocol(_SMtNodeInfo& node, CProtocol& protocol, TextOut& title) {
    node = _SMtNodeInfo{};
    node.kind = MT_NODE_PROTOCOL;
    const std::string_view name = protocol.GetProtocolName();
    CCtiFile* cti = protocol.GetCtiFile();
    _CtiNodeInfo* top = nullptr;
    if (cti != nullptr) cti->GetRootNodeInfo(top);
    if (top == nullptr) {
      node.text = Text(name);
      return;
    }
    const uint32_t id = protocol.GetProtocolId();
    node.protocolId = int32_t(id);
    node.ieId = 0;
    _SProtocol_Hdr* hdr = nullptr;
    bool cut = false;
    if (res_.GetProtocolHdr(id, hdr) == 0 && hdr != nullptr && hdr->first != nullptr) {
      node.beginBit = int32_t(hdr->first->begin_bit);
      node.endBit = int32_t(hdr->first->end_bit);
      node.lsbFirst = (hdr->first->flags & PROTOCOL_FLAG_LSB) != 0;
      cut = (hdr->first->flags & kProtocolCutShort) != 0;
      node.error = cut;
    }
    node.text = Text(name, cut ? kLengthNote : std::string_view());
    if (cut) title.Append(kTitleLengthNote);
    if (top->id == CTI_NO_ID || !res_.IsIePresent(id, top->id)) return;
    _SIE_Value* value = nullptr;
    if (res_.GetIeValue(id, top->id, value) != 0 || value == nullptr) return;
    // Of several values of the top element, the last one with its own instance number is shown.
    for (_SIE_Value* next = value; CDecRes::GetNextDiffValueInstance(next) == 0;) value = next;
    node.children = arena_.AllocArrayUnfilled<_SMtNodeInfo>(1);
    if (node.children == nullptr) return;
    node.childCount = 1;
    base_ = PointerBaseOf(&res_, id);
    BuildElement(node.children[0], *top, *value, id, 1);
  }

  void BuildElement(_SMtNodeInfo& node, const _CtiNodeInfo& c, const _SIE_Value& v, uint32_t protocolId,
                    int depth) {
    const bool cut = (v.flags & IE_FLAG_CUT_SHORT) != 0;
    node = _SMtNodeInfo{};
    node.kind = c.nodeType == CTI_NODE_COMPOUND ? MT_NODE_COMPOUND : MT_NODE_ELEMENT;
    const NodeCommon common = Common(c);
    node.text = cut ? Text(Identifier(c), kLengthNote) : common.name;
    node.beginBit = int32_t(v.begin_bit);
    node.endBit = int32_t(v.end_bit);
    node.lsbFirst = (v.flags & IE_FLAG_LSB) != 0;
    node.error = cut;
    node.stackId = stackIndex_;
    node.protocolId = int32_t(protocolId);
    node.ieId = c.id;
    ColumnTexts(node, c, v, cut, common);
    if (depth < kMaxDepth && common.valueMembers) Children(node, c, v, protocolId, depth);
  }

  void ColumnTexts(_SMtNodeInfo& node, const _CtiNodeInfo& c, const _SIE_Value& v, bool cut,
                   const NodeCommon& common) {
    const std::vector<uint32_t>& slots = scratch_.slots;
    node.columnTexts = arena_.AllocArrayUnfilled<char*>(slots.size());
    if (node.columnTexts == nullptr) return;
    node.columnCount = int32_t(slots.size());
    for (size_t i = 0; i < slots.size(); ++i) {
      const uint32_t type = slots[i];
      char*& cell = node.columnTexts[i];
      if (type == MT_COLUMN_TREE)
        cell = nullptr;
      else if (cut)
        cell = Empty();
      else if (type == MT_COLUMN_COMMENTS)
        cell = common.comments;
      else if (type == MT_COLUMN_INTERNAL_NAME)
        cell = common.internalName;
      else
        cell = ValueCell(type, c, v);
    }
  }

  // A cell formatted from the value, written in place in the arena at its exact size.
  char* ValueCell(uint32_t type, const _CtiNodeInfo& c, const _SIE_Value& v) {
    const int room = ColumnRoom(type);
    char* cell = arena_.TextRoom(uint64_t(room));
    if (cell == nullptr) return nullptr;
    TextOut text(cell, room);
    char digits[24];
    size_t n = 0;
    switch (type) {
      case MT_COLUMN_VALUE:
        n = FormatIeValue(c, v, cell, room, frame_, base_);
        break;
      case MT_COLUMN_DECIMAL_VALUE:
        if (c.nodeType > CTI_NODE_COMPOUND)
          text.Append(c.nodeType == 5 ? SignedDecimal(int32_t(v.value), digits) : Decimal(v.value, digits));
        n = text.Length();
        break;
      case MT_COLUMN_BIN_VALUE:
        n = FormatBinValue(v, frame_, cell, room);
        break;
      case MT_COLUMN_INTERNAL_ID:
        text.Append(SignedDecimal(c.id, digits));
        n = text.Length();
        break;
      case MT_COLUMN_CONTEXT_ID:
        text.Append(SignedDecimal(int32_t(v.instance), digits));
        n = text.Length();
        break;
      case MT_COLUMN_PARENT_CONTEXT_ID:
        text.Append(SignedDecimal(int32_t(v.key), digits));
        n = text.Length();
        break;
      default:
        break;
    }
    if (n == 0) {
      if (empty_ != nullptr) return empty_;
      empty_ = cell;
    }
    arena_.KeepText(n + 1);
    return cell;
  }

  // The instance number that the values of c's members are keyed by. A member that names a
  // compound type is decoded as its own composite value holding a composite value of the type,
  // whose instance number encloses the members; the catalogue node of the member shows the type's
  // members directly, so the key is taken from the innermost such value.
  uint32_t MemberKey(const _CtiNodeInfo& c, const _SIE_Value& v, uint32_t protocolId) {
    uint32_t key = v.instance;
    const _CtiNodeInfo* type = &c;
    for (int hop = 0; hop < kMaxReferenceHops && type->refTypeId != CTI_NO_ID && type->refNode != nullptr &&
                      type->refNode->nodeType == CTI_NODE_COMPOUND;
         ++hop) {
      const auto inner = scratch_.values.Find(res_, protocolId, type->refTypeId, key);
      if (inner.empty()) break;
      key = inner.front()->instance;
      type = type->refNode;
    }
    return key;
  }

  // The children of a compound are collected on the scratch stack above those of the compounds
  // being built around it, and taken off once they are built.
  void Children(_SMtNodeInfo& node, const _CtiNodeInfo& c, const _SIE_Value& v, uint32_t protocolId,
                int depth) {
    if (c.subMemberCount == 0 || c.subMembers == nullptr) return;
    const uint32_t key = MemberKey(c, v, protocolId);
    std::vector<Child>& found = scratch_.children;
    const size_t base = found.size();
    // No tree holds more nodes than the arena has room for, which bounds the values collected.
    const uint64_t limit = arena_.Size() / sizeof(_SMtNodeInfo);
    auto count = [&] { return found.size() - base; };
    auto add = [&](const _CtiNodeInfo& s, const _SIE_Value* w) {
      found.push_back(Child{std::min(w->begin_bit, w->end_bit), uint32_t(count()), &s, w});
    };
    for (uint16_t i = 0; i < c.subMemberCount && count() < limit; ++i) {
      const _CtiNodeInfo& s = c.subMembers[i];
      if (!ValueMember(s)) continue;
      const auto values = scratch_.values.Find(res_, protocolId, s.id, key);
      if (values.empty()) continue;
      // A compound's values: from the first, each next one with another instance number than the
      // one taken last; a terminal's: all of them.
      const _SIE_Value* last = values.front();
      add(s, last);
      for (size_t k = 1; k < values.size() && count() < limit; ++k) {
        if (s.nodeType == CTI_NODE_COMPOUND && values[k]->instance == last->instance) continue;
        last = values[k];
        add(s, last);
      }
    }
    if (count() == 0) return;
    const auto first = found.begin() + std::ptrdiff_t(base);
    auto less = [](const Child& a, const Child& b) {
      return a.key != b.key ? a.key < b.key : a.order < b.order;
    };
    if (!std::is_sorted(first, found.end(), less)) std::sort(first, found.end(), less);
    found.erase(
        std::unique(first, found.end(), [](const Child& a, const Child& b) { return a.key == b.key; }),
        found.end());
    const size_t n = count();
    node.children = arena_.AllocArrayUnfilled<_SMtNodeInfo>(n);
    if (node.children != nullptr) {
      node.childCount = int32_t(n);
      for (size_t i = 0; i < n; ++i) {
        // Building a child grows the stack, which may move it.
        const Child child = found[base + i];
        BuildElement(node.children[i], *child.member, *child.value, protocolId, depth + 1);
      }
    }
    found.resize(base);
  }

  ViewArena& arena_;
  CDecRes& res_;
  FrameBytes frame_;
  uint16_t stackIndex_;
  TreeScratch& scratch_;
  PointerBase base_;  // the compression pointer base of the protocol being built
  bool showComments_ = false;
  bool showInternalName_ = false;
  char* empty_ = nullptr;  // made on first use
};

}  // namespace

int CDecViewBuilder::GetMtMdViewInfo(uint64_t frameNo, _SMtNodeInfo*& root, _SMdViewInfo*& dump) {
  BuilderState& s = *m_state;
  ViewArena& arena = s.tree;
  s.treeFrame = nullptr;
  m_pCurrentDecRes = nullptr;

  _SFrame* source = nullptr;
  const bool have = m_pSource != nullptr && m_pSource->GetFrame(frameNo, &source) == 0 && source != nullptr;
  const uint64_t frameBytes = have ? sizeof(_SFrame) + uint64_t(source->dataLength) : 0;
  // A frame larger than the room kept for it makes the arena grow once.
  const uint64_t needed = s.treeBytes + frameBytes + kRootBytes;
  if (have && arena.Size() < needed && !arena.Reserve(needed)) arena.Reset();
  arena.Reset();
  // The arena always keeps room for these three beside the frame's.
  root = static_cast<_SMtNodeInfo*>(arena.Alloc(sizeof(_SMtNodeInfo)));
  dump = static_cast<_SMdViewInfo*>(arena.Alloc(sizeof(_SMdViewInfo)));
  if (root == nullptr || dump == nullptr) return -1;
  root->endBit = -1;
  if (!have) return -1;
  root->kind = MT_NODE_ROOT;
  root->title = static_cast<char*>(arena.Alloc(kTitleRoom));

  auto* copy = static_cast<uint8_t*>(arena.Alloc(frameBytes));
  if (copy == nullptr) return -1;
  std::memcpy(copy, source, frameBytes);
  _SFrame* frame = reinterpret_cast<_SFrame*>(copy);
  s.treeFrame = frame;
  dump->length = frame->dataLength;
  dump->bytes = frame->dataLength != 0 ? frame->Data() : nullptr;

  CDecRes* res = nullptr;
  CMultiStkDec* decoder = TreeDecoder();
  const int result = decoder != nullptr ? DecodeFrame(*decoder, frame, res) : -1;
  m_pCurrentDecRes = res;

  root->error = uint8_t(result & 0xFF);
  char scratch[1];
  TextOut title(root->title != nullptr ? root->title : scratch, root->title != nullptr ? kTitleRoom : 0);
  char digits[24];
  if (res == nullptr) {
    CStk* first = decoder != nullptr ? decoder->GetStk(0) : nullptr;
    title.Append("Protocol Stack:");
    if (first != nullptr) title.AppendCString(first->GetStkName());
    title.Append(".");
  } else {
    title.Append("Protocol Stack Name:");
    if (res->GetStk() != nullptr) title.AppendCString(res->GetStk()->GetStkName());
    title.Append(".   Frame Size:");
    title.Append(SignedDecimal(int32_t(frame->dataLength), digits));
    title.Append(" Bytes.");

    std::vector<uint32_t>& slots = s.treeScratch.slots;
    slots.clear();
    for (const _SMtColumn* column : m_mtColumns)
      if (column->enabled && column->shown) slots.push_back(column->type);
    std::vector<CProtocol*> chain;
    WalkDecodeChain(res->GetStk(), frame->firstProtocolId, s.seen, [&](CProtocol* p) { chain.push_back(p); });
    TreeBuilder builder(arena, *res, BytesOf(frame), frame->stackIndex, s.treeScratch);
    builder.BuildProtocols(*root, chain, title);
  }
  title.Append(result != 0 ? kBadDecoding : kGoodDecoding);
  return 0;
}
