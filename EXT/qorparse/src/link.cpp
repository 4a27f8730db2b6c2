/*
 * Links a parsed tree: it sets parent and sibling pointers, ties type references and value names
 * to the nodes they mean, and numbers constants, variables and fields. LinkTree runs one fresh
 * Linker, whose steps build on each other: top-level names lead to type targets, then compounds
 * get their scopes, and only then are operand names looked up. Problems are reported to errors_
 * and the run goes on, so one pass can show several. A reference that could not be resolved is
 * left null.
 */
#include "link.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "log.h"
#include "walk.h"

namespace qorparse {
namespace {

/// The names declared directly in one compound or definition (control statements do not open a
/// scope of their own).
struct Scope {
  // One name in a scope, bound to the first node that declared it.
  struct Entry {
    _SQorNode* node = nullptr;
    bool ambiguous = false;  // two unnamed references to the same type
  };
  std::unordered_map<std::string, Entry> names;
};

// Counts the declarations of a name over all compounds. LookUpFirst accepts an unqualified name
// from here only if the count is 1.
struct GlobalEntry {
  _SQorNode* node = nullptr;
  int count = 0;
};

std::string Where(const _SQorNode& node) { return FileOf(node) + "(" + std::to_string(node.line) + ")"; }

// Relies on the order of the meta constants: those from QOR_META_SEQUENCE up are taken as
// compounds. ResolveValues makes the same comparison.
bool IsScopeNode(const _SQorNode& node) { return node.kind == QOR_KIND_IE && node.meta >= QOR_META_SEQUENCE; }

bool IsControl(const _SQorNode& node) {
  switch (node.kind) {
    case QOR_KIND_IF:
    case QOR_KIND_THEN:
    case QOR_KIND_ELSE:
    case QOR_KIND_SWITCH:
    case QOR_KIND_CASE:
    case QOR_KIND_DEFAULT:
    case QOR_KIND_WHILE:
      return true;
    default:
      return false;
  }
}

class Linker {
 public:
  explicit Linker(_SQorTree& tree) : tree_(tree) {}
  void Run();

 private:
  void Reset();
  void CollectTopLevel();
  void FixLinks(_SQorNode& node);
  void ResolveTypes();
  void BuildScope(_SQorNode& scopeNode);
  void Declare(Scope& scope, _SQorNode& declared);
  void DeclareIn(Scope& scope, _SQorNode& holder);
  void ResolveValues();
  _SQorNode* ResolveName(const std::string& name, const _SQorNode& owner, const _SQorNode& at);
  _SQorNode* LookUpFirst(std::string_view first, const _SQorNode& owner, const _SQorNode& at, bool allowType);
  void AssignIds();
  uint16_t NextId(const _SQorNode& at);

  template <typename Fn>
  void ForEachItem(Fn&& fn) {
    // Visits items in tree order, which makes the ids and the choice of the "first" definition
    // repeatable.
    for (auto& section : tree_.sections) {
      for (auto& item : section.items) fn(*item);
    }
  }

  _SQorTree& tree_;
  ErrorSink errors_;
  // Top-level items by name; a name defined twice keeps its first item.
  std::unordered_map<std::string, _SQorNode*> top_;
  // Filled for compounds only, so a node without an entry here opens no scope.
  std::unordered_map<const _SQorNode*, Scope> scopes_;
  std::unordered_map<std::string, GlobalEntry> global_;
  uint32_t nextId_ = 0;
  bool idOverflow_ = false;
};

// The order matters. LookUpFirst climbs the parent pointers set by FixLinks, and ResolveName
// follows the targets set by ResolveTypes. The scopes of the whole tree must stand before
// ResolveValues, because names may refer forward and the counts in global_ are final only then.
void Linker::Run() {
  Reset();
  CollectTopLevel();
  ForEachItem([&](_SQorNode& item) {
    item.parent = nullptr;
    item.next = nullptr;
    FixLinks(item);
  });
  ResolveTypes();
  ForEachItem([&](_SQorNode& item) {
    ForEachNode(&item, [&](_SQorNode* node) {
      if (IsScopeNode(*node)) BuildScope(*node);
    });
  });
  ResolveValues();
  AssignIds();
  // Set even after errors, so a caller has to look at linkErrors as well.
  tree_.linked = true;
  tree_.linkErrors = errors_.count();
}

// Removes the results of an earlier link, so that a tree can be linked again without stale
// pointers or ids. The constants list is cleared before the predefined nodes it points to are
// destroyed.
void Linker::Reset() {
  tree_.constants.clear();
  tree_.variables.clear();
  tree_.packet = nullptr;
  tree_.idCount = 0;
  tree_.predefined.clear();
  // The list must fill the whole array: with a larger QOR_PREDEFINED_CONSTANTS the remaining
  // entries would have a null name, which a string cannot be assigned from.
  static const struct {
    const char* name;
    uint64_t value;
  } kPredefined[QOR_PREDEFINED_CONSTANTS] = {{"zero", 0}, {"one", 1}, {"eight", 8}, {"left_bits", 0}};
  for (const auto& p : kPredefined) {
    auto node = std::make_unique<_SQorNode>();
    node->kind = QOR_KIND_VALUE;
    node->name = p.name;
    node->value.record = QOR_REC_NUMBER;
    node->value.number = p.value;
    node->noCode = true;
    tree_.predefined.push_back(std::move(node));
  }
  ForEachItem([&](_SQorNode& item) {
    ForEachNode(&item, [&](_SQorNode* node) {
      node->id = QOR_NO_ID;
      if (node->kind == QOR_KIND_TYPE_REF) node->target = nullptr;
      ForEachOperand(node, [&](_SQorNode* operand) {
        operand->id = QOR_NO_ID;
        operand->value.ref = nullptr;
      });
    });
  });
}

void Linker::CollectTopLevel() {
  ForEachItem([&](_SQorNode& item) {
    if (item.kind == QOR_KIND_INCLUDE) return;
    if (item.name.empty()) {
      errors_.Error(FileOf(item), item.line, "a top-level item without a name");
      return;
    }
    // emplace leaves the first definition in place, and later lookups use that one. The duplicate
    // stays in the tree and is still linked and numbered.
    auto [it, inserted] = top_.emplace(item.name, &item);
    if (!inserted) {
      errors_.Error(FileOf(item), item.line,
                    "'" + item.name + "' is defined twice (first at " + Where(*it->second) + ")");
    }
    // The first packet found becomes the packet of the tree; later ones are only reported.
    if (item.kind == QOR_KIND_IE && item.meta == QOR_META_PACKET) {
      if (!tree_.packet) {
        tree_.packet = &item;
      } else {
        errors_.Error(FileOf(item), item.line,
                      "a second packet '" + item.name + "' (the protocol's packet is '" + tree_.packet->name +
                          "' at " + Where(*tree_.packet) + ")");
      }
    }
  });
}

// Chains the children through next and gives branches a parent but no sibling. The links are
// written anew on each run, including the nulls that end a chain.
void Linker::FixLinks(_SQorNode& node) {
  _SQorNode* previous = nullptr;
  for (auto& child : node.children) {
    child->parent = &node;
    child->next = nullptr;
    if (previous) previous->next = child.get();
    previous = child.get();
    FixLinks(*child);
  }
  for (_SQorNode* branch : {node.thenBranch.get(), node.elseBranch.get()}) {
    if (!branch) continue;
    branch->parent = &node;
    branch->next = nullptr;
    FixLinks(*branch);
  }
}

// Types are looked up among top-level items alone, so a definition may come after its use.
// Constants and variables share that table and have to be turned down here.
void Linker::ResolveTypes() {
  ForEachItem([&](_SQorNode& item) {
    ForEachNode(&item, [&](_SQorNode* node) {
      if (node->kind != QOR_KIND_TYPE_REF) return;
      auto it = top_.find(node->altName);
      if (it == top_.end()) {
        errors_.Error(FileOf(*node), node->line, "unknown type '" + node->altName + "'");
        return;
      }
      _SQorNode* def = it->second;
      if (def->kind == QOR_KIND_VALUE) {
        errors_.Error(FileOf(*node), node->line, "'" + node->altName + "' is a constant, not a type");
      } else if (IsVariableItem(*def)) {
        errors_.Error(FileOf(*node), node->line, "'" + node->altName + "' is a variable, not a type");
      } else {
        node->target = def;
      }
    });
  });
  // Chains of definitions (A ::= B; B ::= A;) must end in a definition of their own.
  size_t limit = top_.size() + 1;
  ForEachItem([&](_SQorNode& item) {
    if (item.kind != QOR_KIND_TYPE_REF || !item.target) return;
    const _SQorNode* end = ResolveDefinition(&item, limit);
    if (!end) {
      errors_.Error(FileOf(item), item.line, "'" + item.name + "' is defined through itself");
      // Cuts the loop at this item, so that later walks along the targets do not circle.
      item.target = nullptr;
      return;
    }
    // A variable declared with a definition as its type takes that definition's meta type.
    if (IsVariableItem(item)) item.meta = end->meta;
  });
}

// An unnamed field goes by the name of its type. Two unnamed fields of type Addr are no error in
// themselves; the entry is marked ambiguous, and LookUpFirst or ResolveName complains if the name
// is used. If at least one of the two has a name of its own, the clash is reported at once.
void Linker::Declare(Scope& scope, _SQorNode& declared) {
  const std::string& name = declared.name.empty() ? declared.altName : declared.name;
  if (name.empty()) return;
  auto [it, inserted] = scope.names.emplace(name, Scope::Entry{&declared, false});
  if (!inserted) {
    if (declared.name.empty() && it->second.node->name.empty()) {
      it->second.ambiguous = true;  // the same type used twice without names
    } else {
      errors_.Error(
          FileOf(declared), declared.line,
          "'" + name + "' is declared twice in the same compound (first at " + Where(*it->second.node) + ")");
    }
  }
  // Counted even for a duplicate in the same scope, so an unqualified use from outside is
  // ambiguous too.
  GlobalEntry& g = global_[name];
  if (!g.node) g.node = &declared;
  ++g.count;
}

// Fields under control statements land in the surrounding scope, so the same name in both branches
// of an "if" clashes. Nested compounds are declared by name but not entered, as BuildScope is
// called for them separately.
void Linker::DeclareIn(Scope& scope, _SQorNode& holder) {
  for (auto& child : holder.children) {
    if (IsControl(*child)) {
      DeclareIn(scope, *child);
    } else if ((child->kind == QOR_KIND_IE && child->meta != QOR_META_NAMED_VALUE) ||
               child->kind == QOR_KIND_TYPE_REF) {
      Declare(scope, *child);
    }
  }
  for (_SQorNode* branch : {holder.thenBranch.get(), holder.elseBranch.get()}) {
    if (branch) DeclareIn(scope, *branch);
  }
}

// The index operator creates the scope even for a compound without fields. ResolveName then
// reports a missing member instead of saying that there are no members.
void Linker::BuildScope(_SQorNode& scopeNode) { DeclareIn(scopes_[&scopeNode], scopeNode); }

// Searches the enclosing compounds from the inside out, then the top-level items, then fields
// declared elsewhere under a unique name. The first place that knows the name decides, even if the
// result is an error. With allowType set, a definition may be returned, which ResolveName needs
// for the "Ip" in "Ip.len".
_SQorNode* Linker::LookUpFirst(std::string_view first, const _SQorNode& owner, const _SQorNode& at,
                               bool allowType) {
  std::string key(first);
  // Nearest enclosing compound first; the operands of a node are seen from the node's place.
  for (const _SQorNode* scope = owner.parent; scope; scope = scope->parent) {
    auto sit = scopes_.find(scope);
    if (sit == scopes_.end()) continue;
    auto it = sit->second.names.find(key);
    if (it == sit->second.names.end()) continue;
    if (it->second.ambiguous) {
      errors_.Error(FileOf(at), at.line,
                    "'" + key + "' names several unnamed fields of the same type; give them names");
      return nullptr;
    }
    return it->second.node;
  }
  auto top = top_.find(key);
  if (top != top_.end()) {
    _SQorNode* item = top->second;
    if (item->kind == QOR_KIND_INCLUDE) return nullptr;
    if (allowType || item->kind == QOR_KIND_VALUE || IsVariableItem(*item)) return item;
    errors_.Error(FileOf(at), at.line, "'" + key + "' is a type, not a value");
    return nullptr;
  }
  auto g = global_.find(key);
  if (g != global_.end()) {
    if (g->second.count == 1) return g->second.node;
    errors_.Error(FileOf(at), at.line,
                  "'" + key + "' is ambiguous: it is declared in several places (first at " +
                      Where(*g->second.node) + "); qualify it, for example Definition." + key);
    return nullptr;
  }
  errors_.Error(FileOf(at), at.line, "unknown name '" + key + "'");
  return nullptr;
}

// Resolves the first part by scope and each further part as a member of what came before. For
// "a.b.c", start is 2 for "b" and 4 for "c", then becomes 6, past the length of 5, and the loop
// ends. A null result has already been reported.
_SQorNode* Linker::ResolveName(const std::string& name, const _SQorNode& owner, const _SQorNode& at) {
  size_t dot = name.find('.');
  if (dot == std::string::npos) return LookUpFirst(name, owner, at, false);
  _SQorNode* current = LookUpFirst(std::string_view(name).substr(0, dot), owner, at, true);
  size_t start = dot + 1;
  while (current && start <= name.size()) {
    size_t end = name.find('.', start);
    if (end == std::string::npos) end = name.size();
    std::string part = name.substr(start, end - start);
    // A field declared with a type has its members in that type's definition, so the scope is
    // looked up there and not at the field.
    const _SQorNode* def = ResolveDefinition(current);
    auto sit = def ? scopes_.find(def) : scopes_.end();
    if (sit == scopes_.end()) {
      errors_.Error(FileOf(at), at.line,
                    "'" + name.substr(0, start - 1) + "' has no members (in '" + name + "')");
      return nullptr;
    }
    auto it = sit->second.names.find(part);
    if (it == sit->second.names.end()) {
      errors_.Error(FileOf(at), at.line,
                    "'" + part + "' is not a member of '" + name.substr(0, start - 1) + "'");
      return nullptr;
    }
    if (it->second.ambiguous) {
      errors_.Error(FileOf(at), at.line,
                    "'" + part + "' names several unnamed fields of the same type; give them names");
      return nullptr;
    }
    current = it->second.node;
    start = end + 1;
  }
  if (current && !current->parent && !(current->kind == QOR_KIND_VALUE || IsVariableItem(*current))) {
    errors_.Error(FileOf(at), at.line, "'" + name + "' is a type, not a value");
    return nullptr;
  }
  return current;
}

void Linker::ResolveValues() {
  ForEachItem([&](_SQorNode& item) {
    ForEachNode(&item, [&](_SQorNode* node) {
      ForEachOperand(node, [&](_SQorNode* operand) {
        // Literals and other operands have no name to look up.
        if (operand->value.record != QOR_REC_IE_REF) return;
        operand->value.ref = ResolveName(operand->value.refName, *node, *operand);
      });
      // The target of an assignment must be a field or a variable.
      if (node->kind == QOR_KIND_VALUE && node->value.record == QOR_REC_OPERATOR &&
          node->value.op == QOR_OP_ASSIGN && node->value.left && node->value.left->value.ref) {
        // Runs after the operands were resolved, since it reads the ref set just above. An
        // unresolved target has its error already and is passed over by the null test.
        const _SQorNode* target = node->value.left->value.ref;
        if (target->kind == QOR_KIND_VALUE) {
          errors_.Error(FileOf(*node), node->line,
                        "cannot assign to the constant '" + node->value.left->value.refName + "'");
        } else if (target->kind == QOR_KIND_IE && target->meta >= QOR_META_SEQUENCE) {
          errors_.Error(FileOf(*node), node->line,
                        "cannot assign to the compound '" + node->value.left->value.refName + "'");
        }
      }
    });
  });
}

// Hands out ids from 0 up to just below QOR_NO_ID. Once they run out, callers get QOR_NO_ID and
// the error is given a single time, though the walk goes on.
uint16_t Linker::NextId(const _SQorNode& at) {
  if (nextId_ >= QOR_NO_ID) {
    if (!idOverflow_) errors_.Error(FileOf(at), at.line, "the protocol needs more than 65535 ids");
    idOverflow_ = true;
    return QOR_NO_ID;
  }
  return uint16_t(nextId_++);
}

// With the four predefined constants at 0 to 3 and two named ones at 4 and 5, the first literal
// gets 6. Variables follow the literals, and fields come last.
void Linker::AssignIds() {
  // Constants come first, constant i with id i: the predefined ones, the named constants, then
  // every literal written in an operand.
  for (auto& p : tree_.predefined) {
    p->id = NextId(*p);
    tree_.constants.push_back(p.get());
  }
  ForEachItem([&](_SQorNode& item) {
    if (!IsConstantItem(item)) return;
    item.id = NextId(item);
    tree_.constants.push_back(&item);
  });
  // Equal literals are not merged: a 4 written in two operands takes two ids. Id and list entry
  // are made together, which keeps the index equal to the id.
  ForEachItem([&](_SQorNode& item) {
    ForEachNode(&item, [&](_SQorNode* node) {
      ForEachOperand(node, [&](_SQorNode* operand) {
        if (!IsLiteralRecord(operand->value.record)) return;
        operand->id = NextId(*operand);
        tree_.constants.push_back(operand);
      });
    });
  });
  ForEachItem([&](_SQorNode& item) {
    if (!IsVariableItem(item)) return;
    item.id = NextId(item);
    tree_.variables.push_back(&item);
  });
  ForEachItem([&](_SQorNode& item) {
    if (item.kind == QOR_KIND_INCLUDE || IsConstantItem(item) || IsVariableItem(item)) return;
    ForEachNode(&item, [&](_SQorNode* node) {
      // Named values and control statements get no number in this pass.
      bool ie = node->kind == QOR_KIND_IE && node->meta != QOR_META_NAMED_VALUE;
      if (ie || node->kind == QOR_KIND_TYPE_REF) node->id = NextId(*node);
    });
  });
  if (idOverflow_) {
    // Keep the tree consistent for whoever still looks at it: no id at or above the count.
    tree_.idCount = QOR_NO_ID;
  } else {
    tree_.idCount = nextId_;
  }
}

}  // namespace

void LinkTree(_SQorTree& tree) {
  Linker linker(tree);
  linker.Run();
}

}  // namespace qorparse
