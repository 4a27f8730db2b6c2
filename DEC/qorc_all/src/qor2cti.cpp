/*
 * Turns a parsed tree into a catalogue of linked nodes that one heap object owns. Constants and
 * variables are converted first, then Collect gives the packet and the definitions it reaches flat
 * member lists, RemoveBreaks prunes these lists, and Build copies them recursively into catalogue
 * nodes. The member lists live in the tree itself, so generating changes it and two generations
 * must not share a tree at the same time. Nodes point at each other and at their texts by raw
 * address, so the owner's storage must not move once filled. Generate hands out a pointer into
 * that owner, which is kept until Free.
 */
#include "qorcompile/qor2cti.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "qorcompile/compiler_log.h"
#include "qorparse/qortree.h"
#include "qortree_util.h"

namespace {

// Node types of the catalogue.
constexpr uint8_t kTypeExpression = 0;
constexpr uint8_t kTypeConstant = 1;
constexpr uint8_t kTypeVariable = 2;
constexpr uint8_t kTypeCompound = 3;
constexpr uint8_t kTypeNamedValue = 15;
constexpr uint8_t kTypeDomainName = 19;
constexpr uint8_t kTypeOther = 20;

// Catalogue nodes one generation may build: a type reference carries a copy of its definition's
// subtree, so a tree that was not checked could otherwise ask for more than memory holds.
constexpr size_t kMaxBuiltNodes = 4u << 20;

// The node type of an IE by its meta type and display flags; where several flags are set, the
// first one listed for the meta type decides.
uint8_t TypeByMeta(uint8_t meta, uint32_t flags) {
  struct FlagType {
    uint32_t flag;
    uint8_t type;
  };
  // List order is priority: a hexbyte with both QOR_FLAG_SIGNED and QOR_FLAG_FMT_DOT gets 5. With
  // the dot flag alone it gets 11, where a decbyte gets 10. With no listed flag set, the second
  // argument is the result.
  auto first = [flags](std::initializer_list<FlagType> list, uint8_t otherwise) {
    for (const FlagType& f : list) {
      if (flags & f.flag) return f.type;
    }
    return otherwise;
  };
  switch (meta) {
    case QOR_META_FLAG:
      return 9;
    case QOR_META_BINBIT:
      return 8;
    case QOR_META_DECBIT:
      return first({{QOR_FLAG_SIGNED, 5}}, 4);
    case QOR_META_HEXBYTE:
      return first({{QOR_FLAG_SIGNED, 5},
                    {QOR_FLAG_FMT_DOT, 11},
                    {QOR_FLAG_FMT_LINE, 12},
                    {QOR_FLAG_FMT_BCD, 14},
                    {QOR_FLAG_FMT_ASCII, 16},
                    {QOR_FLAG_FMT_APN, 17},
                    {QOR_FLAG_FMT_IP6, 18}},
                   7);
    case QOR_META_DECBYTE:
      // fmt_ascII has no decimal form: a decbyte with it shows as a number.
      return first({{QOR_FLAG_SIGNED, 5},
                    {QOR_FLAG_FMT_DOT, 10},
                    {QOR_FLAG_FMT_LINE, 13},
                    {QOR_FLAG_FMT_BCD, 14},
                    {QOR_FLAG_FMT_APN, 17},
                    {QOR_FLAG_FMT_IP6, 18}},
                   4);
    case QOR_META_STRING:
      return 6;
    case QOR_META_NAMED_VALUE:
      return kTypeNamedValue;
    case QOR_META_DNS_STRING:
      return kTypeDomainName;
    case QOR_META_SEQUENCE:
    case QOR_META_LOOP:
    case QOR_META_PACKET:
      return kTypeCompound;
    default:
      return kTypeOther;
  }
}

// Sets the "absent" markers that differ from zero. Code that fills a node relies on this and
// writes only the fields it has a value for, so it must run before any other assignment to the
// node.
void InitNode(_CtiNodeInfo& n) {
  std::memset(&n, 0, sizeof n);
  n.id = CTI_NO_ID;
  n.refTypeId = CTI_NO_ID;
  n.valueType = CTI_NO_VALUE_TYPE;
  n.valueBitLength = CTI_NO_ID;
}

// Cuts src to capacity and adds no terminator. The rest of the field keeps what it held, so the
// destination must be zeroed beforehand.
void CopyText(char* dst, size_t capacity, const std::string& src) {
  std::memcpy(dst, src.data(), std::min(capacity, src.size()));
}

}  // namespace

/// Everything one generated catalogue owns; the input handed out is its first member.
struct qorcompile_detail::CtiCatalogue {
  _CtiInputInfo info{};
  _CTI_FILE_HDR_Struct header{};
  std::vector<_CtiNodeInfo*> index;
  // The index and the finished input hold addresses of elements in these two vectors. They are
  // sized once, before the first element is filled, and must not grow afterwards.
  std::vector<_CtiNodeInfo> constants;
  std::vector<_CtiNodeInfo> variables;
  std::deque<_CtiNodeInfo> singles;  // the root and the extra nodes; a deque keeps their addresses
  std::vector<std::unique_ptr<_CtiNodeInfo[]>> arrays;  // sub-member arrays
  std::vector<std::unique_ptr<char[]>> strings;
  size_t built = 0;

  // Copies s into storage that lives as long as the catalogue and returns its address, or null for
  // an empty text. Growth of strings moves only the owning pointers, so addresses returned earlier
  // stay valid.
  char* Text(const std::string& s) {
    if (s.empty()) return nullptr;
    strings.push_back(std::make_unique<char[]>(s.size() + 1));
    std::memcpy(strings.back().get(), s.data(), s.size());
    strings.back()[s.size()] = '\0';
    return strings.back().get();
  }
};

namespace {

// Builds one catalogue from one tree. Any failure returns false after logging what the message
// tables give for it.
class Builder {
 public:
  Builder(_SQorTree& tree, qorcompile_detail::CtiCatalogue& cat) : tree_(tree), cat_(cat) {}
  bool Run();

 private:
  // Makes a definition the parent of a reference for the time of one collection step.
  class TemporaryParent {
   public:
    TemporaryParent(_SQorNode* def, _SQorNode* parent) : def_(def), saved_(def->parent) {
      def_->parent = parent;
    }
    // Runs on every way out of the scope, failures included, so the tree gets its real parent
    // links back. Nested changes to one definition are undone in reverse order.
    ~TemporaryParent() { def_->parent = saved_; }
    TemporaryParent(const TemporaryParent&) = delete;
    TemporaryParent& operator=(const TemporaryParent&) = delete;

   private:
    _SQorNode* def_;
    _SQorNode* saved_;
  };

  void Log0(const char* format, int line, const char* text) {
    QorCompilerLog()(QOR_LOG_WARNING, format, line, text);
  }
  bool Flatten(_SQorNode& def, _SQorNode& holder);
  bool Collect(_SQorNode& def, int depth);
  void RemoveBreaks();
  bool Build(const _SQorNode& p, _CtiNodeInfo& n);
  bool Constant(const _SQorNode& c, _CtiNodeInfo& n);
  bool NamedValue(const _SQorNode& p, _CtiNodeInfo& n);
  uint16_t BitLength(const _SQorNode& p);

  _SQorTree& tree_;
  qorcompile_detail::CtiCatalogue& cat_;
};

// Runs the steps in a fixed order: the index is sized before anything enters itself in it, and the
// member lists are complete before Build reads them. After a false return the catalogue is half
// filled and info is not set, so the caller must drop it.
bool Builder::Run() {
  if (!tree_.packet) {
    QorCompilerLog()(QOR_LOG_MESSAGE, "Warning:No packet defined in %s!\n", qortree::FirstFileName(tree_));
    return false;
  }
  _CTI_FILE_HDR_Struct& h = cat_.header;
  std::memset(&h, 0, sizeof h);
  if (const _SQorDeclaration* d = tree_.Declaration()) {
    CopyText(h.declarationText, sizeof h.declarationText, d->text);
    // One byte less than the field holds, so the last byte stays zero and the description is
    // always terminated.
    CopyText(h.description, sizeof h.description - 1, d->description);
    CopyText(h.organization, sizeof h.organization, d->organization);
    h.lsbFirst = d->lsbFirst ? 1 : 0;
    std::memcpy(h.declarationBytes, d->bytes, sizeof h.declarationBytes);
  }
  h.nodeCount = tree_.idCount;
  h.constCount = uint32_t(tree_.constants.size());
  h.varCount = uint32_t(tree_.variables.size());
  cat_.index.assign(tree_.idCount, nullptr);

  cat_.constants.resize(tree_.constants.size());
  for (size_t i = 0; i < tree_.constants.size(); ++i) {
    if (!Constant(*tree_.constants[i], cat_.constants[i])) return false;
  }
  cat_.variables.resize(tree_.variables.size());
  for (size_t i = 0; i < tree_.variables.size(); ++i) {
    const _SQorNode& v = *tree_.variables[i];
    _CtiNodeInfo& n = cat_.variables[i];
    InitNode(n);
    n.nodeType = kTypeVariable;
    n.id = v.id;
    n.identifier = cat_.Text(v.name);
    n.comments = cat_.Text(v.description);
    n.valueBitLength = 0;
    // An id outside the index gets no entry, instead of a write past its end.
    if (v.id < cat_.index.size()) cat_.index[v.id] = &n;
  }

  // Member lists are rebuilt from scratch, so that generating twice gives the same catalogue.
  for (auto& section : tree_.sections) {
    for (auto& item : section.items) {
      // An explicit stack keeps deep nesting off the call stack. Every section is walked, not just
      // the packet, because Collect takes a non-empty member list as a sign that a definition is
      // already done.
      std::vector<_SQorNode*> stack{item.get()};
      while (!stack.empty()) {
        _SQorNode* node = stack.back();
        stack.pop_back();
        node->members.clear();
        for (auto& child : node->children) stack.push_back(child.get());
        if (node->thenBranch) stack.push_back(node->thenBranch.get());
        if (node->elseBranch) stack.push_back(node->elseBranch.get());
      }
    }
  }
  if (!Collect(*tree_.packet, 0)) return false;
  RemoveBreaks();

  cat_.singles.emplace_back();
  _CtiNodeInfo& root = cat_.singles.back();
  if (!Build(*tree_.packet, root)) return false;

  // Pointers are taken last, when the containers have their final size. Empty ones are given as
  // null.
  cat_.info.header = &cat_.header;
  cat_.info.constants = cat_.constants.empty() ? nullptr : cat_.constants.data();
  cat_.info.variables = cat_.variables.empty() ? nullptr : cat_.variables.data();
  cat_.info.root = &root;
  cat_.info.index = cat_.index.empty() ? nullptr : cat_.index.data();
  return true;
}

// Fills n from one constant and enters it in the index. It fails for a record that is not a
// number, a string or bytes.
bool Builder::Constant(const _SQorNode& c, _CtiNodeInfo& n) {
  InitNode(n);
  n.nodeType = kTypeConstant;
  n.id = c.id;
  n.identifier = cat_.Text(c.name);
  n.comments = cat_.Text(c.description);
  n.valueBitLength = 0;
  switch (c.value.record) {
    case QOR_REC_NUMBER:
      n.valueType = CTI_VALUE_SINGLE;
      n.value = uint32_t(c.value.number);
      break;
    case QOR_REC_STRING:
      n.valueType = CTI_VALUE_TEXT;
      n.valueString = cat_.Text(c.value.bytes);
      if (!n.valueString) n.valueString = cat_.Text(std::string(1, '\0'));  // an empty text is still a text
      break;
    case QOR_REC_BYTES:
      // The value has to fit the 32-bit field, so 4 bytes pass and 5 fail. The value type keeps
      // the "none" marker from InitNode, unlike for a number.
      if (c.value.bitCount > 32 || c.value.bytes.size() > 4) return false;
      n.value = qortree::ByteStringNumber(c.value);
      break;
    default:
      return false;
  }
  if (c.id < cat_.index.size()) cat_.index[c.id] = &n;
  return true;
}

// Appends to def's members what holder's children hold, looking through if/else, switch and while.
bool Builder::Flatten(_SQorNode& def, _SQorNode& holder) {
  // Control statements vanish and what they hold moves up in source order: a, then an if with b
  // and an else with c, then d gives the members a, b, c, d. All branches are listed, whichever
  // would run. An else-if works through the recursion, as the inner if is a child of the else
  // branch.
  for (auto& child : holder.children) {
    _SQorNode& c = *child;
    switch (c.kind) {
      case QOR_KIND_IF:
        if (c.thenBranch && !Flatten(def, *c.thenBranch)) return false;
        if (c.elseBranch && !Flatten(def, *c.elseBranch)) return false;
        break;
      case QOR_KIND_SWITCH:
        for (auto& branch : c.children) {
          if (branch->kind != QOR_KIND_CASE && branch->kind != QOR_KIND_DEFAULT) return false;
          if (!Flatten(def, *branch)) return false;
        }
        break;
      case QOR_KIND_WHILE:
        if (!Flatten(def, c)) return false;
        break;
      default:
        // A child marked noCode is left out of the list, and so is everything below it.
        if (!c.noCode) def.members.push_back(&c);
        break;
    }
  }
  return true;
}

// Fills the member lists of def and of all it reaches. A type reference gets exactly one member,
// the definition at the end of its alias chain. Lists must be empty on entry, because Flatten
// appends.
bool Builder::Collect(_SQorNode& def, int depth) {
  // The parser bounds nesting; this bound only keeps a hand-made tree from exhausting the stack.
  if (depth > 4096) return false;
  if (!Flatten(def, def)) return false;
  for (_SQorNode* m : def.members) {
    if (m->kind != QOR_KIND_TYPE_REF) {
      if (!Collect(*m, depth + 1)) return false;
      continue;
    }
    _SQorNode* t = const_cast<_SQorNode*>(qortree::FollowReferences(m));
    if (!t) return false;
    // While t is collected, climbing from inside it passes through m to the place where it is
    // used. The test below sees the whole chain of uses that way: if A refers to B and B to A, the
    // climb from the second reference passes B, the first reference and then A.
    TemporaryParent asMember(t, m);
    if (m->meta == QOR_META_REFERENCE) {
      // A definition's parent is, for this test, the reference being processed. The definition at
      // the end of an alias chain counts as well as the direct target, so that a definition cannot
      // reach itself through an alias either.
      for (const _SQorNode* up = m->parent; up; up = up->parent) {
        if (up == m->target || up == t) {
          Log0("(%d):Error:Recursive call for \"%s\" is not allowed!\n", m->line, m->altName.c_str());
          return false;
        }
      }
    }
    m->members.push_back(t);
    // A definition used several times is collected at its first use and its list is shared. One
    // without members is simply collected again, with the same empty result.
    if (t->members.empty() && !Collect(*t, depth + 1)) return false;
  }
  return true;
}

// Breaks carry no data and get no catalogue node. The walk starts at the packet and follows member
// lists, so it needs Collect to have finished.
void Builder::RemoveBreaks() {
  std::unordered_set<_SQorNode*> done;
  std::vector<_SQorNode*> stack{tree_.packet};
  while (!stack.empty()) {
    _SQorNode* node = stack.back();
    stack.pop_back();
    // A definition with several references is reachable by several paths; it is handled once.
    if (!done.insert(node).second) continue;
    auto& members = node->members;
    members.erase(std::remove_if(members.begin(), members.end(),
                                 [](const _SQorNode* m) { return m->kind == QOR_KIND_BREAK; }),
                  members.end());
    for (_SQorNode* m : members) stack.push_back(m);
  }
}

// Gives the fixed length in bits, or 0 when there is none to tell. A hexbyte of size 4 gives 32, a
// decbit without a size 1, and a size that is an expression 0. A reference takes the length of its
// definition.
uint16_t Builder::BitLength(const _SQorNode& p) {
  const _SQorNode* d = p.kind == QOR_KIND_TYPE_REF ? qortree::FollowReferences(&p) : &p;
  // The comparison relies on the order of the meta types: those above QOR_META_DECBYTE have no bit
  // length here.
  if (!d || (d->kind != QOR_KIND_IE && d->kind != QOR_KIND_VALUE) || d->meta > QOR_META_DECBYTE) return 0;
  uint64_t bits;
  bool bytes = d->meta == QOR_META_HEXBYTE || d->meta == QOR_META_DECBYTE;
  if (!d->size) {
    bits = bytes ? 8 : 1;
  } else if (d->size->value.record == QOR_REC_NUMBER) {
    bits = bytes ? d->size->value.number * 8 : d->size->value.number;
  } else {
    bits = 0;
  }
  return uint16_t(bits);
}

// Copies the value that selects this named value: one number, or both ends for a range. The
// default has no number and leaves the fields zero. Texts and expressions are refused.
bool Builder::NamedValue(const _SQorNode& p, _CtiNodeInfo& n) {
  n.valueType = p.valueKind;
  auto number = [](const _SQorValue& v, uint32_t* out) {
    if (v.record == QOR_REC_NUMBER) {
      *out = uint32_t(v.number);
      return true;
    }
    if (v.record == QOR_REC_BYTES) {
      *out = qortree::ByteStringNumber(v);
      return true;
    }
    return false;
  };
  switch (p.valueKind) {
    case QOR_NV_SINGLE:
      return number(p.value, &n.value);
    case QOR_NV_RANGE:
      return number(p.value, &n.value) && number(p.upper, &n.valueTo);
    case QOR_NV_DEFAULT:
      return true;
    default:
      return false;
  }
}

// Fills n from p and then builds its members below it. n must already be at its final address,
// because the index stores that address before the members are built.
bool Builder::Build(const _SQorNode& p, _CtiNodeInfo& n) {
  InitNode(n);
  if (++cat_.built > kMaxBuiltNodes) {
    QorCompilerLog()(QOR_LOG_WARNING, "(%d): error: the catalogue grows beyond %u nodes\n", p.line,
                     unsigned(kMaxBuiltNodes));
    return false;
  }
  // The last node built for an id keeps the slot. A definition copied under several references is
  // therefore indexed at its latest copy.
  if (p.id != QOR_NO_ID && p.id < cat_.index.size()) cat_.index[p.id] = &n;
  switch (p.kind) {
    case QOR_KIND_IE:
      n.nodeType = TypeByMeta(p.meta, p.flags);
      break;
    case QOR_KIND_VALUE:
      n.nodeType = p.value.record == QOR_REC_OPERATOR ? kTypeExpression : TypeByMeta(p.meta, p.flags);
      break;
    case QOR_KIND_TYPE_REF: {
      const _SQorNode* t = qortree::FollowReferences(&p);
      if (!t) return false;
      n.nodeType = t->kind == QOR_KIND_VALUE ? kTypeExpression : TypeByMeta(t->meta, t->flags);
      n.refTypeId = t->id;
      // Filling the slot before the reference's own members are built means the definition has an
      // entry from here on. The nested call enters itself first, so it is not started twice for
      // one id.
      if (t->id != QOR_NO_ID && t->id < cat_.index.size() && !cat_.index[t->id]) {
        cat_.singles.emplace_back();
        if (!Build(*t, cat_.singles.back())) return false;
      }
      break;
    }
    default:
      n.nodeType = kTypeOther;
      break;
  }
  n.valueBitLength = BitLength(p);
  n.comments = cat_.Text(p.description);
  n.identifier = cat_.Text(p.name.empty() ? p.altName : p.name);
  // Nodes without an id keep the marker from InitNode and get no dotted name.
  if (p.id != QOR_NO_ID) {
    n.internalUniqueName = cat_.Text(qortree::DottedPath(p));
    n.id = p.id;
  }
  if (n.nodeType == kTypeNamedValue && !NamedValue(p, n)) return false;
  if (!p.members.empty()) {
    // subMemberCount has 16 bits, so 65535 members is the limit.
    if (p.members.size() > 0xFFFF) {
      QorCompilerLog()(QOR_LOG_WARNING, "(%d): error: \"%s\" has more members than a catalogue node holds\n",
                       p.line, (p.name.empty() ? p.altName : p.name).c_str());
      return false;
    }
    // The array is allocated whole and its address held in subs, because nested calls add to
    // arrays and may move its elements, though not the memory they own.
    cat_.arrays.push_back(std::make_unique<_CtiNodeInfo[]>(p.members.size()));
    _CtiNodeInfo* subs = cat_.arrays.back().get();
    n.subMemberCount = uint16_t(p.members.size());
    n.subMembers = subs;
    for (size_t i = 0; i < p.members.size(); ++i) {
      if (!Build(*p.members[i], subs[i])) return false;
    }
  }
  return true;
}

}  // namespace

CQor2CtiNode::CQor2CtiNode() = default;
CQor2CtiNode::~CQor2CtiNode() = default;

bool CQor2CtiNode::Generate(_SQorTree* root, _CtiInputInfo*& out) {
  out = nullptr;
  if (!root) return false;
  try {
    auto cat = std::make_unique<qorcompile_detail::CtiCatalogue>();
    Builder builder(*root, *cat);
    if (!builder.Run()) return false;
    // Taken before the move: the catalogue stays where it is and only its ownership passes to
    // made_, so info remains valid.
    _CtiInputInfo* info = &cat->info;
    made_.emplace(info, std::move(cat));
    out = info;
    return true;
  } catch (const std::bad_alloc&) {
    QorCompilerLog()(QOR_LOG_WARNING, "error: out of memory while building the catalogue\n");
    return false;
  }
}

// Frees the whole catalogue with its nodes and texts, so no pointer obtained through info may be
// used afterwards. Null is ignored.
void CQor2CtiNode::Free(_CtiInputInfo* info) {
  if (info) made_.erase(info);
}
