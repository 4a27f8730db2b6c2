/*
 * Turns small trees of plain CtiNode values into the linked, pointer-based catalogue that CCtiFile
 * writes, and gathers a read file into the same form. The free functions make nodes, and the
 * builder's setters store them by value. Input then converts everything at once: it computes the
 * header, copies nodes and strings into storage owned by Built, and enters each node with an id
 * into the index. Write runs Input and hands the result to a CCtiFile. Nothing is converted before
 * that, so the setters may be called in any order.
 */
#include "testing/protocols/cti_builder.h"

#include <algorithm>
#include <cstring>

namespace testing_support {

namespace {

// "P.a" gives "a"; a name without a dot is returned whole, and one that ends in a dot gives an
// empty string.
std::string LastComponent(const std::string& dotted) {
  size_t dot = dotted.rfind('.');
  return dot == std::string::npos ? dotted : dotted.substr(dot + 1);
}

template <size_t N>
void CopyText(char (&field)[N], std::string_view text) {
  // Zeroing first wipes the tail of a longer earlier text. Text of N bytes or more fills the field
  // with no terminating zero: "abcdef" in a 4-byte field is stored as "abcd".
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

uint32_t HighestId(const CtiNode& n) {
  // Returns one more than the highest id in the subtree, which is the size the index needs, and 0
  // when no node has an id. The sum is made in 32 bits, so it cannot wrap at the 16-bit limit.
  uint32_t best = n.id == CTI_NO_ID ? 0 : n.id + 1u;
  for (const CtiNode& m : n.members) best = std::max(best, HighestId(m));
  return best;
}

}  // namespace

CtiNode Compound(uint16_t id, std::string uniqueName, std::vector<CtiNode> members) {
  CtiNode n;
  n.type = CTI_NODE_COMPOUND;
  n.id = id;
  // Must come before the next line, which moves uniqueName away.
  n.identifier = LastComponent(uniqueName);
  n.uniqueName = std::move(uniqueName);
  n.members = std::move(members);
  return n;
}

CtiNode Field(uint8_t type, uint16_t id, std::string uniqueName, uint16_t bits) {
  CtiNode n;
  n.type = type;
  n.id = id;
  n.identifier = LastComponent(uniqueName);
  n.uniqueName = std::move(uniqueName);
  n.bitLength = bits;
  return n;
}

CtiNode NamedValue(uint32_t value, std::string name) {
  CtiNode n;
  n.type = 15;
  n.valueType = CTI_VALUE_SINGLE;
  n.value = value;
  n.comments = std::move(name);
  return n;
}

CtiNode NamedRange(uint32_t from, uint32_t to, std::string name) {
  CtiNode n = NamedValue(from, std::move(name));
  n.valueType = CTI_VALUE_RANGE;
  n.valueTo = to;
  return n;
}

CtiNode NumberConstant(uint16_t id, std::string identifier, uint32_t value) {
  CtiNode n;
  n.type = CTI_NODE_CONSTANT;
  n.id = id;
  n.identifier = std::move(identifier);
  n.valueType = CTI_VALUE_SINGLE;
  n.value = value;
  return n;
}

CtiNode TextConstant(uint16_t id, std::string identifier, std::string text) {
  // The number stays 0; the text travels in valueString alone, and an empty text reaches the
  // writer as a null pointer.
  CtiNode n = NumberConstant(id, std::move(identifier), 0);
  n.valueType = CTI_VALUE_TEXT;
  n.valueString = std::move(text);
  return n;
}

CtiNode Variable(uint16_t id, std::string identifier) {
  CtiNode n;
  n.type = CTI_NODE_VARIABLE;
  n.id = id;
  n.identifier = std::move(identifier);
  return n;
}

// The in-memory catalogue handed to the writer: nodes in arrays, strings owned here.
struct CtiBuilder::Built {
  // Each array is a separate heap block, so growing this vector moves only the owners; the node
  // pointers held in subMembers and in the index stay valid. The same holds for the strings.
  std::vector<std::unique_ptr<_CtiNodeInfo[]>> arrays;
  std::vector<std::unique_ptr<char[]>> strings;
  std::vector<_CtiNodeInfo*> index;
  _CTI_FILE_HDR_Struct header{};
  _CtiInputInfo input{};

  char* String(const std::string& s) {
    // An empty string stands for an absent one and becomes null.
    if (s.empty()) return nullptr;
    auto p = std::make_unique<char[]>(s.size() + 1);
    std::memcpy(p.get(), s.c_str(), s.size() + 1);
    strings.push_back(std::move(p));
    return strings.back().get();
  }

  _CtiNodeInfo* Array(const std::vector<CtiNode>& nodes) {
    if (nodes.empty()) return nullptr;
    arrays.push_back(std::make_unique<_CtiNodeInfo[]>(nodes.size()));
    _CtiNodeInfo* arr = arrays.back().get();
    // Fill calls Array again for sub-members, which may grow the vector of arrays. That is why arr
    // is taken as a plain pointer beforehand and no reference into the vector is held.
    for (size_t i = 0; i < nodes.size(); ++i) Fill(arr[i], nodes[i]);
    return arr;
  }

  void Fill(_CtiNodeInfo& out, const CtiNode& n) {
    out = _CtiNodeInfo{};
    out.nodeType = n.type;
    out.id = n.id;
    out.comments = String(n.comments);
    out.internalUniqueName = String(n.uniqueName);
    out.identifier = String(n.identifier);
    out.subMemberCount = uint16_t(n.members.size());
    out.subMembers = Array(n.members);
    out.refTypeId = n.refTypeId;
    out.valueType = n.valueType;
    out.value = n.value;
    out.valueTo = n.valueTo;
    out.valueString = String(n.valueString);
    out.valueBitLength = n.bitLength;
  }

  void IndexTree(_CtiNodeInfo* n) {
    // Nodes without an id are skipped, and so are ids beyond a size set by NodeCount. A later node
    // with the same id replaces the earlier one, so the order of the calls in Input decides.
    if (n->id != CTI_NO_ID && n->id < index.size()) index[n->id] = n;
    for (uint16_t i = 0; i < n->subMemberCount; ++i) IndexTree(&n->subMembers[i]);
  }
};

CtiBuilder::CtiBuilder() = default;
CtiBuilder::~CtiBuilder() = default;

CtiBuilder& CtiBuilder::Organization(std::string_view text) {
  CopyText(header_.organization, text);
  return *this;
}
CtiBuilder& CtiBuilder::Description(std::string_view text) {
  CopyText(header_.description, text);
  return *this;
}
CtiBuilder& CtiBuilder::DeclarationText(std::string_view text) {
  CopyText(header_.declarationText, text);
  return *this;
}
CtiBuilder& CtiBuilder::DeclarationBytes(const std::vector<uint8_t>& bytes) {
  std::memset(header_.declarationBytes, 0, sizeof header_.declarationBytes);
  std::memcpy(header_.declarationBytes, bytes.data(),
              std::min(bytes.size(), sizeof header_.declarationBytes));
  return *this;
}
CtiBuilder& CtiBuilder::LsbFirst(bool on) {
  header_.lsbFirst = on ? 1 : 0;
  return *this;
}
CtiBuilder& CtiBuilder::NodeCount(uint32_t count) {
  header_.nodeCount = count;
  // A separate flag is needed because 0 is a valid explicit count; once it is set, Header stops
  // computing the size.
  countGiven_ = true;
  return *this;
}
CtiBuilder& CtiBuilder::Constant(CtiNode node) {
  constants_.push_back(std::move(node));
  return *this;
}
CtiBuilder& CtiBuilder::Variable(CtiNode node) {
  variables_.push_back(std::move(node));
  return *this;
}
CtiBuilder& CtiBuilder::Root(CtiNode node) {
  root_ = std::make_unique<CtiNode>(std::move(node));
  return *this;
}
CtiBuilder& CtiBuilder::Definition(CtiNode node) {
  definitions_.push_back(std::move(node));
  return *this;
}

_CTI_FILE_HDR_Struct CtiBuilder::Header() const {
  // Works on a copy, so the counts are computed afresh on each call and nodes may still be added
  // afterwards.
  _CTI_FILE_HDR_Struct h = header_;
  h.constCount = uint32_t(constants_.size());
  h.varCount = uint32_t(variables_.size());
  if (!countGiven_) {
    uint32_t count = 0;
    // With a constant of id 0 and a root of id 4 whose members have ids 5 and 6, the lists give 1,
    // the root raises it to 7, and the index gets slots 0 to 6.
    for (const auto* list : {&constants_, &variables_, &definitions_})
      for (const CtiNode& n : *list) count = std::max(count, HighestId(n));
    if (root_) count = std::max(count, HighestId(*root_));
    h.nodeCount = count;
  }
  return h;
}

_CtiInputInfo* CtiBuilder::Input() {
  // Replaces the previous catalogue, so pointers from an earlier Input end here, also when the
  // call comes from Write.
  built_ = std::make_unique<Built>();
  Built& b = *built_;
  b.header = Header();
  // Slots start as null and stay so for ids that no node uses.
  b.index.assign(b.header.nodeCount, nullptr);
  b.input.header = &b.header;
  b.input.constants = b.Array(constants_);
  b.input.variables = b.Array(variables_);
  for (size_t i = 0; i < constants_.size(); ++i) b.IndexTree(&b.input.constants[i]);
  for (size_t i = 0; i < variables_.size(); ++i) b.IndexTree(&b.input.variables[i]);
  if (root_) {
    b.arrays.push_back(std::make_unique<_CtiNodeInfo[]>(1));
    b.input.root = b.arrays.back().get();
    b.Fill(*b.input.root, *root_);
    b.IndexTree(b.input.root);
  }
  if (_CtiNodeInfo* defs = b.Array(definitions_)) {
    // Definitions have no field of their own in the input and are reached through the index, so
    // one without an id is not entered itself.
    for (size_t i = 0; i < definitions_.size(); ++i) b.IndexTree(&defs[i]);
  }
  b.input.index = b.index.empty() ? nullptr : b.index.data();
  return &b.input;
}

bool CtiBuilder::Write(const std::filesystem::path& path) {
  CCtiFile* file = CCtiFile::CreateInstance();
  if (!file) return false;
  bool ok = file->WriteFile(path.c_str(), Input());
  // The instance is given back through Delete whether or not the write succeeded.
  file->Delete();
  return ok;
}

bool ReadBackCatalogue(CCtiFile& file, const std::filesystem::path& path, CtiReadBack& back) {
  _CTI_FILE_HDR_Struct* header = nullptr;
  if (file.FetchFileHeader(path.c_str(), header) != 0) return false;
  // The header is copied, so the input below points at storage inside back. A copy of back would
  // still point into the original.
  back.header = *header;
  back.index.assign(header->nodeCount, nullptr);
  for (uint32_t id = 0; id < header->nodeCount; ++id) back.index[id] = file.FindNodeByID(id);
  file.GetRootNodeInfo(back.input.root);
  back.input.header = &back.header;
  back.input.index = back.index.empty() ? nullptr : back.index.data();
  return true;
}

}  // namespace testing_support
