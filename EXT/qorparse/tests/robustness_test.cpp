// Sources that would nest, repeat or expand without bound are refused with an error; nothing the
// parser reads makes it crash or hang.
#include <gtest/gtest.h>

#include <string>

#include "qor_test_util.h"

namespace {

using qortest::Compile;
using qortest::LogCapture;

// A count of zero gives an empty string, which the callers rely on for a source with no nesting.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// The innermost block holds the one field x. NestedIfs(2) has three levels: the packet body and
// two if blocks.
std::string NestedIfs(int n) {
  return "P ::= packet {\nf binbit;\n" + Repeat("if (f) {\n", n) + "x set;\n" + Repeat("}\n", n) + "}\n";
}

// The pair that belongs to the if statement comes on top of the n pairs: Parens(2) writes if
// (((f))).
std::string Parens(int n) {
  return "P ::= packet { f binbit; if (" + Repeat("(", n) + "f" + Repeat(")", n) + ") x set; }";
}

// The sum starts with one f, so the loop begins at 1 and adds terms - 1 operators. LongSum(3) is f
// + f + f: two operators over an operand, three levels deep.
std::string LongSum(int terms) {
  std::string e = "f";
  for (int i = 1; i < terms; ++i) e += " + f";
  return "P ::= packet { f binbit; if (" + e + ") x set; }";
}

// The first statement is a plain if and the later ones continue its else, so ElseIfs(2) tests f ==
// 0 and then f == 1. Though the text looks flat, every else-if sits in the else branch of the one
// before and counts as a level. The numbered names x0, x1 keep the fields distinct.
std::string ElseIfs(int n) {
  std::string s = "P ::= packet {\nf decbyte;\n";
  for (int i = 0; i < n; ++i)
    s += (i ? "else if (f == " : "if (f == ") + std::to_string(i) + ") x" + std::to_string(i) + " set;\n";
  return s + "}\n";
}

// A pair of sources on either side of one limit: accepted must parse and fix without error, while
// refused must fail in the parser with a log that contains message.
struct Bound {
  const char* what;
  std::string accepted;
  std::string refused;
  const char* message;
};

TEST(Robustness, NestingIsBounded) {
  // Sizes are derived from the limits, so the pairs stay one step apart if a limit changes. In the
  // last row, the operand and QOR_MAX_EXPRESSION_DEPTH - 1 signs fill the limit exactly, and one
  // more sign exceeds it.
  const Bound bounds[] = {
      // The packet's own body is the first level.
      {"blocks", NestedIfs(QOR_MAX_NESTING - 1), NestedIfs(QOR_MAX_NESTING),
       "statements are nested too deeply"},
      {"parentheses", Parens(QOR_MAX_EXPRESSION_DEPTH), Parens(QOR_MAX_EXPRESSION_DEPTH + 1),
       "expression nested too deeply"},
      // An operand is one level, each operator over it one more.
      {"operators", LongSum(QOR_MAX_EXPRESSION_DEPTH), LongSum(QOR_MAX_EXPRESSION_DEPTH + 1),
       "expression nested too deeply"},
      {"else-if chains", ElseIfs(QOR_MAX_NESTING - 1), ElseIfs(QOR_MAX_NESTING),
       "statements are nested too deeply"},
      {"signs", "P ::= packet { f binbit; if (" + Repeat("- ", QOR_MAX_EXPRESSION_DEPTH - 1) + "f) x set; }",
       "P ::= packet { f binbit; if (" + Repeat("- ", QOR_MAX_EXPRESSION_DEPTH) + "f) x set; }",
       "nested too deeply"},
  };
  for (const Bound& b : bounds) {
    SCOPED_TRACE(b.what);
    LogCapture log;
    int fix = 0;
    auto tree = Compile(b.accepted, &fix);
    EXPECT_TRUE(tree) << log.All();
    EXPECT_EQ(fix, 0) << log.All();
    tree = Compile(b.refused, &fix);
    // A null tree shows that the parser itself refused the source; linking and fixing were not
    // reached.
    EXPECT_FALSE(tree);
    EXPECT_NE(log.All().find(b.message), std::string::npos) << log.All();
  }
}

TEST(Robustness, ExpansionThroughTypeReferencesIsBounded) {
  // Each level holds the next twice: 2^21 fields once every reference is written out.
  std::string source = "P ::= packet { d D0; }\n";
  // The source is short and its nesting shallow, so it parses. Written out, it has 2097152 fields,
  // twice the limit of 1048576 named in the message.
  for (int i = 0; i < 21; ++i) {
    source += "D" + std::to_string(i) + " ::= sequence { a D" + std::to_string(i + 1) + "; b D" +
              std::to_string(i + 1) + "; };\n";
  }
  source += "D21 ::= decbyte;\n";
  LogCapture log;
  int fix = 0;
  auto tree = Compile(source, &fix);
  ASSERT_TRUE(tree);
  // The tree exists, so this bound is enforced after parsing and shows in the result of QorFix.
  EXPECT_NE(fix, 0);
  EXPECT_NE(log.All().find("t.qor(1): error: the packet expands to more than 1048576 fields"),
            std::string::npos)
      << log.All();
}

TEST(Robustness, DepthThroughTypeReferencesIsBounded) {
  std::string source = "P ::= packet { d D0; }\n";
  // With a single field per definition the expansion stays small, and no definition nests in the
  // text. Only the chain of 300 references is deep, so neither the parser's nesting bound nor the
  // field count can be what refuses it.
  for (int i = 0; i < 300; ++i) {
    source += "D" + std::to_string(i) + " ::= sequence { a D" + std::to_string(i + 1) + "; };\n";
  }
  source += "D300 ::= decbyte;\n";
  LogCapture log;
  int fix = 0;
  auto tree = Compile(source, &fix);
  ASSERT_TRUE(tree);
  EXPECT_NE(fix, 0);
  EXPECT_NE(log.All().find("nested too deeply through their type references"), std::string::npos)
      << log.All();
}

TEST(Robustness, OddBytesAreRefusedWithTheirLine) {
  LogCapture log;
  std::string source("P ::= packet {\n a set;\n", 23);
  // The zero byte is built with a count because a plain literal would end at it.
  source += std::string(1, '\0') + "\n}";
  EXPECT_EQ(QorParseText("t.qor", source), nullptr);
  EXPECT_NE(log.All().find("t.qor(3): error: unexpected byte 0x00"), std::string::npos) << log.All();
  // The space after \xff also ends the hex escape, which would otherwise take in following hex
  // digits.
  EXPECT_EQ(QorParseText("t.qor", "P ::= packet { \xff }"), nullptr);
  EXPECT_NE(log.All().find("unexpected byte 0xFF"), std::string::npos) << log.All();
  EXPECT_EQ(QorParseText("t.qor", std::string(300, 'a') + " ::= decbyte;"), nullptr);
  EXPECT_NE(log.All().find("a name is longer than 255 characters"), std::string::npos) << log.All();
}

TEST(Robustness, ALargeFlatSourceLinksQuickly) {
  // Each field's size names the previous one: name lookups must not grow with the compound.
  std::string body = "f0 decbyte;\n";
  // Starts at 1 because f0 has no earlier field to name. The result is a chain of 20000 fields in
  // one compound.
  for (int i = 1; i < 20000; ++i)
    body += "f" + std::to_string(i) + " hexbyte: f" + std::to_string(i - 1) + ";\n";
  LogCapture log;
  int fix = 0;
  auto tree = Compile("P ::= packet {\n" + body + "}\n", &fix);
  ASSERT_TRUE(tree) << log.All();
  EXPECT_EQ(fix, 0) << log.All();
  // One id for the packet and one per field; the sizes name fields, so no number in the source
  // adds a constant.
  EXPECT_EQ(tree->idCount, uint32_t(QOR_PREDEFINED_CONSTANTS + 1 + 20000));
}

TEST(Robustness, TooManyIdsAreRefused) {
  std::string body;
  // 70000 flat fields stay below the expansion limit of 1048576 and add no nesting, which leaves
  // the id range as the limit they exceed.
  for (int i = 0; i < 70000; ++i) body += "f" + std::to_string(i) + " set;\n";
  LogCapture log;
  int fix = 0;
  auto tree = Compile("P ::= packet {\n" + body + "}\n", &fix);
  ASSERT_TRUE(tree);
  EXPECT_NE(fix, 0);
  EXPECT_NE(log.All().find("the protocol needs more than 65535 ids"), std::string::npos) << log.All();
}

}  // namespace
