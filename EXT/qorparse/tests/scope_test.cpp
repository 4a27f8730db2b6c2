// Names in expressions find the field they mean: nearest compound first, then the constants and
// variables, then a field unique in the protocol, or a qualified path.
#include <gtest/gtest.h>

#include <string>

#include "qor_test_util.h"

namespace {

using qortest::Compile;
using qortest::LogCapture;

// The line of the node that the size operand of the field named field refers to (0 when none).
int SizeTargetLine(const _SQorNode* node, const std::string& field) {
  // Absent branches are passed in as null by the calls below, so the check is made here once.
  if (!node) return 0;
  // A size without a reference does not count as a match, and the search goes on. A match yields
  // the line of the node referred to, not the line of the field itself.
  if (node->name == field && node->size && node->size->value.ref) return node->size->value.ref->line;
  // Depth first: the children, then the two branches of an if. The first nonzero line ends the
  // search; zero can mean "not found" because lines count from 1.
  for (auto& child : node->children) {
    if (int line = SizeTargetLine(child.get(), field)) return line;
  }
  if (int line = SizeTargetLine(node->thenBranch.get(), field)) return line;
  return SizeTargetLine(node->elseBranch.get(), field);
}

struct ScopeCase {
  const char* what;
  const char* source;
  int line;  // where the field that d's size names is declared
};

const ScopeCase kCases[] = {
    {"the nearest compound wins",
     "P ::= packet {\n len decbyte;\n in sequence {\n  len decbyte;\n  d hexbyte: len;\n }\n}\n", 4},
    {"an outer compound is seen from an inner one",
     "P ::= packet {\n n decbyte;\n in sequence {\n  d hexbyte: n;\n }\n}\n", 2},
    {"a field of an if block is seen after the if",
     "P ::= packet {\n f binbit;\n if (f) {\n  n decbyte;\n }\n d hexbyte: n;\n}\n", 4},
    {"a field declared later in the compound is seen",
     "P ::= packet {\n while (k != 0) {\n  d hexbyte: k;\n  k decbyte;\n }\n}\n", 4},
    {"a unique field of another definition",
     "O ::= sequence {\n d hexbyte: ihl;\n};\nP ::= packet {\n ihl decbit:4;\n o O;\n}\n", 5},
    {"a qualified name through a definition",
     "A ::= sequence { len decbyte; };\nB ::= sequence { len decbyte; };\nP ::= packet {\n a A; b B;\n d "
     "hexbyte: B.len;\n}\n",
     2},
    {"a qualified name through a field of a defined type",
     "A ::= sequence {\n len decbyte;\n};\nP ::= packet {\n h A;\n d hexbyte: h.len;\n}\n", 2},
    {"a qualified name through a nested compound",
     "P ::= packet {\n hdr sequence {\n  len decbyte;\n }\n d hexbyte: hdr.len;\n}\n", 3},
    {"a constant", "P ::= packet {\n d hexbyte: N;\n}\nN ::= 4;\n", 4},
    {"a variable, also one declared in a body", "P ::= packet {\n var v decbyte;\n d hexbyte: v;\n}\n", 2},
};

TEST(Scopes, NamesFindTheFieldTheyMean) {
  for (const ScopeCase& c : kCases) {
    SCOPED_TRACE(c.what);
    LogCapture log;
    int fix = 0;
    auto tree = Compile(c.source, &fix);
    ASSERT_TRUE(tree) << log.All();
    // References are compared only after a successful link and fix.
    ASSERT_EQ(fix, 0) << log.All();
    int line = 0;
    // The field d may sit in a definition placed before the packet, so the top-level items are
    // searched in order and the first line found is kept.
    for (auto& item : tree->sections[0].items) line = line ? line : SizeTargetLine(item.get(), "d");
    EXPECT_EQ(line, c.line);
  }
}

TEST(Scopes, IdsAreUniqueAndConstantsComeFirst) {
  LogCapture log;
  int fix = 0;
  // T is used by two fields but its members are numbered once. Its size 3 is a bare number, which
  // needs a constant of its own, while the size K reuses the declared one.
  auto tree = Compile(
      "K ::= 5;\nvar v decbyte;\nT ::= sequence { a decbyte: 3; };\nP ::= packet { t T; u T; b hexbyte: K; "
      "}\n",
      &fix);
  ASSERT_TRUE(tree && fix == 0) << log.All();
  // Ids 0 to 3 belong to the predefined constants. K takes 4 and the number 3 takes 5, ahead of
  // the variable at 6; the definitions and fields follow in source order from 7 to 12.
  EXPECT_EQ(qortest::Sections(*tree, true),
            "section \"t.qor\"\n"
            "  const K#4 = 5\n"
            "  var decbyte v#6\n"
            "  sequence T#7\n"
            "    decbyte a#8 size=3#5\n"
            "  packet P#9\n"
            "    ref t#10 -> T#7\n"
            "    ref u#11 -> T#7\n"
            "    hexbyte b#12 size=K#4\n");
  // One past the highest id, 12.
  EXPECT_EQ(tree->idCount, 13u);
  // Four predefined constants, then K, then the number 3 at index 5.
  ASSERT_EQ(tree->constants.size(), 6u);
  EXPECT_EQ(tree->constants[5]->value.number, 3u);
  ASSERT_EQ(tree->variables.size(), 1u);
  EXPECT_EQ(tree->variables[0]->name, "v");
  EXPECT_EQ(tree->packet->name, "P");
}

}  // namespace
