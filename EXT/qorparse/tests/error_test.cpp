// Bad sources, each with the error it must give and the line it names.
#include <gtest/gtest.h>

#include <string>

#include "qor_test_util.h"

namespace {

using qortest::Compile;
using qortest::LogCapture;

// Feeds wrong sources through Compile and checks the logged error by its line and a part of its
// text. The rows of kSyntaxErrors break the grammar or its rules, while those of kLinkAndFixErrors
// read well but use names, types or structure that do not fit; ExpectError judges both. The last
// two tests put several errors into one source and check that all are counted and that the log
// stops at a limit. Lines are counted from 1 in the source text, so moving a newline in a row
// changes its expected line.
struct BadSource {
  const char* source;
  // The line the error must name, which is where the parser or linker notices the fault and not
  // necessarily where the mistake was made.
  int line;
  // Kept to a part of the text, so a row may leave out the beginning or end of a long message.
  const char* message;  // a part of the text after "t.qor(<line>): error: "
};

#define PACKET(body) "P ::= packet {\n" body "\n}\n"  // body starts on line 2

const BadSource kSyntaxErrors[] = {
    {"/* open\n\n", 1, "comment \"/*\" is not closed"},
    {PACKET("s string(\"abc);"), 2, "string is not closed on its line"},
    {PACKET("s string(\"a\\qb\");"), 2, "unknown escape \"\\q\" in string"},
    {PACKET("s hexbyte: 12e3;"), 2, "bad number \"12e3\""},
    {PACKET("s hexbyte: 0x;"), 2, "hexadecimal digits must follow \"0x\""},
    {PACKET("s hexbyte: 0x100000000;"), 2, "does not fit in 32 bits"},
    {PACKET("s hexbyte: -0x80000001;"), 2, "does not fit in 32 bits"},
    {"\n#define X 1\n", 2, "unknown directive \"#define\""},
    {"A ::= 1; #include \"x.qor\"\n", 1, "a directive (\"#\") must start its line"},
    {"#include x.qor\n", 1, "#include needs a file name in double quotes"},
    {"#include \"x.qor\" junk\n", 1, "unexpected text after #include"},
    {PACKET("a decbyte; b decbyte: a % 2;"), 2, "operator '%' is not supported"},
    {PACKET("a decbyte; if (!a) b set;"), 2, "operator '!' is not supported"},
    {PACKET("a decbyte; if (a << 2) b set;"), 2, "operator '<<' is not supported"},
    {"P ::= packet {\n  a decbyte\n  b decbyte;\n}\n", 3,
     "expected ';' after the declaration of 'a', found 'b'"},
    {"P ::= packet {\n  a decbyte;\n", 3, "'}' missing: the block opened at line 1 is not closed"},
    {"P packet {}\n", 1, "expected '::=' after 'P'"},
    {"if ::= decbyte;\n", 1, "'if' is a reserved word and cannot be defined"},
    {"\n42;\n", 2, "expected a definition (Name ::= type ...), #include, header or var; found number 42"},
    {PACKET("inner packet { a set; }"), 2, "a packet is defined at the top level only"},
    {PACKET("Q ::= decbyte;"), 2, "a definition (Name ::= ...) belongs at the top level"},
    {PACKET("s string(\" \"):4;"), 2, "a size (':') applies to binbit, decbit, hexbyte and decbyte only"},
    {PACKET("s string;"), 2, "a string needs its delimiter in parentheses"},
    {PACKET("s string(4);"), 2, "the delimiter must be a string or the name of a string constant or field"},
    {PACKET("s string(\"\");"), 2, "the delimiter is empty"},
    {PACKET("w peekdata;"), 2, "peekdata needs its byte offset in parentheses"},
    {PACKET("w peekdata(\"x\");"), 2, "the offset of peekdata must be a number or a name"},
    {PACKET("d decbyte(\",\");"), 2,
     "'(...)' applies to string and peekstring (delimiter) and peekdata (offset) only"},
    {PACKET("l loop { a set; };"), 2, "a loop needs within (length in bits)"},
    {PACKET("l loop { } within (8);"), 2, "a loop needs at least one field"},
    {PACKET("l loop { a set; } within (8) [2];"), 2, "a loop repeats by within, not by a repeat count"},
    {PACKET("d decbyte within (8);"), 2, "within applies to loop only"},
    {PACKET("s sequence;"), 2, "a sequence needs its fields in braces"},
    {PACKET("s sequence { a set; } payload;"), 2,
     "payload applies to binbit, decbit, hexbyte, decbyte and string only"},
    {"T ::= decbyte;\n" PACKET("t T payload;"), 3, "of the flags only lsbi applies to a type reference"},
    {"T ::= decbyte;\n" PACKET("t T:2;"), 3, "a type reference takes its size from its definition"},
    {"T ::= decbyte;\n" PACKET("t T { 1 : \"a\"; };"), 3,
     "a type reference takes its body from its definition 'T'"},
    {"T ::= sequence[2] { a set; };\n", 1,
     "a repeat count belongs to a field, not to a definition or variable"},
    {PACKET("d dns_string { 1 : \"x\"; };"), 2,
     "named values in braces apply to set, binbit, decbit, hexbyte and decbyte only"},
    {PACKET("d decbyte:1:2;"), 2, "the size is given twice"},
    {PACKET("d decbyte lsbi lsbi;"), 2, "lsbi is given twice"},
    {PACKET("a.b decbyte;"), 2, "a field's name cannot contain '.'"},
    {PACKET("break;"), 2, "break is valid only inside while or switch"},
    {PACKET("t decbyte; switch (t) { case 1: continue; }"), 2, "continue is valid only inside while"},
    {PACKET("while (left_bits > 0) {\n  s sequence { break; }\n}"), 3,
     "break is valid only inside while or switch"},
    {PACKET("case 1: a set;"), 2, "'case' outside a switch"},
    {PACKET("else a set;"), 2, "else without if"},
    {PACKET("t decbyte; switch (t) { a set; }"), 2, "expected case or default, found 'a'"},
    {PACKET("t decbyte; switch (t) {\n default: a set;\n default: b set; }"), 4,
     "a second default in the same switch"},
    {PACKET("t decbyte; switch (t + 1) { case 1: a set; }"), 2,
     "switch needs the name of a field in parentheses"},
    {PACKET("t decbyte; switch (t) { case t + 1: a set; }"), 2, "a case value must be a constant or a name"},
    {PACKET("t decbyte; align t;"), 2, "align needs a number of bits"},
    {PACKET("if (\"x\") a set;"), 2, "a condition must be a number, a name or an expression"},
    {PACKET("a decbyte; if (a = 1) b set;"), 2,
     "expected ')' after the condition, found '=' (use '==' to compare)"},
    {PACKET("a decbyte; b decbyte: \"x\";"), 2, "the size must be a number, not a string"},
    {PACKET("a decbyte; if (a == 'AABBCCDDEE') b set;"), 2, "a byte-string constant holds at most 4 bytes"},
    {PACKET("a decbyte; if (a == 'XY') b set;"), 2, "a byte string holds hexadecimal digits only, not 'X'"},
    {PACKET("a decbyte; if (a == '') b set;"), 2, "byte string is empty"},
    {PACKET("a decbyte { \"x\" : \"y\"; };"), 2, "a named value must be a number, not a string"},
    {PACKET("a decbyte { 9 .. 3 : \"y\"; };"), 2, "the range's lower end is above its upper end"},
    {PACKET("a decbyte { 1 : \"x\";\n default : \"y\";\n default : \"z\"; };"), 4,
     "a second default among the named values"},
    {PACKET("a decbyte { 1 \"x\"; };"), 2, "expected ':' and the value's text"},
    {PACKET("a decbyte: sizeof(x);"), 2, "sizeof is reserved and not supported"},
    {"var v decbyte[2];\n", 1, "a repeat count belongs to a field, not to a definition or variable"},
    {"var v decbyte { 1 : \"a\"; };\n", 1, "a variable has no body"},
    {"var v decbyte:5;\n", 1, "a variable holds at most 32 bits"},
    {"var v peekdata(0);\n", 1, "a variable is binbit, decbit, hexbyte, decbyte, string or a defined type"},
    {"var v decbyte lsbi;\n", 1, "of the flags only signed applies to a variable"},
    {"header H { desc \"a\"; desc \"b\"; }\nP ::= packet { a set; }\n", 1, "header gives desc twice"},
    {"header H { gpid '00112233445566778899AABBCCDDEEFF00'; }\n", 1, "gpid holds at most 16 bytes"},
    {"header H { org \"0123456789012345678901234567890123\"; }\n", 1,
     "the organisation is longer than 31 bytes"},
    {"header ThisNameIsTooLong { }\n", 1, "the protocol's name in header is longer than 15 characters"},
    {"header H { }\nT ::= decbyte;\n", 1,
     "the protocol declaration (header) needs the packet in the same file"},
    {"header H { }\nheader I { }\n", 2, "a second protocol declaration (header) in the same file"},
    {PACKET("a decbyte; a2 hexbyte: (a;"), 2, "expected ')', found ';'"},
    {PACKET("a decbyte: ;"), 2, "expected a value, found ';'"},
};

const BadSource kLinkAndFixErrors[] = {
    {PACKET("a Foo;"), 2, "unknown type 'Foo'"},
    {"C ::= 3;\n" PACKET("a C;"), 3, "'C' is a constant, not a type"},
    {"var v decbyte;\n" PACKET("a v;"), 3, "'v' is a variable, not a type"},
    {"T ::= decbyte;\nT ::= hexbyte;\n", 2, "'T' is defined twice (first at t.qor(1))"},
    {"P ::= packet { a set; }\nQ ::= packet { b set; }\n", 2,
     "a second packet 'Q' (the protocol's packet is 'P' at t.qor(1))"},
    {PACKET("a decbyte: n;"), 2, "unknown name 'n'"},
    {"A ::= sequence { len decbyte; }\nB ::= sequence { len decbyte; }\n" PACKET("x hexbyte: len;"), 4,
     "'len' is ambiguous: it is declared in several places (first at t.qor(1)); qualify it"},
    {"T ::= decbyte;\n" PACKET("x hexbyte: T;"), 3, "'T' is a type, not a value"},
    {"T ::= sequence { a decbyte; }\n" PACKET("t T; x hexbyte: t.b;"), 3, "'b' is not a member of 't'"},
    {PACKET("a decbyte; x hexbyte: a.b;"), 2, "'a' has no members (in 'a.b')"},
    {PACKET("a decbyte;\nif (a > 1) { a hexbyte; }"), 3,
     "'a' is declared twice in the same compound (first at t.qor(2))"},
    {"C ::= 1;\n" PACKET("C = 2;"), 3, "cannot assign to the constant 'C'"},
    {PACKET("s sequence { a set; }\ns = 2;"), 3, "cannot assign to the compound 's'"},
    {"A ::= B;\nB ::= A;\n", 1, "'A' is defined through itself"},
    {"T ::= decbyte;\n" PACKET("T; T; x hexbyte: T;"), 3,
     "'T' names several unnamed fields of the same type"},
    {"T ::= sequence {\n  a decbyte;\n  t T;\n};\n", 3, "'T' contains itself (through 't')"},
    {"A ::= sequence { b B; };\nB ::= sequence {\n c A; };\n", 3, "'A' contains itself (through 'c')"},
    {"S ::= sequence { a set; };\nvar v S;\n", 2,
     "variable 'v' must be a number of at most 32 bits or a string"},
    {"L ::= loop { a set; } within (8);\n" PACKET("l L[2];"), 3, "'L' is a loop: it repeats by within"},
    {PACKET("n decbyte; s string(n);"), 2, "the delimiter 'n' must be a string constant or a string field"},
    {PACKET("t string(\" \"); w peekdata(t);"), 2, "the offset 't' of peekdata must be a number"},
    {PACKET("s sequence { a set; }\nswitch (s) { case 1: b set; }"), 3,
     "switch needs a field that holds a number or a text"},
    {PACKET("t string(\" \");\nswitch (t) {\n case 1: b set; }"), 4,
     "case value is a number but the switch's field 't' is a text"},
    {PACKET("t decbyte;\nswitch (t) {\n case \"x\": b set; }"), 4,
     "case value is a text but the switch's field 't' is a number"},
    {PACKET("a string(\" \"); b string(\" \");\nif (a < b) c set;"), 3, "texts are compared only with '=='"},
    {PACKET("a string(\" \");\na = 3;"), 3, "the assignment to 'a' mixes a text and a number"},
};

// Shared by both tables. It uses EXPECT checks throughout, so a wrong row is reported and the
// caller's loop goes on to the next one.
void ExpectError(const BadSource& bad) {
  // Adds the source to a failure report; the rows carry no description, so this is what identifies
  // them.
  SCOPED_TRACE(bad.source);
  LogCapture log;
  int fix = 0;
  auto tree = Compile(bad.source, &fix);
  // fix starts at 0, so Compile has to report failure through it even when a syntax error leaves
  // no tree to fix.
  EXPECT_NE(fix, 0);
  std::string prefix = "8: t.qor(" + std::to_string(bad.line) + "): error: ";
  bool found = false;
  for (const auto& m : log.Messages()) {
    // The prefix must stand at the very start, and the expected part is searched only after it, so
    // it cannot match inside the file name or line. One matching message is enough; further
    // messages do not fail the row.
    found = found || (m.find(prefix) == 0 && m.find(bad.message, prefix.size()) != std::string::npos);
  }
  // On failure the whole log is printed next to the expectation, which shows whether the line, the
  // text or both differ.
  EXPECT_TRUE(found) << "expected: " << prefix << "..." << bad.message << "\nlogged:\n" << log.All();
}

// ParseSource throws at its first error, so a row can test only one syntax fault; a second fault
// later in the same source would go unseen.
TEST(Errors, SyntaxErrorsNameTheirLine) {
  for (const BadSource& bad : kSyntaxErrors) ExpectError(bad);
}

// These sources must get through the parser first. A syntax slip in a row would produce a
// different message and fail the row before its real subject is reached.
TEST(Errors, LinkAndFixErrorsNameTheirLine) {
  for (const BadSource& bad : kLinkAndFixErrors) ExpectError(bad);
}

// Unlike the parser, the linker goes on after an error, so one run reports three independent
// faults: two unknown types and one unknown name.
TEST(Errors, LinkReportsEveryErrorAndFixFails) {
  LogCapture log;
  int fix = 0;
  auto tree = Compile(PACKET("a Foo;\nb Bar;\nc hexbyte: n;"), &fix);
  // A failed link still gives back a tree, which carries the error count read below.
  ASSERT_TRUE(tree);
  EXPECT_NE(fix, 0);
  EXPECT_EQ(tree->linkErrors, 3);
  // An assertion, because the lines below index the log. The exact count also shows that the
  // failing fix step adds no message of its own.
  ASSERT_EQ(log.Messages().size(), 3u) << log.All();
  EXPECT_EQ(log.Messages()[0], "8: t.qor(2): error: unknown type 'Foo'");
  EXPECT_EQ(log.Messages()[1], "8: t.qor(3): error: unknown type 'Bar'");
  EXPECT_EQ(log.Messages()[2], "8: t.qor(4): error: unknown name 'n'");
}

TEST(Errors, AtMostFiftyErrorsAreShown) {
  std::string body;
  // Gives fields f0 to f79 on lines of their own. The names differ so that the unknown type is the
  // one fault of each field, with no error about a name declared twice.
  for (int i = 0; i < 80; ++i) body += "f" + std::to_string(i) + " Missing;\n";
  LogCapture log;
  int fix = 0;
  // PACKET joins string literals and cannot take a std::string, so the frame is written out here.
  auto tree = Compile("P ::= packet {\n" + body + "}\n", &fix);
  EXPECT_NE(fix, 0);
  // The limit applies to the log only: the count still covers all 80 errors.
  EXPECT_EQ(tree->linkErrors, 80);
  // Fifty errors and one closing message make 51; the remaining 30 errors are counted but not
  // logged.
  ASSERT_EQ(log.Messages().size(), 51u);
  // The notice about too many errors must come last, after the errors that are shown.
  EXPECT_NE(log.Messages().back().find("too many errors"), std::string::npos);
}

}  // namespace
