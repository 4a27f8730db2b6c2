/*
 * Checks a linked tree for rules that need resolved references, and logs errors with file and
 * line. Run looks at the variables, then at the nodes of the sections for misuse of texts, numbers
 * and loops, then measures definitions with their type references written out. Measuring finds
 * definitions that contain themselves, nesting that is too deep and a packet that grows too large.
 * MeasureDefinition and MeasureNode call each other and share marks_ and measured_, so a
 * definition used in many places is walked once. The tree is only read.
 */
#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "link.h"
#include "log.h"
#include "qorparse/qorparse.h"
#include "walk.h"

namespace qorparse {
namespace {

constexpr int kMaxEffectiveDepth = 4 * QOR_MAX_NESTING;  // nesting with every type reference expanded

// Follows type references to the definition and asks whether it is text: a string constant, or a
// field of meta string or peekstring. Anything else gives false, including dns_string and a name
// that does not resolve.
bool IsTextIe(const _SQorNode* ie) {
  const _SQorNode* def = ResolveDefinition(ie);
  if (!def) return false;
  if (def->kind == QOR_KIND_VALUE) return def->value.record == QOR_REC_STRING;
  return def->meta == QOR_META_STRING || def->meta == QOR_META_PEEKSTRING;
}

// An operator gives false whatever its sides are, so callers that read false as a number must
// treat operators apart where it matters.
bool IsTextOperand(const _SQorNode* operand) {
  if (!operand) return false;
  if (operand->value.record == QOR_REC_STRING) return true;
  return operand->value.record == QOR_REC_IE_REF && IsTextIe(operand->value.ref);
}

class Fixer {
 public:
  explicit Fixer(_SQorTree& tree) : tree_(tree) {}
  int Run();

 private:
  struct Measure {
    int depth = 0;
    size_t size = 0;
  };
  // None must stay first: marks_[x] creates a missing entry with value 0, which has to mean not
  // visited.
  enum class Mark { None, Active, Done };

  void Error(const _SQorNode& at, const std::string& message) { errors_.Error(FileOf(at), at.line, message); }
  void CheckVariable(const _SQorNode& var);
  void CheckNode(const _SQorNode& node);
  void CheckOperators(const _SQorNode& owner);
  Measure MeasureDefinition(const _SQorNode& def, int depth);
  Measure MeasureNode(const _SQorNode& node, int depth);

  _SQorTree& tree_;
  ErrorSink errors_;
  std::unordered_map<const _SQorNode*, Mark> marks_;
  std::unordered_map<const _SQorNode*, Measure> measured_;
  bool tooDeep_ = false;
};

int Fixer::Run() {
  for (const _SQorNode* var : tree_.variables) CheckVariable(*var);
  for (auto& section : tree_.sections) {
    for (auto& item : section.items) {
      ForEachNode(static_cast<const _SQorNode*>(item.get()),
                  [&](const _SQorNode* node) { CheckNode(*node); });
    }
  }
  // Every definition, reachable or not, must not contain itself; the packet must stay within what
  // the generators can expand.
  for (auto& section : tree_.sections) {
    for (auto& item : section.items) {
      if (item->kind == QOR_KIND_IE || item->kind == QOR_KIND_TYPE_REF) MeasureDefinition(*item, 0);
    }
  }
  // After an error a measure may be cut short, so the size is judged just for a tree without
  // errors. A packet among the section items has its measure from the loop above.
  if (tree_.packet && errors_.count() == 0) {
    Measure m = MeasureDefinition(*tree_.packet, 0);
    if (m.size > QOR_MAX_EXPANDED_NODES) {
      Error(*tree_.packet, "the packet expands to more than " + std::to_string(QOR_MAX_EXPANDED_NODES) +
                               " fields when its type references are written out");
    }
  }
  return errors_.count();
}

void Fixer::CheckVariable(const _SQorNode& var) {
  const _SQorNode* def = ResolveDefinition(&var);
  if (!def) return;  // the link step has reported it
  uint8_t meta = def->meta;
  bool ok = false;
  if (def->kind == QOR_KIND_IE) {
    const _SQorNode* size = def->size.get();
    bool numberSize = size && size->value.record == QOR_REC_NUMBER;
    // Both limits come to 32 bits: 32 single bits here, or 4 bytes of 8 bits below, so a hexbyte
    // of size 5 fails with 40. A missing size passes, while a size that is not a literal number
    // fails.
    if (meta == QOR_META_BINBIT || meta == QOR_META_DECBIT) {
      ok = !size || (numberSize && size->value.number >= 1 && size->value.number <= 32);
    } else if (meta == QOR_META_HEXBYTE || meta == QOR_META_DECBYTE) {
      ok = !size || (numberSize && size->value.number >= 1 && size->value.number <= 4);
    } else if (meta == QOR_META_STRING) {
      ok = true;
    }
  }
  if (!ok) {
    Error(var, "variable '" + var.name + "' must be a number of at most 32 bits or a string; '" +
                   var.altName + "' is neither");
  }
}

void Fixer::CheckNode(const _SQorNode& node) {
  CheckOperators(node);
  if (node.kind == QOR_KIND_TYPE_REF && node.target && !node.noCode) {
    const _SQorNode* def = ResolveDefinition(&node);
    if (def && def->kind == QOR_KIND_IE && def->meta == QOR_META_LOOP && node.repeat) {
      Error(node, "'" + node.altName + "' is a loop: it repeats by within, not by a repeat count");
    }
  }
  // Applies to a delimiter given by name. A literal one is not tested here, nor a name that is
  // still unresolved.
  if (node.kind == QOR_KIND_IE && (node.meta == QOR_META_STRING || node.meta == QOR_META_PEEKSTRING) &&
      node.delimiter && node.delimiter->value.record == QOR_REC_IE_REF && node.delimiter->value.ref &&
      !IsTextIe(node.delimiter->value.ref)) {
    Error(node, "the delimiter '" + node.delimiter->value.refName +
                    "' must be a string constant or a string field");
  }
  if (node.kind == QOR_KIND_IE && node.meta == QOR_META_PEEKDATA && node.delimiter &&
      node.delimiter->value.record == QOR_REC_IE_REF && IsTextIe(node.delimiter->value.ref)) {
    Error(node, "the offset '" + node.delimiter->value.refName + "' of peekdata must be a number");
  }
  if (node.kind == QOR_KIND_SWITCH && node.condition && node.condition->value.ref) {
    const _SQorNode* selector = node.condition->value.ref;
    const _SQorNode* def = ResolveDefinition(selector);
    // This relies on the numeric order of the meta values: those above QOR_META_REFERENCE are
    // taken as compounds. Constants are exempt because their record, not their meta, tells what
    // they hold.
    if (def && def->kind != QOR_KIND_VALUE && def->meta > QOR_META_REFERENCE) {
      Error(node, "switch needs a field that holds a number or a text; '" + node.condition->value.refName +
                      "' is a compound");
      return;
    }
    bool text = IsTextIe(selector);
    for (auto& branch : node.children) {
      if (branch->kind != QOR_KIND_CASE || !branch->condition) continue;
      const _SQorNode* value = branch->condition.get();
      // An unresolved name has no known type to compare with the selector.
      if (value->value.record == QOR_REC_IE_REF && !value->value.ref) continue;
      // Both must agree: with a text selector, a case value of 5 gives false against true and is
      // reported at the branch.
      if (IsTextOperand(value) != text) {
        Error(*branch, text ? "case value is a number but the switch's field '" +
                                  node.condition->value.refName + "' is a text"
                            : "case value is a text but the switch's field '" +
                                  node.condition->value.refName + "' is a number");
      }
    }
  }
}

void Fixer::CheckOperators(const _SQorNode& owner) {
  ForEachOperand(&owner, [&](const _SQorNode* operand) {
    if (operand->value.record != QOR_REC_OPERATOR) return;
    const _SQorNode* l = operand->value.left.get();
    const _SQorNode* r = operand->value.right.get();
    // Applies when both sides are texts: name != "abc" is reported, while name == "abc" and the
    // assignment of one text to another pass.
    if (operand->value.op != QOR_OP_EQ && operand->value.op != QOR_OP_ASSIGN && IsTextOperand(l) &&
        IsTextOperand(r)) {
      Error(*operand, "texts are compared only with '=='");
    }
  });
  if (owner.kind == QOR_KIND_VALUE && owner.value.record == QOR_REC_OPERATOR &&
      owner.value.op == QOR_OP_ASSIGN) {
    const _SQorNode* target = owner.value.left ? owner.value.left->value.ref : nullptr;
    // A number field set to "abc" gives false against true and is an error. An operator on the
    // right is exempt, because IsTextOperand says false for it and a text target would look mixed.
    if (target && IsTextIe(target) != IsTextOperand(owner.value.right.get()) &&
        owner.value.right->value.record != QOR_REC_OPERATOR) {
      Error(owner, "the assignment to '" + owner.value.left->value.refName + "' mixes a text and a number");
    }
  }
}

Fixer::Measure Fixer::MeasureDefinition(const _SQorNode& def, int depth) {
  auto done = measured_.find(&def);
  if (done != measured_.end()) return done->second;
  // Active is set before the walk so that MeasureNode can see a reference back to this definition.
  // measured_ is filled after the walk, so it cannot stop such a loop itself.
  marks_[&def] = Mark::Active;
  Measure m = MeasureNode(def, depth);
  marks_[&def] = Mark::Done;
  measured_[&def] = m;
  return m;
}

// depth is the node's place below the outermost definition being measured, with every type
// reference written out; the result's depth is the height of the node's subtree, which does not
// depend on the place, so a definition is measured once.
Fixer::Measure Fixer::MeasureNode(const _SQorNode& node, int depth) {
  Measure m;
  // A node counts itself. A definition with three plain fields has size 4 and depth 2, a reference
  // to it size 5 and depth 3, and a packet with two such references size 11 and depth 4.
  m.depth = 1;
  m.size = 1;
  if (depth > kMaxEffectiveDepth) {
    if (!tooDeep_)
      Error(node, "definitions are nested too deeply through their type references (more than " +
                      std::to_string(kMaxEffectiveDepth) + " levels)");
    tooDeep_ = true;
    return m;
  }
  auto add = [&](const Measure& inner) {
    m.depth = std::max(m.depth, inner.depth + 1);
    // The size stops one above the limit, which is enough for the test in Run. Definitions that
    // refer twice to the next one double the size at every level, and without the cap the sum
    // could overflow.
    m.size = std::min(m.size + inner.size, QOR_MAX_EXPANDED_NODES + 1);
  };
  if (node.kind == QOR_KIND_TYPE_REF && node.target) {
    const _SQorNode& def = *node.target;
    // An Active definition is on the path being walked, so this reference closes a loop. The test
    // must come before MeasureDefinition, which would otherwise recurse without end.
    if (marks_[&def] == Mark::Active) {
      Error(node, "'" + def.name + "' contains itself (through '" +
                      (node.name.empty() ? node.altName : node.name) +
                      "'); a definition cannot hold a field of its own type");
      return m;
    }
    Measure inner = MeasureDefinition(def, depth + 1);
    // inner may come from measured_ and stem from a shallower place, in which case its nodes are
    // not walked again here. The sum catches that: a height of 10 met 5 levels short of the limit
    // ends 5 beyond it.
    if (depth + inner.depth > kMaxEffectiveDepth && !tooDeep_) {
      Error(node, "definitions are nested too deeply through their type references (more than " +
                      std::to_string(kMaxEffectiveDepth) + " levels)");
      tooDeep_ = true;
    }
    add(inner);
    return m;
  }
  for (auto& child : node.children) add(MeasureNode(*child, depth + 1));
  for (const _SQorNode* branch : {node.thenBranch.get(), node.elseBranch.get()}) {
    if (branch) add(MeasureNode(*branch, depth + 1));
  }
  return m;
}

}  // namespace

// Needs a linked tree, which QorFix makes sure of before the call. Returns the number of errors,
// so zero means that none was found.
int FixTree(_SQorTree& tree) {
  Fixer fixer(tree);
  return fixer.Run();
}

}  // namespace qorparse
