/*
 * Turns a tree into indented text, mostly one line per node. Run prints a head line with counts,
 * then the declaration and the constant table if there are any, then the sections with their
 * items. Node writes a statement and calls itself for what lies below, one level deeper, while
 * Operand and Record call each other to print expressions in prefix form. The text gathers in
 * out_, which Line alone appends to, so lines come out in call order. withIds_ decides whether
 * nodes carry a # and their id.
 */
#include <cstdio>
#include <string>

#include "qorparse/qorparse.h"

namespace {

// Gives nullptr for a value without a word here. Node then prints meta and the number, so an
// unknown value stays visible.
const char* MetaWord(uint8_t meta) {
  switch (meta) {
    case QOR_META_FLAG:
      return "set";
    case QOR_META_BINBIT:
      return "binbit";
    case QOR_META_DECBIT:
      return "decbit";
    case QOR_META_HEXBYTE:
      return "hexbyte";
    case QOR_META_DECBYTE:
      return "decbyte";
    case QOR_META_STRING:
      return "string";
    case QOR_META_NAMED_VALUE:
      return "value";
    case QOR_META_PEEKSTRING:
      return "peekstring";
    case QOR_META_PEEKDATA:
      return "peekdata";
    case QOR_META_DNS_STRING:
      return "dns_string";
    case QOR_META_REFERENCE:
      return "ref";
    case QOR_META_SEQUENCE:
      return "sequence";
    case QOR_META_LOOP:
      return "loop";
    case QOR_META_PACKET:
      return "packet";
    default:
      return nullptr;
  }
}

// As with MetaWord, nullptr marks an unknown value, which Record prints as op and its number.
const char* OperatorWord(uint8_t op) {
  switch (op) {
    case QOR_OP_ASSIGN:
      return "=";
    case QOR_OP_ADD:
      return "+";
    case QOR_OP_SUB:
      return "-";
    case QOR_OP_MUL:
      return "*";
    case QOR_OP_DIV:
      return "/";
    case QOR_OP_LAND:
      return "&&";
    case QOR_OP_LOR:
      return "||";
    case QOR_OP_NE:
      return "!=";
    case QOR_OP_LE:
      return "<=";
    case QOR_OP_GE:
      return ">=";
    case QOR_OP_EQ:
      return "==";
    case QOR_OP_GT:
      return ">";
    case QOR_OP_LT:
      return "<";
    case QOR_OP_BAND:
      return "&";
    case QOR_OP_BOR:
      return "|";
    case QOR_OP_NEG:
      return "neg";
    default:
      return nullptr;
  }
}

// Keeps the result on one line and in printable ASCII: bytes without a short escape become \x and
// two hex digits, so a two-byte UTF-8 letter may come out as \xC3\xA9. The loop variable is
// unsigned because a signed char above 0x7F would turn negative and print more than two digits.
std::string Quote(const std::string& bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      default:
        if (c >= 0x20 && c < 0x7F) {
          out.push_back(char(c));
        } else {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02X", c);
          out += buf;
        }
    }
  }
  return out + "\"";
}

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  char buf[4];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02X", bytes[i]);
    out += buf;
  }
  return out;
}

class Dumper {
 public:
  Dumper(const _SQorTree& tree, bool withIds) : tree_(tree), withIds_(withIds) {}
  std::string Run();

 private:
  // Gives an empty string when ids are off or the node has none, so callers can append the result
  // without a test.
  std::string Id(uint16_t id) const { return withIds_ && id != QOR_NO_ID ? "#" + std::to_string(id) : ""; }
  std::string Record(const _SQorValue& v) const;
  std::string Operand(const _SQorNode* n) const;
  std::string Flags(uint32_t flags) const;
  void Node(const _SQorNode& n, int indent);
  void Line(int indent, const std::string& text) {
    out_ += std::string(size_t(indent) * 2, ' ') + text + "\n";
  }

  const _SQorTree& tree_;
  bool withIds_;
  std::string out_;
};

std::string Dumper::Record(const _SQorValue& v) const {
  switch (v.record) {
    case QOR_REC_NUMBER: {
      // Numbers are stored unsigned. Read as signed, a value with the top bit set prints as
      // negative, so 0xFFFFFFFFFFFFFFFF gives -1.
      auto s = static_cast<int64_t>(v.number);
      return s < 0 ? std::to_string(s) : std::to_string(v.number);
    }
    case QOR_REC_STRING:
      return Quote(v.bytes);
    case QOR_REC_BYTES:
      return "'" + Hex(reinterpret_cast<const uint8_t*>(v.bytes.data()), v.bytes.size()) + "'";
    case QOR_REC_IE_REF: {
      std::string text = v.refName;
      // The mark #? stands for a reference that is not linked to a node. Without ids, linked and
      // unlinked references print alike.
      if (withIds_) text += v.ref ? Id(v.ref->id) : "#?";
      return text;
    }
    case QOR_REC_BITS_LEFT:
      return "left_bits";
    case QOR_REC_OPERATOR: {
      const char* word = OperatorWord(v.op);
      // Prefix form with brackets needs no precedence rules: a + 1 == b prints as (== (+ a 1) b).
      // A missing left side shows as -, while a missing right side is left out, as in (neg a).
      std::string text = "(" + (word ? std::string(word) : "op" + std::to_string(v.op));
      text += " " + Operand(v.left.get());
      if (v.right) text += " " + Operand(v.right.get());
      return text + ")";
    }
    default:
      return "?";
  }
}

std::string Dumper::Operand(const _SQorNode* n) const {
  if (!n) return "-";
  std::string text = Record(n->value);
  // Record has already added the id of the node that a reference points to, and the operand's own
  // id would read as a second one. A constant 8 with id 2 prints as 8#2.
  if (n->value.record != QOR_REC_IE_REF) text += Id(n->id);
  return text;
}

std::string Dumper::Flags(uint32_t flags) const {
  // Words come out in the order of this table, and bits without an entry are not shown. The
  // leading space lets the result follow the other attributes directly: the first two flags
  // together give " lsbi payload".
  static const struct {
    uint32_t bit;
    const char* word;
  } kFlags[] = {
      {QOR_FLAG_LSB_FIRST, "lsbi"},      {QOR_FLAG_PAYLOAD, "payload"},   {QOR_FLAG_SIGNED, "signed"},
      {QOR_FLAG_FMT_DOT, "fmt_dot"},     {QOR_FLAG_FMT_LINE, "fmt_line"}, {QOR_FLAG_FMT_BCD, "fmt_bcd"},
      {QOR_FLAG_FMT_ASCII, "fmt_ascII"}, {QOR_FLAG_FMT_APN, "fmt_apn"},   {QOR_FLAG_FMT_IP6, "fmt_ip6"}};
  std::string text;
  for (const auto& f : kFlags) {
    if (flags & f.bit) text += std::string(" ") + f.word;
  }
  return text;
}

void Dumper::Node(const _SQorNode& n, int indent) {
  std::string text;
  // Appends to text, so it must be called once the head of the line is in place. The delimiter
  // field doubles as the offset of peekdata, hence the two labels.
  auto attributes = [&]() {
    if (n.size) text += " size=" + Operand(n.size.get());
    if (n.repeat) text += " count=" + Operand(n.repeat.get());
    if (n.delimiter)
      text += (n.meta == QOR_META_PEEKDATA ? " offset=" : " delim=") + Operand(n.delimiter.get());
    if (n.length) text += " within=" + Operand(n.length.get());
    text += Flags(n.flags);
    if (!n.description.empty()) text += " desc=" + Quote(n.description);
  };
  switch (n.kind) {
    case QOR_KIND_IE:
      // A named value is complete on one line, for example value 1..5 "low", and returns before
      // the shared tail, so it gets no var prefix and its children are not walked.
      if (n.meta == QOR_META_NAMED_VALUE) {
        text = "value ";
        if (n.valueKind == QOR_NV_DEFAULT) {
          text += "default";
        } else {
          text += Record(n.value);
          if (n.valueKind == QOR_NV_RANGE) text += ".." + Record(n.upper);
        }
        text += " " + Quote(n.description);
        Line(indent, text);
        return;
      } else {
        const char* word = MetaWord(n.meta);
        text = word ? word : "meta" + std::to_string(n.meta);
        text += " " + (n.name.empty() ? std::string("-") : n.name) + Id(n.id);
        attributes();
      }
      break;
    case QOR_KIND_TYPE_REF:
      // Two ids can appear: in ref hdr#7 -> Header#2 the first belongs to this node and the second
      // to the definition it targets.
      text = "ref " + (n.name.empty() ? std::string("-") : n.name) + Id(n.id) + " -> " + n.altName;
      if (withIds_) text += n.target ? Id(n.target->id) : "#?";
      if (n.meta != QOR_META_REFERENCE) text += " meta=" + std::to_string(n.meta);
      attributes();
      break;
    case QOR_KIND_VALUE:
      if (n.value.record == QOR_REC_OPERATOR) {
        text = "assign " + Record(n.value);
      } else {
        text = "const " + n.name + Id(n.id) + " = " + Record(n.value);
      }
      break;
    case QOR_KIND_IF:
      // The if line is written before the branches so that they follow it. The branches are nodes
      // of their own and print their then or else line through the same method.
      Line(indent, "if " + Operand(n.condition.get()));
      if (n.thenBranch) Node(*n.thenBranch, indent + 1);
      if (n.elseBranch) Node(*n.elseBranch, indent + 1);
      return;
    case QOR_KIND_THEN:
      text = "then";
      break;
    case QOR_KIND_ELSE:
      text = "else";
      break;
    case QOR_KIND_SWITCH:
      text = "switch " + Operand(n.condition.get());
      break;
    case QOR_KIND_CASE:
      text = "case " + Operand(n.condition.get());
      break;
    case QOR_KIND_DEFAULT:
      text = "default";
      break;
    case QOR_KIND_WHILE:
      text = "while " + Operand(n.condition.get());
      break;
    case QOR_KIND_BREAK:
      text = "break";
      break;
    case QOR_KIND_CONTINUE:
      text = "continue";
      break;
    case QOR_KIND_ALIGN:
      text = "align " + Operand(n.condition.get());
      break;
    case QOR_KIND_INCLUDE:
      text = "include " + Quote(n.text);
      break;
    case QOR_KIND_NOP:
      text = "nop";
      break;
    default:
      text = "kind" + std::to_string(n.kind);
      break;
  }
  // Top-level IEs and references that carry no code are the variables.
  if (n.noCode && (n.kind == QOR_KIND_IE || n.kind == QOR_KIND_TYPE_REF)) text = "var " + text;
  Line(indent, text);
  // Children are dereferenced without a test, so the slots must be filled, a rule that
  // QorCheckTree tests.
  for (auto& child : n.children) Node(*child, indent + 1);
}

std::string Dumper::Run() {
  std::string head = "tree ids=" + std::to_string(tree_.idCount) +
                     " constants=" + std::to_string(tree_.constants.size()) +
                     " variables=" + std::to_string(tree_.variables.size()) +
                     " packet=" + (tree_.packet ? tree_.packet->name : std::string("-"));
  Line(0, head);
  if (const _SQorDeclaration* d = tree_.Declaration()) {
    Line(0, "header " + Quote(d->text) + " desc=" + Quote(d->description) + " org=" + Quote(d->organization) +
                " lsbi=" + (d->lsbFirst ? "1" : "0") + " gpid=" + Hex(d->bytes, sizeof d->bytes));
  }
  if (!tree_.constants.empty()) {
    std::string text = "constants";
    // With ids on, the suffixes show the slots: a tree that passes QorCheckTree starts this line
    // with 0#0 1#1 8#2 0#3.
    for (const _SQorNode* c : tree_.constants) text += " " + (c ? Operand(c) : std::string("?"));
    Line(0, text);
  }
  for (auto& section : tree_.sections) {
    Line(0, "section " + Quote(section.file));
    for (auto& item : section.items) Node(*item, 1);
  }
  return out_;
}

}  // namespace

// With ids off the # suffixes go, but the head line still states the id count, so two trees that
// differ in that count still give different text.
std::string QorDumpTree(const _SQorTree& tree, bool withIds) {
  Dumper dumper(tree, withIds);
  return dumper.Run();
}
