/*
 * Checks that a tree is consistent in its ownership, ids, parent and sibling links and references,
 * and describes what it finds as text. Run first collects the nodes into nodes_, since later tests
 * decide by membership there whether a pointer leads into the tree. It then tests ids, links,
 * references and the tables of constants, variables and the packet. The search for definitions
 * that contain themselves comes last and needs a tree without problems so far. QorCheckTree builds
 * a new Checker per call, so no state is carried over.
 */
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "qorparse/qorparse.h"
#include "walk.h"

namespace {

using qorparse::ForEachOperand;
using qorparse::IsLiteralRecord;

// A tree deeper than this is refused rather than walked further (hand-made trees are not bounded
// by the parser's nesting limit).
constexpr int kMaxCheckDepth = 8 * QOR_MAX_NESTING + QOR_MAX_EXPRESSION_DEPTH;

std::string Describe(const _SQorNode& node) {
  std::string text = "node";
  if (!node.name.empty()) {
    text += " '" + node.name + "'";
  } else if (!node.altName.empty()) {
    text += " '" + node.altName + "'";
  }
  text += " (kind " + std::to_string(node.kind);
  if (node.line) text += ", line " + std::to_string(node.line);
  return text + ")";
}

class Checker {
 public:
  Checker(const _SQorTree& tree, std::vector<std::string>* problems) : tree_(tree), problems_(problems) {}
  bool Run();

 private:
  // Clears ok_ even when no list was given, so a caller that passes null still gets the verdict.
  void Problem(const std::string& text) {
    ok_ = false;
    if (problems_) problems_->push_back(text);
  }
  void Collect(const _SQorNode* node, int depth);
  void CollectOperand(const _SQorNode* operand, int depth);
  void CheckId(const _SQorNode& node);
  void CheckLinks(const _SQorNode& node);
  void CheckReferences(const _SQorNode& node);
  bool ContainsItself(const _SQorNode& def);
  bool Reaches(const _SQorNode& node, const _SQorNode& def, int depth);

  const _SQorTree& tree_;
  std::vector<std::string>* problems_;
  bool ok_ = true;
  bool tooDeep_ = false;
  std::unordered_set<const _SQorNode*> nodes_;    // every node of the tree, operands included
  std::vector<const _SQorNode*> statementNodes_;  // nodes of the statement trees
  std::unordered_map<uint32_t, const _SQorNode*> ids_;
  std::unordered_map<const _SQorNode*, bool> containsItself_;
  std::unordered_set<const _SQorNode*> visiting_;
};

// Adds an operand and, below an operator, both its sides. Unlike Collect, it accepts an operand
// already in the set without a report, and it leaves operands out of statementNodes_, so their
// references are tested from the statement that owns them.
void Checker::CollectOperand(const _SQorNode* operand, int depth) {
  if (!operand) return;
  if (depth > kMaxCheckDepth) {
    if (!tooDeep_) Problem("the tree is nested more than " + std::to_string(kMaxCheckDepth) + " levels deep");
    tooDeep_ = true;
    return;
  }
  nodes_.insert(operand);
  if (operand->value.record == QOR_REC_OPERATOR) {
    CollectOperand(operand->value.left.get(), depth + 1);
    CollectOperand(operand->value.right.get(), depth + 1);
  }
}

void Checker::Collect(const _SQorNode* node, int depth) {
  if (!node) return;
  if (depth > kMaxCheckDepth) {
    // tooDeep_ is shared with CollectOperand and keeps this message to one per tree, however many
    // paths pass the limit.
    if (!tooDeep_) Problem("the tree is nested more than " + std::to_string(kMaxCheckDepth) + " levels deep");
    tooDeep_ = true;
    return;
  }
  // insert fails for a node met before. Returning here keeps its subtree from being walked again
  // and its nodes from being reported one by one.
  if (!nodes_.insert(node).second) {
    Problem(Describe(*node) + " is held in two places");
    return;
  }
  statementNodes_.push_back(node);
  for (const _SQorNode* operand : {node->size.get(), node->repeat.get(), node->condition.get(),
                                   node->length.get(), node->delimiter.get()}) {
    CollectOperand(operand, depth + 1);
  }
  if (node->value.record == QOR_REC_OPERATOR) {
    CollectOperand(node->value.left.get(), depth + 1);
    CollectOperand(node->value.right.get(), depth + 1);
  }
  for (auto& child : node->children) Collect(child.get(), depth + 1);
  Collect(node->thenBranch.get(), depth + 1);
  Collect(node->elseBranch.get(), depth + 1);
}

void Checker::CheckId(const _SQorNode& node) {
  if (node.id == QOR_NO_ID) return;
  // Valid ids run from 0 to idCount - 1: with an id count of 6, id 5 passes and id 6 is reported.
  if (node.id >= tree_.idCount) {
    Problem(Describe(node) + " has id " + std::to_string(node.id) + ", not below the id count " +
            std::to_string(tree_.idCount));
  }
  // The first holder met stays in the map, and later holders of the same id are reported against
  // it. nodes_ is unordered, so which holder comes first is not fixed.
  auto [it, inserted] = ids_.emplace(node.id, &node);
  if (!inserted && it->second != &node) {
    Problem("id " + std::to_string(node.id) + " is held by " + Describe(*it->second) + " and by " +
            Describe(node));
  }
}

// A child must point to its holder and to the child after it: for children A and B, A's next is B
// and B's next is null. An empty slot is reported and passed over, so previous stays at the last
// real child.
void Checker::CheckLinks(const _SQorNode& node) {
  const _SQorNode* previous = nullptr;
  for (auto& child : node.children) {
    if (!child) {
      Problem(Describe(node) + " has an empty child slot");
      continue;
    }
    if (child->parent != &node)
      Problem(Describe(*child) + " does not have its holder " + Describe(node) + " as parent");
    if (previous && previous->next != child.get())
      Problem(Describe(*previous) + " does not link to its next sibling");
    previous = child.get();
  }
  if (previous && previous->next)
    Problem(Describe(*previous) + " is the last child but links to a next sibling");
  for (const _SQorNode* branch : {node.thenBranch.get(), node.elseBranch.get()}) {
    if (branch && branch->parent != &node)
      Problem(Describe(*branch) + " does not have its if " + Describe(node) + " as parent");
  }
}

void Checker::CheckReferences(const _SQorNode& node) {
  if (node.kind == QOR_KIND_TYPE_REF) {
    // The target is looked up in nodes_ before it is followed, so its parent is read just for a
    // node known to be in the tree. References in operands below keep the same order.
    if (!node.target) {
      Problem(Describe(node) + " has no target");
    } else if (!nodes_.count(node.target)) {
      Problem(Describe(node) + " targets a node outside the tree");
    } else if (node.target->parent) {
      Problem(Describe(node) + " targets " + Describe(*node.target) + ", which is not a definition");
    }
  }
  auto checkOperand = [&](const _SQorNode* operand) {
    if (operand->value.record == QOR_REC_IE_REF) {
      if (!operand->value.ref) {
        Problem("reference '" + operand->value.refName + "' (line " + std::to_string(operand->line) +
                ") is not resolved");
      } else if (!nodes_.count(operand->value.ref)) {
        Problem("reference '" + operand->value.refName + "' (line " + std::to_string(operand->line) +
                ") points outside the tree");
      } else if (operand->value.ref->id == QOR_NO_ID) {
        Problem("reference '" + operand->value.refName + "' (line " + std::to_string(operand->line) +
                ") names a node without id");
      }
    }
    if (operand->value.record == QOR_REC_OPERATOR && !operand->value.left) {
      Problem("operator (line " + std::to_string(operand->line) + ") has no left operand");
    }
    // In the constant table the slot number is the id, so a literal used as an operand must have
    // one too.
    if (IsLiteralRecord(operand->value.record) && operand->id == QOR_NO_ID) {
      Problem("constant (line " + std::to_string(operand->line) + ") has no id");
    }
  };
  ForEachOperand(&node, checkOperand);
}

// True when def reaches itself through the targets of the type references below it.
bool Checker::Reaches(const _SQorNode& node, const _SQorNode& def, int depth) {
  if (depth > kMaxCheckDepth) return false;
  if (node.kind == QOR_KIND_TYPE_REF && node.target) {
    if (node.target == &def) return true;
    // A target met before was searched already or is being searched further up, so it is not
    // entered again. If A refers to B and C and both refer to D, D is walked once. This also ends
    // loops among definitions that do not pass through def.
    if (!visiting_.insert(node.target).second) return false;
    return Reaches(*node.target, def, depth + 1);
  }
  for (auto& child : node.children) {
    if (child && Reaches(*child, def, depth + 1)) return true;
  }
  for (const _SQorNode* branch : {node.thenBranch.get(), node.elseBranch.get()}) {
    if (branch && Reaches(*branch, def, depth + 1)) return true;
  }
  return false;
}

bool Checker::ContainsItself(const _SQorNode& def) {
  // The set belongs to one search. Targets left from an earlier definition would be skipped here,
  // and a loop through them missed.
  visiting_.clear();
  visiting_.insert(&def);
  if (def.kind == QOR_KIND_TYPE_REF)
    return def.target == &def || (def.target && Reaches(*def.target, def, 1));
  return Reaches(def, def, 0);
}

bool Checker::Run() {
  if (tree_.sections.empty()) Problem("the tree has no section");
  // An id count equal to QOR_NO_ID is still accepted: the highest id is then one below it, so no
  // numbered node can be taken for one without id.
  if (tree_.idCount > QOR_NO_ID)
    Problem("the id count " + std::to_string(tree_.idCount) + " does not fit in 16 bits");
  for (auto& p : tree_.predefined) Collect(p.get(), 0);
  for (auto& section : tree_.sections) {
    for (auto& item : section.items) {
      if (!item) {
        Problem("section '" + section.file + "' has an empty item slot");
        continue;
      }
      if (item->parent) Problem(Describe(*item) + " is a definition but has a parent");
      if (item->next) Problem(Describe(*item) + " is a definition but links to a next sibling");
      Collect(item.get(), 0);
    }
  }
  // Past the limit nodes_ is incomplete, and the membership tests below would report sound
  // pointers as foreign.
  if (tooDeep_) return false;

  for (const _SQorNode* node : nodes_) CheckId(*node);
  for (const _SQorNode* node : statementNodes_) {
    CheckLinks(*node);
    CheckReferences(*node);
  }

  for (size_t i = 0; i < tree_.constants.size(); ++i) {
    const _SQorNode* c = tree_.constants[i];
    if (!c) {
      Problem("constant slot " + std::to_string(i) + " is empty");
      continue;
    }
    if (!nodes_.count(c)) Problem("constant " + std::to_string(i) + " is not a node of the tree");
    // The table is indexed by id: the constant in slot 5 must have id 5.
    if (c->id != i) Problem("constant " + std::to_string(i) + " has id " + std::to_string(c->id));
    if (c->kind != QOR_KIND_VALUE || !IsLiteralRecord(c->value.record)) {
      Problem("constant " + std::to_string(i) + " is not a number, string or byte string");
    }
  }
  // Values required in slots 0 to 3: slot 2, for instance, must hold the number 8. Empty slots
  // were reported above and are passed over here.
  static const uint64_t kPredefined[QOR_PREDEFINED_CONSTANTS] = {0, 1, 8, 0};
  if (tree_.constants.size() < QOR_PREDEFINED_CONSTANTS) {
    Problem("the predefined constants 0 to 3 are missing");
  } else {
    for (uint16_t i = 0; i < QOR_PREDEFINED_CONSTANTS; ++i) {
      const _SQorNode* c = tree_.constants[i];
      if (c && (c->value.record != QOR_REC_NUMBER || c->value.number != kPredefined[i])) {
        Problem("predefined constant " + std::to_string(i) + " does not hold " +
                std::to_string(kPredefined[i]));
      }
    }
  }
  for (const _SQorNode* v : tree_.variables) {
    if (!v || !nodes_.count(v)) {
      Problem("a variable is not a node of the tree");
    } else if (v->id == QOR_NO_ID) {
      Problem(Describe(*v) + " is a variable without id");
    }
  }
  // A tree without a packet is accepted. If one is named, it must be a top-level definition, hence
  // the test for no parent.
  if (tree_.packet) {
    if (!nodes_.count(tree_.packet)) {
      Problem("the packet is not a node of the tree");
    } else if (tree_.packet->kind != QOR_KIND_IE || tree_.packet->meta != QOR_META_PACKET ||
               tree_.packet->parent) {
      Problem(Describe(*tree_.packet) + " is named the packet but is not a packet definition");
    }
  }
  if (!ok_) return false;  // the walks below follow targets, which must be sound first

  for (auto& section : tree_.sections) {
    for (auto& item : section.items) {
      if ((item->kind == QOR_KIND_IE || item->kind == QOR_KIND_TYPE_REF) && ContainsItself(*item)) {
        Problem(Describe(*item) + " contains itself through its type references");
      }
    }
  }
  return ok_;
}

}  // namespace

// Messages are added after what the caller's list already holds.
bool QorCheckTree(const _SQorTree& tree, std::vector<std::string>* problems) {
  Checker checker(tree, problems);
  return checker.Run();
}
