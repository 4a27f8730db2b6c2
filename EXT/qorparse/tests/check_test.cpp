// The invariant checker refuses broken trees, each broken in one way from a sound one.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "qor_test_util.h"

namespace {

using qortest::Compile;
using qortest::LogCapture;

// Compiles one small source, damages the linked tree and expects QorCheckTree to refuse it with a
// matching problem text. Each row of kBreakages pairs a function that does the damage with a part
// of the expected text, and the rows reach their nodes through Find and IfNode. The tree is
// compiled afresh for each row, so damage does not carry over. Rows depend on the names, the child
// order and the line numbers of this source, so an edit here can invalidate them.
const char* kSource =
    "C ::= 7;\n"
    "T ::= sequence { a decbyte; b decbyte { 1 : \"one\"; }; };\n"
    "P ::= packet {\n"
    "  n decbyte;\n"
    "  t T[n];\n"
    "  if (n > C) { x decbyte; } else { y decbyte; }\n"
    "}\n";

// The first node named name below the items, in tree order.
_SQorNode* Find(_SQorNode* node, const std::string& name) {
  // Absent branches arrive here as null, so the recursion below needs no test of its own.
  if (!node) return nullptr;
  if (node->name == name) return node;
  for (auto& child : node->children) {
    if (_SQorNode* found = Find(child.get(), name)) return found;
  }
  // The then branch is searched before the else branch, so a name present in both gives the node
  // in the then branch.
  if (_SQorNode* found = Find(node->thenBranch.get(), name)) return found;
  return Find(node->elseBranch.get(), name);
}

// Looks only in the first section, which is enough for a single source without includes. Names are
// compared exactly, so "T" finds the definition and "t" the field of P.
_SQorNode* Find(_SQorTree& tree, const std::string& name) {
  for (auto& item : tree.sections.front().items) {
    if (_SQorNode* found = Find(item.get(), name)) return found;
  }
  return nullptr;
}

// P holds n, t and the if in that order, so the if is child 2. A field added before it in kSource
// shifts this index.
_SQorNode* IfNode(_SQorTree& tree) { return Find(tree, "P")->children[2].get(); }

struct Breakage {
  const char* what;
  // Gets a tree that compiled without errors. The rows use the result of Find without a null test,
  // so the names they ask for must exist in kSource.
  std::function<void(_SQorTree&)> breakIt;
  const char* problem;  // a part of one of the texts the checker gives
};

// Rows only store its address in a target or reference. Static storage keeps that address valid
// while the checker compares it with the nodes of the tree.
_SQorNode g_stranger;  // a node that belongs to no tree

const Breakage kBreakages[] = {
    {"two nodes with one id", [](_SQorTree& t) { Find(t, "b")->id = Find(t, "a")->id; }, "is held by"},
    {"an id at the id count", [](_SQorTree& t) { Find(t, "a")->id = uint16_t(t.idCount); },
     "not below the id count"},
    {"an id count beyond 16 bits", [](_SQorTree& t) { t.idCount = 0x10000; }, "does not fit in 16 bits"},
    {"a type reference without target", [](_SQorTree& t) { Find(t, "t")->target = nullptr; },
     "has no target"},
    {"a target outside the tree", [](_SQorTree& t) { Find(t, "t")->target = &g_stranger; },
     "targets a node outside the tree"},
    {"a target that is not a definition", [](_SQorTree& t) { Find(t, "t")->target = Find(t, "a"); },
     "which is not a definition"},
    {"an unresolved IE reference", [](_SQorTree& t) { Find(t, "t")->repeat->value.ref = nullptr; },
     "reference 'n' (line 5) is not resolved"},
    {"a reference outside the tree", [](_SQorTree& t) { Find(t, "t")->repeat->value.ref = &g_stranger; },
     "points outside the tree"},
    {"a reference to a node without id",
     [](_SQorTree& t) { Find(t, "t")->repeat->value.ref = Find(t, "b")->children[0].get(); },
     "names a node without id"},
    {"a literal without id",
     [](_SQorTree& t) {
       // The condition is n > C, so the right operand changed here is the use of C.
       IfNode(t)->condition->value.right->value.ref = nullptr;
       Find(t, "P")->children[0]->size = std::make_unique<_SQorNode>();
       Find(t, "P")->children[0]->size->kind = QOR_KIND_VALUE;
       Find(t, "P")->children[0]->size->value.record = QOR_REC_NUMBER;
     },
     "constant (line 0) has no id"},
    {"a child with a wrong parent", [](_SQorTree& t) { Find(t, "b")->parent = Find(t, "P"); },
     "does not have its holder"},
    {"a broken sibling link", [](_SQorTree& t) { Find(t, "a")->next = nullptr; },
     "does not link to its next sibling"},
    {"a last child that links on", [](_SQorTree& t) { Find(t, "b")->next = Find(t, "a"); },
     "is the last child but links"},
    {"a branch with a wrong parent", [](_SQorTree& t) { IfNode(t)->elseBranch->parent = Find(t, "P"); },
     "does not have its if"},
    {"a definition with a parent", [](_SQorTree& t) { Find(t, "T")->parent = Find(t, "P"); },
     "is a definition but has a parent"},
    {"a definition linked as a sibling", [](_SQorTree& t) { Find(t, "T")->next = Find(t, "P"); },
     "is a definition but links"},
    {"constants out of id order", [](_SQorTree& t) { std::swap(t.constants[3], t.constants[4]); }, "has id"},
    {"a predefined constant changed", [](_SQorTree& t) { t.constants[2]->value.number = 9; },
     "predefined constant 2 does not hold 8"},
    {"predefined constants missing", [](_SQorTree& t) { t.constants.resize(2); },
     "the predefined constants 0 to 3 are missing"},
    {"a constant that is no literal", [](_SQorTree& t) { t.constants[4]->value.record = QOR_REC_BITS_LEFT; },
     "is not a number, string or byte string"},
    {"a variable without id", [](_SQorTree& t) { t.variables.push_back(Find(t, "b")->children[0].get()); },
     "is a variable without id"},
    {"a packet that is no packet", [](_SQorTree& t) { t.packet = Find(t, "T"); },
     "is named the packet but is not a packet definition"},
    {"a definition reaching itself",
     [](_SQorTree& t) {
       // Builds a third child of T that refers back to T. Its parent and the link from b are set
       // as for a regular child, so the cycle is what remains wrong.
       auto ref = std::make_unique<_SQorNode>();
       ref->kind = QOR_KIND_TYPE_REF;
       ref->meta = QOR_META_REFERENCE;
       ref->altName = "T";
       ref->target = Find(t, "T");
       ref->parent = Find(t, "T");
       ref->id = QOR_NO_ID;
       // The link must be taken before the push_back below, since moving ref into children leaves
       // ref empty.
       Find(t, "b")->next = ref.get();
       Find(t, "T")->children.push_back(std::move(ref));
     },
     "contains itself through its type references"},
};

// Baseline for the refusals below: if the undamaged tree were refused, a refusal of a damaged one
// would prove little.
TEST(Checker, AcceptsALinkedTree) {
  LogCapture log;
  int fix = 0;
  auto tree = Compile(kSource, &fix);
  ASSERT_TRUE(tree) << log.All();
  ASSERT_EQ(fix, 0) << log.All();
  std::vector<std::string> problems;
  EXPECT_TRUE(QorCheckTree(*tree, &problems));
  EXPECT_TRUE(problems.empty());
}

TEST(Checker, RefusesBrokenTrees) {
  for (const Breakage& b : kBreakages) {
    SCOPED_TRACE(b.what);
    LogCapture log;
    int fix = 0;
    auto tree = Compile(kSource, &fix);
    // A failed assertion here leaves the whole test, so the later rows do not run; the EXPECT
    // checks below let the loop go on.
    ASSERT_TRUE(tree && fix == 0) << log.All();
    b.breakIt(*tree);
    std::vector<std::string> problems;
    EXPECT_FALSE(QorCheckTree(*tree, &problems));
    // One breakage may raise several problems, so all texts are joined and the expected part may
    // stand in any of them.
    std::string all;
    for (const auto& p : problems) all += p + "\n";
    EXPECT_NE(all.find(b.problem), std::string::npos) << all;
    // QorFix gives the same verdict (its own checks may find the fault first).
    EXPECT_NE(QorFix(tree.get(), 0, 0), 0);
    EXPECT_FALSE(log.Messages().empty());
  }
}

// Parse stops before linking, so both entry points must notice that state themselves: the checker
// by returning false, QorFix by returning -1 and logging an error.
TEST(Checker, RefusesAnUnlinkedTree) {
  LogCapture log;
  auto tree = qortest::Parse(kSource);
  ASSERT_TRUE(tree);
  std::vector<std::string> problems;
  EXPECT_FALSE(QorCheckTree(*tree, &problems));
  EXPECT_EQ(QorFix(tree.get(), 0, 0), -1);
  EXPECT_NE(log.All().find("t.qor: error: the tree was not linked"), std::string::npos) << log.All();
}

}  // namespace
