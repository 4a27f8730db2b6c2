// One source per construct of the grammar, each with the tree it must give (as the dumper prints it).
#include <gtest/gtest.h>

#include "qor_test_util.h"

namespace {

using qortest::Compile;
using qortest::LogCapture;
using qortest::Sections;

// Compiles small sources and compares the resulting trees with the text the dumper prints for
// them. The rows of kConstructs hold whole sources with whole dumps, while those of kExpressions
// hold only a condition, which a test wraps in a packet and looks up in the dump. Compile hands
// back the tree and a fix result, and Sections then turns the tree into text. The remaining tests
// cover attribute order, comments and the protocol declaration, which the section text does not
// show.
struct Construct {
  const char* what;
  // A complete source, compiled under the name t.qor that appears in the section line of the
  // expected dump.
  const char* source;
  const char* tree;  // the sections of the dump, without ids
};

// A packet P around body lines, the most common frame of a snippet.
#define PACKET(body) "P ::= packet {\n" body "\n}\n"
// Supplies the section and packet lines, so a row gives only the packet's children, indented by
// four spaces. Rows that define something before the packet write out the whole dump instead,
// because those items are printed between the two lines given here.
#define TREE(lines) "section \"t.qor\"\n  packet P\n" lines

// The dump is a normal form, not an echo of the source. Operators are printed in prefix form, so
// the count [n * 2 - 1] becomes count=(- (* n 2) 1). The constant true is printed as 1, "else if"
// becomes an if nested in the else part, and empty statements vanish. A variable declared inside a
// packet body is printed as an item of the section after the packet, not among the packet's
// children. A case without statements keeps its own line, with no body under it.
const Construct kConstructs[] = {
    {"bit field, default size", PACKET("f binbit;"), TREE("    binbit f\n")},
    {"bit field with a size", PACKET("v decbit:4;"), TREE("    decbit v size=4\n")},
    {"byte field, several bytes", PACKET("len decbyte:2;"), TREE("    decbyte len size=2\n")},
    {"flag without bits", PACKET("more set;"), TREE("    set more\n")},
    {"least significant bit first", PACKET("w decbyte:2 lsbi;"), TREE("    decbyte w size=2 lsbi\n")},
    {"signed and display forms",
     PACKET("a decbyte:4 fmt_dot; b hexbyte:6 fmt_line; c hexbyte:3 fmt_bcd; d hexbyte:4 fmt_ascII;\n"
            "e hexbyte:8 fmt_apn; g hexbyte:16 fmt_ip6; s decbit:8 signed;"),
     TREE("    decbyte a size=4 fmt_dot\n    hexbyte b size=6 fmt_line\n    hexbyte c size=3 fmt_bcd\n"
          "    hexbyte d size=4 fmt_ascII\n    hexbyte e size=8 fmt_apn\n    hexbyte g size=16 fmt_ip6\n"
          "    decbit s size=8 signed\n")},
    {"payload and description", PACKET("data hexbyte: left_bits / 8 payload desc \"the rest\";"),
     TREE("    hexbyte data size=(/ left_bits 8) payload desc=\"the rest\"\n")},
    {"repeat count: number, field, expression",
     PACKET("n decbyte; a decbyte[3]; b hexbyte:2[n]; c decbit:4 [n * 2 - 1];"),
     TREE("    decbyte n\n    decbyte a count=3\n    hexbyte b size=2 count=n\n    decbit c size=4 count=(- "
          "(* n 2) 1)\n")},
    {"named values: single, range, default, byte string",
     PACKET("t decbyte { 1 : \"one\"; 10 .. 20 : \"teens\"; '0F' : \"fifteen\"; -1 : \"minus\"; default : "
            "\"other\"; };"),
     TREE("    decbyte t\n      value 1 \"one\"\n      value 10..20 \"teens\"\n      value '0F' \"fifteen\"\n"
          "      value -1 \"minus\"\n      value default \"other\"\n")},
    {"text up to a delimiter, consumed and looked ahead",
     "CRLF ::= \"\\r\\n\";\n" PACKET("m peekstring(\" \"); line string(CRLF);"),
     "section \"t.qor\"\n  const CRLF = \"\\r\\n\"\n  packet P\n    peekstring m delim=\" \"\n    string "
     "line delim=CRLF\n"},
    {"peeked word and domain name", PACKET("w peekdata(2); name dns_string;"),
     TREE("    peekdata w offset=2\n    dns_string name\n")},
    {"nested compounds, named and not",
     PACKET("hdr sequence { a decbit:4; b decbit:4; }\nsequence { c decbyte; } [2];"),
     TREE("    sequence hdr\n      decbit a size=4\n      decbit b size=4\n    sequence - count=2\n      "
          "decbyte c\n")},
    {"length-bounded loops, named and not",
     PACKET(
         "len decbyte;\nopts loop { o decbyte; } within (len * 8);\nloop { r hexbyte; } within (left_bits);"),
     TREE("    decbyte len\n    loop opts within=(* len 8)\n      decbyte o\n    loop - within=left_bits\n   "
          "   hexbyte r\n")},
    {"within before the body", PACKET("loop within (16) { r hexbyte; }"),
     TREE("    loop - within=16\n      hexbyte r\n")},
    {"type references: named, unnamed, repeated; an alias",
     "Word ::= decbyte:2;\nPort ::= Word;\n" PACKET("src Port; Word; w Word[2] lsbi;"),
     "section \"t.qor\"\n  decbyte Word size=2\n  ref Port -> Word\n  packet P\n    ref src -> Port\n    ref "
     "- -> Word\n"
     "    ref w -> Word count=2 lsbi\n"},
    {"constants: number, negative, string, byte string, true",
     "A ::= 40; B ::= -2; C ::= \"x\"; D ::= 'C0A8'; E ::= true;\n" PACKET("f decbyte: A;"),
     "section \"t.qor\"\n  const A = 40\n  const B = -2\n  const C = \"x\"\n  const D = 'C0A8'\n  const E = "
     "1\n"
     "  packet P\n    decbyte f size=A\n"},
    {"variables, at the top and in a body",
     "var n decbyte:2;\nT ::= decbit:8;\nvar t T;\n" PACKET("var s string; n = n + 1;"),
     "section \"t.qor\"\n  var decbyte n size=2\n  decbit T size=8\n  var ref t -> T meta=2\n  packet P\n"
     "    assign (= n (+ n 1))\n  var string s\n"},
    {"assignment of an expression to a field", PACKET("a decbyte; b decbyte; b = a * 4 + 1;"),
     TREE("    decbyte a\n    decbyte b\n    assign (= b (+ (* a 4) 1))\n")},
    {"if without else", PACKET("v decbit:4; if (v == 4) x decbyte;"),
     TREE("    decbit v size=4\n    if (== v 4)\n      then\n        decbyte x\n")},
    {"if, else if, else",
     PACKET("v decbit:4;\nif (v == 4) { a decbyte; } else if (v == 6) { b hexbyte:16; } else { c hexbyte; }"),
     TREE("    decbit v size=4\n    if (== v 4)\n      then\n        decbyte a\n      else\n        if (== v "
          "6)\n"
          "          then\n            hexbyte b size=16\n          else\n            hexbyte c\n")},
    {"condition that is a field", PACKET("f binbit; if (f) x decbyte;"),
     TREE("    binbit f\n    if f\n      then\n        decbyte x\n")},
    {"while with break and continue",
     PACKET("while (left_bits > 0) { k decbyte; if (k == 0) break; if (k == 1) continue; v hexbyte; }"),
     TREE("    while (> left_bits 0)\n      decbyte k\n      if (== k 0)\n        then\n          break\n"
          "      if (== k 1)\n        then\n          continue\n      hexbyte v\n")},
    {"switch with an empty case running on, break and default",
     PACKET("t decbyte;\nswitch (t) { case 1: case 2: a decbyte; break; case 3: b hexbyte; default: c "
            "hexbyte:2; }"),
     TREE("    decbyte t\n    switch t\n      case 1\n      case 2\n        decbyte a\n        break\n      "
          "case 3\n"
          "        hexbyte b\n      default\n        hexbyte c size=2\n")},
    {"case bodies in braces",
     PACKET("t decbyte; switch (t) { case 1: { a decbyte; break; } default: { b set; } }"),
     TREE("    decbyte t\n    switch t\n      case 1\n        decbyte a\n        break\n      default\n      "
          "  set b\n")},
    {"switch on a text with string cases",
     "GET ::= \"GET\";\n" PACKET("m string(\" \"); switch (m) { case GET: g set; case \"PUT\": p set; }"),
     "section \"t.qor\"\n  const GET = \"GET\"\n  packet P\n    string m delim=\" \"\n    switch m\n      "
     "case GET\n"
     "        set g\n      case \"PUT\"\n        set p\n"},
    {"align, with and without parentheses", PACKET("a decbit:3; align 8; b decbit:5; align(32);"),
     TREE("    decbit a size=3\n    align 8\n    decbit b size=5\n    align 32\n")},
    {"empty statements", PACKET(";; a decbyte;;"), TREE("    decbyte a\n")},
    {"protocol declaration",
     "header \"Ip4\" { desc \"Internet\"; org \"IETF\"; gpid '01 02'; lsbi; }\n" PACKET("a decbyte;"),
     TREE("    decbyte a\n")},
};

TEST(Constructs, EachSnippetGivesItsTree) {
  for (const Construct& c : kConstructs) {
    SCOPED_TRACE(c.what);
    // Created anew for each row, so the check for an empty log below concerns this source alone.
    LogCapture log;
    int fix = 0;
    auto tree = Compile(c.source, &fix);
    // The tree is used below, so a row that gives none ends the test here, with the log as
    // explanation.
    ASSERT_TRUE(tree) << log.All();
    EXPECT_EQ(fix, 0) << log.All();
    // Stricter than the check of fix: a message that does not make the fix step fail would still
    // fail the row.
    EXPECT_TRUE(log.Messages().empty()) << log.All();
    // A row may leave tree null to check only that its source compiles without messages.
    if (c.tree) {
      // The whole text is compared, so indentation, line order and the final newline matter. The
      // false leaves out ids, which keeps the rows independent of how ids are handed out.
      EXPECT_EQ(Sections(*tree, false), c.tree);
    }
  }
}

// Three compiles share one log and one fix variable. The error of the first stays in the log, so
// the later ones are judged by their tree, fix result or dump rather than by an empty log.
TEST(Constructs, AttributesInAnyOrderAndCommentsAreTransparent) {
  LogCapture log;
  int fix = 0;
  // The type comes right after the name; "x" alone reads as an unnamed field of a type x.
  auto tree = Compile(PACKET("x desc \"d\" lsbi decbyte;"), &fix);
  EXPECT_FALSE(tree);
  EXPECT_NE(log.All().find("t.qor(2): error: expected ';' after the declaration of 'x', found 'decbyte'"),
            std::string::npos)
      << log.All();
  // The attributes stand here as desc, lsbi, count, size, while the dump below lists them as size,
  // count, lsbi, desc. Equal text therefore shows that the order in the source has no effect.
  tree = Compile(PACKET("x decbyte desc \"d\" lsbi [2] :2;"), &fix);
  ASSERT_TRUE(tree) << log.All();
  EXPECT_EQ(fix, 0) << log.All();
  EXPECT_EQ(Sections(*tree, false), TREE("    decbyte x size=2 count=2 lsbi desc=\"d\"\n"));

  // The #include follows the end of a block comment on the same line and still counts as starting
  // its line. The "--" comment at the end relies on the newline that PACKET puts after the body;
  // without it the closing brace would be part of the comment.
  tree = Compile("// line comment\n-- another\n/* block\n comment */ #include \"other.qor\"\n" PACKET(
                     "a decbyte; -- trailing"),
                 &fix);
  ASSERT_TRUE(tree) << log.All();
  EXPECT_EQ(Sections(*tree, false),
            "section \"t.qor\"\n  include \"other.qor\"\n  packet P\n    decbyte a\n");
}

// The section dump leaves the header out, so its values are read from the tree's declaration
// directly.
TEST(Constructs, ProtocolDeclarationTravelsWithThePacket) {
  LogCapture log;
  int fix = 0;
  auto tree = Compile(
      "header \"Ip4\" { desc \"Internet\"; org \"IETF\"; gpid '01 02'; lsbi; }\n" PACKET("a decbyte;"), &fix);
  ASSERT_TRUE(tree) << log.All();
  const _SQorDeclaration* d = tree->Declaration();
  // Stops the test before the member reads below would go through a null pointer.
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->text, "Ip4");
  EXPECT_EQ(d->description, "Internet");
  EXPECT_EQ(d->organization, "IETF");
  // A bare lsbi in the header switches the flag on; the second source below uses "lsbi false" to
  // switch it off.
  EXPECT_TRUE(d->lsbFirst);
  // The blank inside '01 02' only separates the digits: the bytes are 1 and 2, and the next one
  // stays 0.
  EXPECT_EQ(d->bytes[0], 1);
  EXPECT_EQ(d->bytes[1], 2);
  EXPECT_EQ(d->bytes[2], 0);

  // Assigning tree replaces the one that d was read from, so the checks below call Declaration()
  // again instead of using d. This header also gives its name without quotes.
  tree = Compile("header X { lsbi false; }\n" PACKET("a decbyte;"), &fix);
  ASSERT_TRUE(tree && tree->Declaration());
  EXPECT_FALSE(tree->Declaration()->lsbFirst);
  EXPECT_EQ(tree->Declaration()->text, "X");
}

// Pairs a condition with its prefix form. Comparisons bind tighter than '&', so "a & b == c" gives
// (& a (== b c)). A minus before a literal is folded into the number, so "- -3" gives 3, while a
// minus before a field stays as (neg a).
struct ExpressionCase {
  const char* expression;
  const char* tree;
};

// Every operator, with C's precedence and left associativity.
const ExpressionCase kExpressions[] = {
    {"a + b * c", "(+ a (* b c))"},
    {"a * b + c", "(+ (* a b) c)"},
    {"a - b - c", "(- (- a b) c)"},
    {"a / b / c", "(/ (/ a b) c)"},
    {"(a + b) * c", "(* (+ a b) c)"},
    {"-a", "(neg a)"},
    {"-a * b", "(* (neg a) b)"},
    {"- -3", "3"},
    {"a - -3", "(- a -3)"},
    {"a < b == c > b", "(== (< a b) (> c b))"},
    {"a <= b != c >= b", "(!= (<= a b) (>= c b))"},
    {"a & b == c", "(& a (== b c))"},
    {"a | b & c", "(| a (& b c))"},
    {"a || b && c", "(|| a (&& b c))"},
    {"a && b || c && a", "(|| (&& a b) (&& c a))"},
    {"a == 1 && b == 2 || c", "(|| (&& (== a 1) (== b 2)) c)"},
    {"left_bits > 0x10", "(> left_bits 16)"},
    {"a != 'FF'", "(!= a 'FF')"},
    {"true || false", "(|| 1 0)"},
};

TEST(Constructs, ExpressionsFollowPrecedence) {
  for (const ExpressionCase& e : kExpressions) {
    SCOPED_TRACE(e.expression);
    LogCapture log;
    int fix = 0;
    // An if condition accepts all the forms in the table and is printed on one line. The fields a,
    // b and c are declared first so that the names in the expression resolve.
    std::string source =
        std::string("P ::= packet { a decbyte; b decbyte; c decbyte; if (") + e.expression + ") x set; }";
    auto tree = Compile(source, &fix);
    ASSERT_TRUE(tree) << log.All();
    EXPECT_EQ(fix, 0) << log.All();
    std::string dump = Sections(*tree, false);
    // The four spaces and the newline tie the match to the end of the line, so the expected "3"
    // matches "    if 3" but not a longer number or expression beginning with 3.
    std::string expected = std::string("    if ") + e.tree + "\n";
    // Only this line is searched for, because the rest of the dump is the same for each
    // expression.
    EXPECT_NE(dump.find(expected), std::string::npos) << dump;
  }
}

}  // namespace
