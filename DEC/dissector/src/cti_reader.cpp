#include <cstring>
#include <unordered_set>

#include "cti_catalogue.h"
#include "platform/byte_cursor.h"

namespace dissector_detail {

using byteorder::ByteCursor;

namespace {

void InitNode(_CtiNodeInfo& n) {
  n = _CtiNodeInfo{};
  // A node read without an ID field has no id: it must not claim index slot 0, which belongs to
  // the protocol's first constant, and it must be written back without an ID field.
  n.id = CTI_NO_ID;
  n.refTypeId = CTI_NO_ID;
  n.valueType = CTI_NO_VALUE_TYPE;
}

// Reads node records without recursion: nested NODE fields and sub-member arrays become frames of
// an explicit stack, so the depth of a file's nesting costs heap, not call stack.
class EntryReader {
 public:
  EntryReader(ByteCursor& cur, CtiCatalogue& cat) : cur_(cur), cat_(cat) {}

  /// An array of count fresh nodes, or NULL when the unread bytes cannot hold count more entries
  /// besides those already promised to open arrays (each entry takes at least its marker byte).
  _CtiNodeInfo* NewArray(uint32_t count) {
    if (count > cur_.Remaining() || cur_.Remaining() - count < pending_) return nullptr;
    pending_ += count;
    auto arr = std::make_unique<_CtiNodeInfo[]>(count);
    for (uint32_t i = 0; i < count; ++i) InitNode(arr[i]);
    _CtiNodeInfo* p = arr.get();
    cat_.nodeArrays.push_back(std::move(arr));
    return p;
  }

  /// Reads one entry (u8 marker, then the node record when the marker is 1) into node.
  bool ReadEntry(_CtiNodeInfo* node) {
    --pending_;
    uint8_t marker;
    if (!cur_.U8(marker)) return false;
    if (marker != 1) return true;
    uint32_t length;
    if (!cur_.U32(length)) return false;
    frames_.push_back(Frame{node, length, true});
    return Run();
  }

 private:
  struct Frame {
    _CtiNodeInfo* node;
    int64_t remaining;             // L left to account for; fields are read while it is above 0
    bool outer;                    // the node's own record, not a nested NODE field
    _CtiNodeInfo* subs = nullptr;  // sub-member array being read, NULL when none
    uint32_t subCount = 0;
    uint32_t nextSub = 0;
  };

  bool Run() {
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.subs) {
        if (f.nextSub == f.subCount) {
          f.subs = nullptr;
          continue;
        }
        _CtiNodeInfo* child = &f.subs[f.nextSub++];
        --pending_;
        uint8_t marker;
        if (!cur_.U8(marker)) return false;
        if (marker != 1) continue;
        uint32_t length;
        if (!cur_.U32(length)) return false;
        frames_.push_back(Frame{child, length, true});
        continue;
      }
      if (f.remaining <= 0) {
        _CtiNodeInfo* node = f.node;
        bool outer = f.outer;
        frames_.pop_back();
        if (outer) Finish(node);
        continue;
      }
      // The record promises more fields than the file holds: a truncated file.
      if (!ReadField(f)) return false;
    }
    return true;
  }

  bool String(char*& out, int64_t& remaining) {
    uint16_t count;
    const uint8_t* bytes;
    if (!cur_.U16(count) || !cur_.Bytes(count, bytes)) return false;
    remaining -= 2 + int64_t(count);
    if (count == 0) {
      out = nullptr;
      return true;
    }
    auto s = std::make_unique<char[]>(size_t(count) + 1);
    std::memcpy(s.get(), bytes, count);
    s[count] = '\0';
    out = s.get();
    cat_.strings.push_back(std::move(s));
    return true;
  }

  // Reads one tag and its payload for the top frame. May push a frame, so f is not used after that.
  bool ReadField(Frame& f) {
    _CtiNodeInfo* n = f.node;
    uint8_t tag;
    if (!cur_.U8(tag)) return false;
    f.remaining -= 1;
    uint8_t u8;
    uint16_t u16;
    uint32_t u32;
    switch (tag) {
      case CTI_TAG_NODE_TYPE:
        if (!cur_.U8(u8)) return false;
        n->nodeType = u8;
        f.remaining -= 1;
        return true;
      case CTI_TAG_ID:
        if (!cur_.U16(u16)) return false;
        n->id = u16;
        f.remaining -= 2;
        return true;
      case CTI_TAG_COMMENTS:
        return String(n->comments, f.remaining);
      case CTI_TAG_IDENTIFIER:
        return String(n->identifier, f.remaining);
      case CTI_TAG_INTERNAL_UNIQUE_NAME:
        return String(n->internalUniqueName, f.remaining);
      case CTI_TAG_VALUE_STRING:
        return String(n->valueString, f.remaining);
      case CTI_TAG_REF_TYPE_ID:
        if (!cur_.U16(u16)) return false;
        n->refTypeId = u16;
        f.remaining -= 2;
        return true;
      case CTI_TAG_VALUE_TYPE:
        if (!cur_.U8(u8)) return false;
        n->valueType = u8;
        f.remaining -= 1;
        return true;
      case CTI_TAG_VALUE:
        if (!cur_.U32(u32)) return false;
        n->value = u32;
        f.remaining -= 4;
        return true;
      case CTI_TAG_VALUE_TO:
        if (!cur_.U32(u32)) return false;
        n->valueTo = u32;
        f.remaining -= 4;
        return true;
      case CTI_TAG_VALUE_BIT_LENGTH:
        if (!cur_.U16(u16)) return false;
        n->valueBitLength = u16;
        f.remaining -= 2;
        return true;
      case CTI_TAG_SUB_MEMBERS: {
        uint32_t s;
        uint16_t count;
        if (!cur_.U32(s) || !cur_.U16(count)) return false;
        // S overstates the records by 3 bytes per sub-member; it only settles the length account,
        // the records themselves are read by count.
        f.remaining -= int64_t(s) + 4;
        _CtiNodeInfo* arr = count ? NewArray(count) : nullptr;
        if (count && !arr) return false;
        n->subMemberCount = count;
        n->subMembers = arr;
        f.subs = arr;
        f.subCount = count;
        f.nextSub = 0;
        return true;
      }
      case CTI_TAG_NODE: {
        uint32_t length;
        if (!cur_.U32(length)) return false;
        f.remaining -= 4 + int64_t(length);
        frames_.push_back(Frame{n, length, false});
        return true;
      }
      default: {
        // An unknown field: skip its bytes and end the node there.
        if (!cur_.U32(u32) || !cur_.Skip(u32)) return false;
        while (!frames_.back().outer) frames_.pop_back();
        frames_.pop_back();
        Finish(n);
        return true;
      }
    }
  }

  // Enters a completely read node in the lists, the name map and the index.
  void Finish(_CtiNodeInfo* n) {
    const char* name = n->internalUniqueName;
    if (name && std::strstr(name, "message_type")) cat_.messageTypes.push_back(n);
    if (n->id != 0 && n->id != CTI_NO_ID && name && *name) cat_.names.emplace(std::string_view(name), n);
    if (n->id != CTI_NO_ID && n->id < cat_.index.size()) cat_.index[n->id] = n;
  }

  ByteCursor& cur_;
  CtiCatalogue& cat_;
  std::vector<Frame> frames_;
  uint64_t pending_ = 0;  // entries of open arrays not yet started; each needs at least one byte
};

void LinkNode(CtiCatalogue& cat, _CtiNodeInfo* n) {
  if (n->refTypeId == CTI_NO_ID || n->refTypeId >= cat.index.size()) return;
  _CtiNodeInfo* target = cat.index[n->refTypeId];
  if (!target) return;  // unresolved: the node keeps what it read
  n->refNode = target;
  if (target->subMemberCount) {
    n->subMemberCount = target->subMemberCount;
    n->subMembers = target->subMembers;
  }
}

// Links every indexed node after its own sub-members, in id order. Each node is linked once and
// its children are taken from the array it read itself (a node's array is replaced only when it is
// linked, after its children), so borrowed arrays never lead the walk into a cycle.
void Link(CtiCatalogue& cat) {
  std::unordered_set<const _CtiNodeInfo*> visited;
  struct Step {
    _CtiNodeInfo* node;
    uint32_t next;
  };
  std::vector<Step> stack;
  for (_CtiNodeInfo* start : cat.index) {
    if (!start || !visited.insert(start).second) continue;
    stack.push_back({start, 0});
    while (!stack.empty()) {
      Step& s = stack.back();
      if (s.next < s.node->subMemberCount) {
        _CtiNodeInfo* child = &s.node->subMembers[s.next++];
        if (visited.insert(child).second) stack.push_back({child, 0});
        continue;
      }
      LinkNode(cat, s.node);
      stack.pop_back();
    }
  }
}

}  // namespace

std::unique_ptr<CtiCatalogue> ParseCtiEntries(std::span<const uint8_t> file,
                                              const _CTI_FILE_HDR_Struct& header) {
  ByteCursor cur(file);
  uint16_t rootId, count;
  if (!cur.Skip(CTI_HEADER_BLOCK_SIZE) || !cur.U16(rootId) || !cur.U16(count) || count == 0) return nullptr;

  auto cat = std::make_unique<CtiCatalogue>();
  cat->index.assign(header.nodeCount, nullptr);
  EntryReader reader(cur, *cat);
  _CtiNodeInfo* top = reader.NewArray(count);
  if (!top) return nullptr;
  for (uint32_t i = 0; i < count; ++i) {
    if (!reader.ReadEntry(&top[i])) return nullptr;
  }
  Link(*cat);
  cat->root = rootId < cat->index.size() ? cat->index[rootId] : nullptr;
  return cat;
}

}  // namespace dissector_detail
