#include <algorithm>
#include <cstring>

#include "cti_catalogue.h"
#include "file_headers.h"
#include "platform/byte_writer.h"

namespace dissector_detail {

using byteorder::ByteWriter;

namespace {

// A string field when the string is present and not empty (an empty one would read back as
// absent); a stored string holds at most 65535 bytes.
void PutString(ByteWriter& w, uint8_t tag, const char* s) {
  if (!s || !*s) return;
  size_t n = std::min<size_t>(std::strlen(s), 0xFFFF);
  w.U8(tag);
  w.U16(uint16_t(n));
  w.Bytes(s, n);
}

// Sub-members are written only for a node without a reference; a referencing node takes its
// members from the referenced type when the file is read.
bool WritesSubMembers(const _CtiNodeInfo& n) {
  return n.subMemberCount > 0 && n.subMembers && n.refTypeId == CTI_NO_ID;
}

// Writes node records without recursion. L and S are patched once the sub-members are written:
// S = 2 + sum(L_i + 8) over the sub-members, and the SUB_MEMBERS field counts 5 + S towards L.
class RecordWriter {
 public:
  explicit RecordWriter(ByteWriter& w) : w_(w) {}

  void Write(const _CtiNodeInfo& node) {
    Begin(node);
    while (!frames_.empty()) {
      Frame& f = frames_.back();
      if (f.next < f.node->subMemberCount) {
        const _CtiNodeInfo& child = f.node->subMembers[f.next++];
        w_.U8(1);
        Begin(child);  // may push; f is not used afterwards
        continue;
      }
      uint64_t s = f.subSum;
      uint64_t length = (f.subsTagAt - f.fieldsAt) + 5 + s;
      w_.PatchU32(f.subsTagAt + 1, uint32_t(s));
      w_.PatchU32(f.lengthAt, uint32_t(length));
      frames_.pop_back();
      Done(length);
    }
  }

 private:
  struct Frame {
    const _CtiNodeInfo* node;
    size_t lengthAt;   // position of L
    size_t fieldsAt;   // first byte after L
    size_t subsTagAt;  // position of the SUB_MEMBERS tag
    uint32_t next;     // next sub-member to write
    uint64_t subSum;   // S so far
  };

  // Writes L's place and every field before SUB_MEMBERS; a node without sub-members is complete.
  void Begin(const _CtiNodeInfo& n) {
    size_t lengthAt = w_.Position();
    w_.U32(0);
    size_t fieldsAt = w_.Position();
    w_.U8(CTI_TAG_NODE_TYPE);
    w_.U8(n.nodeType);
    if (n.refTypeId != CTI_NO_ID) {
      w_.U8(CTI_TAG_REF_TYPE_ID);
      w_.U16(n.refTypeId);
    }
    if (n.id != CTI_NO_ID) {
      w_.U8(CTI_TAG_ID);
      w_.U16(n.id);
    }
    PutString(w_, CTI_TAG_COMMENTS, n.comments);
    w_.U8(CTI_TAG_VALUE_TYPE);
    w_.U8(n.valueType);
    w_.U8(CTI_TAG_VALUE);
    w_.U32(n.value);
    w_.U8(CTI_TAG_VALUE_TO);
    w_.U32(n.valueTo);
    if (n.valueBitLength != CTI_NO_ID) {
      w_.U8(CTI_TAG_VALUE_BIT_LENGTH);
      w_.U16(n.valueBitLength);
    }
    PutString(w_, CTI_TAG_VALUE_STRING, n.valueString);
    PutString(w_, CTI_TAG_IDENTIFIER, n.identifier);
    PutString(w_, CTI_TAG_INTERNAL_UNIQUE_NAME, n.internalUniqueName);
    if (!WritesSubMembers(n)) {
      uint64_t length = w_.Position() - fieldsAt;
      w_.PatchU32(lengthAt, uint32_t(length));
      Done(length);
      return;
    }
    size_t subsTagAt = w_.Position();
    w_.U8(CTI_TAG_SUB_MEMBERS);
    w_.U32(0);
    w_.U16(n.subMemberCount);
    frames_.push_back(Frame{&n, lengthAt, fieldsAt, subsTagAt, 0, 2});
  }

  // A record of the given L is complete: it adds L + 8 to its parent's S.
  void Done(uint64_t length) {
    if (!frames_.empty()) frames_.back().subSum += length + 8;
  }

  ByteWriter& w_;
  std::vector<Frame> frames_;
};

}  // namespace

std::vector<uint8_t> EncodeCatalogue(const _CtiInputInfo& info) {
  std::vector<uint8_t> out;
  EncodeCtiHeaderBlock(*info.header, out);
  ByteWriter w(out);
  w.U16(info.root ? info.root->id : CTI_NO_ID);
  size_t countAt = w.Position();
  w.U16(0);
  uint16_t count = 0;
  if (info.index) {
    // Slot 0xFFFF can hold no id ("none"), which also keeps the entry count within 16 bits.
    uint32_t slots = std::min<uint32_t>(info.header->nodeCount, CTI_NO_ID);
    RecordWriter records(w);
    for (uint32_t id = 0; id < slots; ++id) {
      const _CtiNodeInfo* node = info.index[id];
      if (!node) continue;
      w.U8(1);
      records.Write(*node);
      ++count;
    }
  }
  w.PatchU16(countAt, count);
  return out;
}

}  // namespace dissector_detail
