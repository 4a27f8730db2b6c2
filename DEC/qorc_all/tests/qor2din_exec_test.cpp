// Compiled programs run on the decoding machine over small byte fixtures: the decoded values show
// that every jump lands where the source means, which listings alone do not prove.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "din_test_util.h"
#include "qorcompile/qor2din.h"

namespace {

using dintest::Decoder;
using dintest::LogCapture;

// Joins string literals, so body must be a literal too. Definitions can stand in front of it as
// another literal, as in "T ::= ...;\n" PACKET("T; T;").
#define PACKET(body) "P ::= packet {\n" body "\n}\n"

using Values = std::vector<uint32_t>;

// Only the names listed in expect are checked. An empty list says that the IE must have no value,
// which is how the branch not taken is tested; leaving the name out says nothing about it.
struct Row {
  std::vector<uint8_t> bytes;
  std::vector<std::pair<const char*, Values>> expect;  // IE by dotted name, its values in order
  int result = 0;                                      // the machine's result bits
};

// One source is compiled once and then decoded with the bytes of each row.
struct ExecCase {
  const char* what;
  const char* source;
  std::vector<Row> rows;
};

// The same decoder serves all rows of a case, so a value left over from an earlier row would fail
// the next one. A failed ASSERT returns from this function and skips the remaining cases as well.
void RunCases(const std::vector<ExecCase>& cases) {
  for (const ExecCase& c : cases) {
    LogCapture log;
    Decoder d(c.source);
    ASSERT_TRUE(d.ok()) << c.what << ": " << log.All();
    for (const Row& row : c.rows) {
      std::string bytes;
      // to_string prints the number; appending the byte itself would add a raw character to the
      // message.
      for (uint8_t b : row.bytes) bytes += std::to_string(b) + " ";
      EXPECT_EQ(d.Decode(row.bytes), row.result) << c.what << " over " << bytes;
      for (const auto& [name, values] : row.expect) {
        // 0xFFFF means an unknown name. Without this check a misspelt name could pass for an IE
        // without values wherever an empty list is expected.
        ASSERT_NE(d.Id(name), 0xFFFF) << c.what << ": no IE " << name;
        EXPECT_EQ(d.Numbers(name), values) << c.what << ": " << name << " over " << bytes;
      }
    }
  }
}

// The field t behind each repeat shows where reading went on, so one element too many or too few
// changes its value as well.
TEST(Qor2DinExec, RepeatCounts) {
  // In the first case n = 3 gives two elements, 10 and 20, and t reads 30; n = 1 gives none, and t
  // reads 10 at once. In the nested case the first row has m = 1 and the cell 5, the second m = 2
  // and the cells 6 and 7. The cells of both rows are collected in one list.
  RunCases({
      {"a count by an expression is tested again after every element",
       PACKET("n decbyte; x decbyte [n - 1]; t decbyte;"),
       {{{3, 10, 20, 30}, {{"P.x", {10, 20}}, {"P.t", {30}}}},
        {{1, 10, 20}, {{"P.x", {}}, {"P.t", {10}}}},
        {{2, 10, 20}, {{"P.x", {10}}, {"P.t", {20}}}}}},
      {"a count by an expression of bits",
       PACKET("n decbyte; v decbit:4 [n * 2]; t decbyte;"),
       {{{1, 0xAB, 0x07}, {{"P.v", {0xA, 0xB}}, {"P.t", {7}}}}}},
      {"a named compound repeated by a field",
       PACKET("n decbyte; item sequence { a decbyte; b decbyte; } [n]; t decbyte;"),
       {{{2, 1, 2, 3, 4, 9}, {{"P.item.a", {1, 3}}, {"P.item.b", {2, 4}}, {"P.t", {9}}}},
        {{0, 9}, {{"P.item", {}}, {"P.item.a", {}}, {"P.t", {9}}}}}},
      {"repeats nested in repeats",
       PACKET("n decbyte; row sequence { m decbyte; cell decbyte [m]; } [n]; t decbyte;"),
       {{{2, 1, 5, 2, 6, 7, 9}, {{"P.row.m", {1, 2}}, {"P.row.cell", {5, 6, 7}}, {"P.t", {9}}}}}},
      {"a count held in a variable",
       "var cnt decbyte;\n" PACKET("n decbyte; cnt = n * 2; x decbyte [cnt]; t decbyte;"),
       {{{1, 5, 6, 7}, {{"P.x", {5, 6}}, {"P.t", {7}}}}}},
  });
}

// The third byte, 7, is read by whichever branch runs, so it appears under y or under z and tells
// which way the jumps went.
TEST(Qor2DinExec, LogicalAndOrRunOnTheMachine) {
  const char* both = PACKET("a decbyte; b decbyte; if (a && b) { y decbyte; } else { z decbyte; }");
  const char* either = PACKET("a decbyte; b decbyte; if (a || b) { y decbyte; } else { z decbyte; }");
  // The rows sit on the limits: b = 3 fails b < 3, and a = 1 fails a > 1. With 9 and 5 the left
  // part fails on b, and only a == 9 leads to y.
  const char* compared =
      PACKET("a decbyte; b decbyte; if (a > 1 && b < 3 || a == 9) { y decbyte; } else { z decbyte; }");
  // The constant makes the condition false whatever a is, so z is read even with a = 1.
  const char* withConstant = PACKET("a decbyte; b decbyte; if (a && 0) { y decbyte; } else { z decbyte; }");
  RunCases({
      {"and of two fields",
       both,
       {{{1, 1, 7}, {{"P.y", {7}}, {"P.z", {}}}},
        {{0, 1, 7}, {{"P.y", {}}, {"P.z", {7}}}},
        {{1, 0, 7}, {{"P.y", {}}, {"P.z", {7}}}}}},
      {"or of two fields",
       either,
       {{{0, 0, 7}, {{"P.y", {}}, {"P.z", {7}}}},
        {{0, 2, 7}, {{"P.y", {7}}, {"P.z", {}}}},
        {{3, 0, 7}, {{"P.y", {7}}, {"P.z", {}}}}}},
      {"and and or of comparisons",
       compared,
       {{{2, 2, 7}, {{"P.y", {7}}}},
        {{2, 3, 7}, {{"P.z", {7}}}},
        {{9, 5, 7}, {{"P.y", {7}}}},
        {{1, 1, 7}, {{"P.z", {7}}}}}},
      {"and with a constant", withConstant, {{{1, 1, 7}, {{"P.y", {}}, {"P.z", {7}}}}}},
  });
}

// The hard places are conditions at the end of a compound, where the jump for "false" has to reach
// the step that closes or repeats the compound and not the code behind it.
TEST(Qor2DinExec, JumpsOutOfCompoundsAndDefinitions) {
  // In the first case k = 2 reads v = 8, then k = 1 skips v, and the count must still go on to t =
  // 9. Values of a definition are collected under its own name, so the k of both copies is the
  // list T.k. The last loop is 5 * 8 = 40 bits long: 0, then 2 3 AA with l - 2 = 1 byte of data,
  // then 1.
  RunCases({
      {"an unnamed repeated compound that ends with an if goes on counting",
       PACKET("n decbyte; sequence { k decbyte; if (k > 1) { v decbyte; } } [n]; t decbyte;"),
       {{{2, 2, 8, 1, 9}, {{"P.k", {2, 1}}, {"P.v", {8}}, {"P.t", {9}}}}}},
      {"a definition used twice has jumps of its own in each copy",
       "T ::= sequence { k decbyte; if (k == 1) { v decbyte; } };\n" PACKET("T; T; t decbyte;"),
       {{{1, 5, 0, 9}, {{"T.k", {1, 0}}, {"T.v", {5}}, {"P.t", {9}}}},
        {{0, 1, 6, 9}, {{"T.k", {0, 1}}, {"T.v", {6}}, {"P.t", {9}}}}}},
      {"an if that ends a definition closes the reference",
       "T ::= sequence { k decbyte; if (k) { v decbyte; } else { w decbyte; } };\n" PACKET(
           "x T; y T; t decbyte;"),
       {{{1, 5, 0, 6, 9}, {{"T.k", {1, 0}}, {"T.v", {5}}, {"T.w", {6}}, {"P.t", {9}}}}}},
      {"a loop of zero length is skipped whole",
       PACKET("len decbyte; opts loop { o decbyte; } within (len * 8); t decbyte;"),
       {{{0, 9}, {{"P.opts", {}}, {"P.opts.o", {}}, {"P.t", {9}}}},
        {{2, 5, 6, 9}, {{"P.opts.o", {5, 6}}, {"P.t", {9}}}}}},
      {"an unnamed loop inside a definition goes on with the definition",
       "T ::= sequence { n decbyte; loop { o decbyte; } within (n * 8); after decbyte; };\n" PACKET(
           "t T; end decbyte;"),
       {{{2, 5, 6, 7, 8}, {{"T.o", {5, 6}}, {"T.after", {7}}, {"P.end", {8}}}}}},
      {"an unnamed loop in the packet goes on with the packet",
       PACKET("n decbyte; loop { o decbyte; } within (n * 8); t decbyte;"),
       {{{2, 5, 6, 9}, {{"P.o", {5, 6}}, {"P.t", {9}}}}, {{0, 9}, {{"P.o", {}}, {"P.t", {9}}}}}},
      {"a loop whose elements have conditions",
       PACKET("len decbyte; opts loop { kind decbyte; if (kind > 1) { l decbyte; data hexbyte: l - 2; } } "
              "within (len * 8);"
              " t decbyte;"),
       {{{5, 0, 2, 3, 0xAA, 1, 9},
         {{"P.opts.kind", {0, 2, 1}}, {"P.opts.l", {3}}, {"P.opts.data", {0xAA}}, {"P.t", {9}}}}}},
  });
}

TEST(Qor2DinExec, SwitchWhileAndIf) {
  // With k = 1 all three bodies run: a = 10, b = 11, c = 12, and the break leads to t = 13. With k
  // = 2 the if inside case 2 is false, and its jump has to land in the body of case 3, not behind
  // the switch.
  const char* fallThrough = PACKET(
      "k decbyte; switch (k) { case 1: a decbyte; case 2: if (k == 1) { b decbyte; } case 3: c decbyte; "
      "break;"
      " default: d decbyte; } t decbyte;");
  // In the loop with break the bytes 3, 4 and 0 go to k, and 0 leaves the loop with 8 bits left,
  // so rest is the one byte 7. With continue, k = 1 jumps back to the test of left_bits, and only
  // k = 2 goes on to read v = 5.
  RunCases({
      {"cases run on into the next one until a break",
       fallThrough,
       {{{1, 10, 11, 12, 13}, {{"P.a", {10}}, {"P.b", {11}}, {"P.c", {12}}, {"P.d", {}}, {"P.t", {13}}}},
        {{2, 12, 13}, {{"P.a", {}}, {"P.b", {}}, {"P.c", {12}}, {"P.t", {13}}}},
        {{3, 12, 13}, {{"P.c", {12}}, {"P.t", {13}}}},
        {{4, 14, 13}, {{"P.c", {}}, {"P.d", {14}}, {"P.t", {13}}}}}},
      {"a case without a body before the default runs the default",
       PACKET("k decbyte; switch (k) { case 1: a decbyte; break; case 2: default: d decbyte; } t decbyte;"),
       {{{2, 14, 13}, {{"P.a", {}}, {"P.d", {14}}, {"P.t", {13}}}}}},
      {"empty cases at the end leave the switch",
       PACKET("k decbyte; switch (k) { case 1: a decbyte; break; case 2: } t decbyte;"),
       {{{2, 13}, {{"P.a", {}}, {"P.t", {13}}}}}},
      {"while with break",
       PACKET("while (left_bits > 0) { k decbyte; if (k == 0) break; } rest hexbyte: left_bits / 8;"),
       {{{3, 4, 0, 7}, {{"P.k", {3, 4, 0}}, {"P.rest", {7}}}}}},
      {"while with continue",
       PACKET("while (left_bits > 0) { k decbyte; if (k == 1) continue; v decbyte; }"),
       {{{1, 2, 5, 1}, {{"P.k", {1, 2, 1}}, {"P.v", {5}}}}}},
      {"a chain of else if",
       PACKET("k decbyte; if (k == 1) { a decbyte; } else if (k == 2) { b decbyte; } else { c decbyte; } t "
              "decbyte;"),
       {{{1, 10, 13}, {{"P.a", {10}}, {"P.b", {}}, {"P.c", {}}, {"P.t", {13}}}},
        {{2, 11, 13}, {{"P.a", {}}, {"P.b", {11}}, {"P.c", {}}, {"P.t", {13}}}},
        {{5, 12, 13}, {{"P.a", {}}, {"P.b", {}}, {"P.c", {12}}, {"P.t", {13}}}}}},
  });
}

TEST(Qor2DinExec, FieldReads) {
  // The first row starts with 0x12 0x34, which splits into 1 and 0x234, and lsbi turns 56 78 into
  // 0x7856. The last byte, 0xE5, is 1110 0101: e with lsbi gets its low three bits, 101, and f its
  // low five, 00101, so both are 5. In the last case two of the three bytes exist: a keeps 0x102,
  // t gets nothing and the result is 8.
  RunCases({
      {"bits and bytes in both orders",
       PACKET("a decbit:4; b decbit:12; c decbyte:2 lsbi; d hexbyte:3; e decbit:3 lsbi; f decbit:5;"),
       {{{0x12, 0x34, 0x56, 0x78, 0xAA, 0xBB, 0xCC, 0xE5},
         {{"P.a", {0x1}},
          {"P.b", {0x234}},
          {"P.c", {0x7856}},
          {"P.d", {0xAABBCC}},
          {"P.e", {0x5}},
          {"P.f", {0x05}}}}}},
      {"a size by the bits left",
       PACKET("a decbyte; rest binbit: left_bits;"),
       {{{1, 0xF0}, {{"P.rest", {0xF0}}}}}},
      {"a field that runs past the data is cut short",
       PACKET("a decbyte:3; t decbyte;"),
       {{{1, 2}, {{"P.a", {0x102}}, {"P.t", {}}}, 8}}},
  });
}

TEST(Qor2DinExec, TextsNamesAndPayload) {
  LogCapture log;
  // A looked-ahead word is no value of its own; conditions read it.
  Decoder d("SP ::= \" \";\nGET ::= \"GET\";\n" PACKET(
      "ahead peekstring(SP); method string(SP); switch (method) { case GET: g decbyte; break; default: o "
      "decbyte; }"
      " word peekdata(1); if (word == 0x00777777) { name dns_string; } else { other decbyte; }"
      " body hexbyte: left_bits / 8 payload;"));
  ASSERT_TRUE(d.ok()) << log.All();
  // The method and its blank take four bytes, g takes the 7, and the name takes five: 3, w, w, w
  // and 0. The two bytes left are the body.
  std::vector<uint8_t> frame = {'G', 'E', 'T', ' ', 7, 3, 'w', 'w', 'w', 0, 0xDE, 0xAD};
  EXPECT_EQ(d.Decode(frame), 0);
  // Looking ahead gives the same text as the read after it and does not move the position, or
  // method would start behind the blank. The separator is not part of either text.
  EXPECT_EQ(d.Text("P.ahead"), "GET");
  EXPECT_EQ(d.Text("P.method"), "GET");
  EXPECT_EQ(d.Numbers("P.g"), Values{7});
  EXPECT_EQ(d.Numbers("P.o"), Values{});
  EXPECT_EQ(d.Numbers("P.word"), Values{});
  // The number recorded for the name is 5, as many as the bytes it takes up.
  EXPECT_EQ(d.Numbers("P.name"), Values{5});
  EXPECT_EQ(d.Numbers("P.other"), Values{});
  EXPECT_EQ(d.Numbers("P.body"), Values{0xDEAD});
  EXPECT_EQ(d.ctxt().payload.set, 1);
  // The payload starts behind 4 + 1 + 5 = 10 bytes, and its position and length are counted in
  // bits.
  EXPECT_EQ(d.ctxt().payload.beginBit, 10u * 8);
  EXPECT_EQ(d.ctxt().payload.bitLength, 16u);

  // The second frame takes the other way at both decisions on the same decoder, so the empty lists
  // for g and name also show that nothing is left from the first frame. Here other reads just the
  // byte 3, where the name took five bytes.
  frame = {'P', 'U', 'T', ' ', 7, 3, 'x', 'y', 'z', 0, 1};
  EXPECT_EQ(d.Decode(frame), 0);
  EXPECT_EQ(d.Numbers("P.g"), Values{});
  EXPECT_EQ(d.Numbers("P.o"), Values{7});
  EXPECT_EQ(d.Numbers("P.name"), Values{});
  EXPECT_EQ(d.Numbers("P.other"), Values{3});
}

}  // namespace
