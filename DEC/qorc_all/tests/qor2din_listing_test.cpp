// The program generator by its listings: each construct's instruction sequence, equivalent
// spellings, and the sources it refuses with their messages.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "din_test_util.h"
#include "qorcompile/qor2din.h"
#include "testing/protocols/decode_digest.h"

namespace {

using dintest::LinkOnly;
using dintest::Listing;
using dintest::ListingOf;
using dintest::LogCapture;

#define PACKET(body) "P ::= packet {\n" body "\n}\n"

// Every program starts with the layer and the packet's composite; ids 0 to 3 are the predefined
// constants, then the literals, the variables and the IEs in source order.
struct ListingCase {
  // Printed with a failure, as the source text alone does not tell which rule a case is there for.
  const char* what;
  // Adding a literal to a source moves every id after the literals. "x hexbyte;" has none, so the
  // packet is 4 and x is 5; in "n decbyte; v decbit: n * 8;" the 8 takes id 4, which moves the
  // packet to 5, n to 6 and v to 7. A compound uses up an id even when it gets no composite: in
  // the repeated sequence case n is 5 and a is 7, and no instruction names 6.
  const char* source;
  // Compared as one exact text, instruction indexes and jump targets included, so one instruction
  // more or less changes every later line. In READ_MSB and READ_LSB the second operand is the id
  // of the count and the third the bits of one unit: decbyte:2 gives "6 4 8", where id 4 is the
  // literal 2, and a plain decbyte gives 1, the predefined constant 1. For "x decbyte [0]" the
  // counter is loaded at 2 and tested at 3; the test jumps to 9, past the body, and the body's
  // last jump returns to 3, so the counter is not loaded again.
  const char* listing;
};

// clang-format off
const ListingCase kListings[] = {
    {"a byte field alone", PACKET("x hexbyte;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: COMP_END_MSB 4 0 0\n"
     "5: LAYER_END_MSB 0 0 0\n6: END 0 0 0\n"},
    {"a bit field sized by an IE", PACKET("n decbyte; v decbit:n;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: IE_BEGIN 6 0 0\n"
     "5: READ_MSB 6 5 1\n6: COMP_END_MSB 4 0 0\n7: LAYER_END_MSB 0 0 0\n8: END 0 0 0\n"},
    {"a bit field sized by an expression", PACKET("n decbyte; v decbit: n * 8;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: IE_BEGIN 6 0 0\n3: READ_MSB 6 1 8\n4: IE_BEGIN 7 0 0\n"
     "5: IE_MUL 6 4 0\n6: READ_MSB_POP 7 1 0\n7: COMP_END_MSB 5 0 0\n8: LAYER_END_MSB 0 0 0\n9: END 0 0 0\n"},
    {"a field read least significant bit first", PACKET("x decbyte:2 lsbi;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: IE_BEGIN 6 0 0\n3: READ_LSB 6 4 8\n4: COMP_END_MSB 5 0 0\n"
     "5: LAYER_END_MSB 0 0 0\n6: END 0 0 0\n"},
    {"a protocol and packet least significant bit first", "header X { lsbi; }\nP ::= packet lsbi { x decbyte; }\n",
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: COMP_END_LSB 4 0 0\n"
     "5: LAYER_END_LSB 0 0 0\n6: END 0 0 0\n"},
    {"a repeat count of 0 skips the field", PACKET("x decbyte [0];"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: REG_FROM_IE 0 0 0\n3: IE_REG_EQ 4 0 0\n4: JUMP_TRUE 0 0 9\n"
     "5: IE_BEGIN 6 0 0\n6: READ_MSB 6 1 8\n7: REG_INC 0 0 0\n8: JUMP 0 0 3\n9: COMP_END_MSB 5 0 0\n"
     "10: LAYER_END_MSB 0 0 0\n11: END 0 0 0\n"},
    {"a repeat count by an expression is counted down in its register", PACKET("n decbyte; x decbyte [n - 1];"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: IE_BEGIN 6 0 0\n3: READ_MSB 6 1 8\n4: IE_SUB 6 4 0\n"
     "5: POP_REG 0 0 0\n6: IE_REG_EQ 0 0 0\n7: JUMP_TRUE 0 0 12\n8: IE_BEGIN 7 0 0\n9: READ_MSB 7 1 8\n"
     "10: REG_DEC 0 0 0\n11: JUMP 0 0 6\n12: COMP_END_MSB 5 0 0\n13: LAYER_END_MSB 0 0 0\n14: END 0 0 0\n"},
    {"an unnamed compound repeated: no composite of its own", PACKET("n decbyte; sequence { a decbyte; } [n];"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: REG_FROM_IE 0 0 0\n"
     "5: IE_REG_EQ 5 0 0\n6: JUMP_TRUE 0 0 11\n7: IE_BEGIN 7 0 0\n8: READ_MSB 7 1 8\n9: REG_INC 0 0 0\n"
     "10: JUMP 0 0 5\n11: COMP_END_MSB 4 0 0\n12: LAYER_END_MSB 0 0 0\n13: END 0 0 0\n"},
    {"if on two numbers: the else code follows the test", PACKET("a decbyte; b decbyte; if (a == b) { c decbyte; } d decbyte;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: IE_BEGIN 6 0 0\n"
     "5: READ_MSB 6 1 8\n6: IE_EQ 5 6 0\n7: JUMP_TRUE 0 0 9\n8: JUMP 0 0 12\n9: IE_BEGIN 7 0 0\n10: READ_MSB 7 1 8\n"
     "11: JUMP 0 0 12\n12: IE_BEGIN 8 0 0\n13: READ_MSB 8 1 8\n14: COMP_END_MSB 4 0 0\n15: LAYER_END_MSB 0 0 0\n"
     "16: END 0 0 0\n"},
    {"if on two texts", PACKET("a string(\"\\r\\n\"); b string(\"\\r\\n\"); if (a == b) { c decbyte; }"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 6 0 0\n2: IE_BEGIN_SKIP 7 4 0\n3: DELIM_TAKE 7 4 0\n"
     "4: IE_BEGIN_SKIP 8 5 0\n5: DELIM_TAKE 8 5 0\n6: IE_BYTES_EQ 7 8 0\n7: JUMP_TRUE 0 0 9\n8: JUMP 0 0 12\n"
     "9: IE_BEGIN 9 0 0\n10: READ_MSB 9 1 8\n11: JUMP 0 0 12\n12: COMP_END_MSB 6 0 0\n13: LAYER_END_MSB 0 0 0\n"
     "14: END 0 0 0\n"},
    {"if on a field with an else", PACKET("a decbyte; if (a) { b decbyte; } else { c decbyte; } d decbyte;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: IE_GT 5 0 0\n"
     "5: JUMP_TRUE 0 0 9\n6: IE_BEGIN 7 0 0\n7: READ_MSB 7 1 8\n8: JUMP 0 0 12\n9: IE_BEGIN 6 0 0\n"
     "10: READ_MSB 6 1 8\n11: JUMP 0 0 12\n12: IE_BEGIN 8 0 0\n13: READ_MSB 8 1 8\n14: COMP_END_MSB 4 0 0\n"
     "15: LAYER_END_MSB 0 0 0\n16: END 0 0 0\n"},
    {"a not-equal with an expression on the right uses the stack form",
     PACKET("a decbyte; b decbyte; if (a != b + 1) { c decbyte; }"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: IE_BEGIN 6 0 0\n3: READ_MSB 6 1 8\n4: IE_BEGIN 7 0 0\n"
     "5: READ_MSB 7 1 8\n6: PUSH_IE 6 0 0\n7: IE_ADD 7 4 0\n8: NE 0 0 0\n9: JUMP_TRUE 0 0 11\n10: JUMP 0 0 14\n"
     "11: IE_BEGIN 8 0 0\n12: READ_MSB 8 1 8\n13: JUMP 0 0 14\n14: COMP_END_MSB 5 0 0\n15: LAYER_END_MSB 0 0 0\n"
     "16: END 0 0 0\n"},
    {"a logical and of two fields", PACKET("a decbyte; b decbyte; if (a && b) { c decbyte; }"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 4 0 0\n2: IE_BEGIN 5 0 0\n3: READ_MSB 5 1 8\n4: IE_BEGIN 6 0 0\n"
     "5: READ_MSB 6 1 8\n6: IE_LAND 5 6 0\n7: JUMP_TRUE 0 0 9\n8: JUMP 0 0 12\n9: IE_BEGIN 7 0 0\n"
     "10: READ_MSB 7 1 8\n11: JUMP 0 0 12\n12: COMP_END_MSB 4 0 0\n13: LAYER_END_MSB 0 0 0\n14: END 0 0 0\n"},
    {"two empty cases and a case with a body: all three go to that body",
     PACKET("k decbyte; switch (k) { case 1: case 2: case 3: a decbyte; break; default: b decbyte; }"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 7 0 0\n2: IE_BEGIN 8 0 0\n3: READ_MSB 8 1 8\n4: JUMP_IE_EQ 8 4 9\n"
     "5: JUMP_IE_EQ 8 5 9\n6: JUMP_IE_EQ 8 6 9\n7: JUMP 0 0 12\n8: JUMP 0 0 14\n9: IE_BEGIN 9 0 0\n"
     "10: READ_MSB 9 1 8\n11: JUMP 0 0 14\n12: IE_BEGIN 10 0 0\n13: READ_MSB 10 1 8\n14: COMP_END_MSB 7 0 0\n"
     "15: LAYER_END_MSB 0 0 0\n16: END 0 0 0\n"},
    {"a switch on a text", PACKET("m string(\" \"); switch (m) { case \"GET\": g decbyte; }"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 6 0 0\n2: IE_BEGIN_SKIP 7 4 0\n3: DELIM_TAKE 7 4 0\n"
     "4: JUMP_BYTES_EQ 7 5 6\n5: JUMP 0 0 8\n6: IE_BEGIN 8 0 0\n7: READ_MSB 8 1 8\n8: COMP_END_MSB 6 0 0\n"
     "9: LAYER_END_MSB 0 0 0\n10: END 0 0 0\n"},
    {"a while with break and continue",
     PACKET("while (left_bits > 0) { k decbyte; if (k == 0) break; if (k == 1) continue; v decbyte; } t decbyte;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 7 0 0\n2: IE3_BITS_LEFT 0 0 0\n3: IE_GT 3 4 0\n4: JUMP_TRUE 0 0 6\n"
     "5: JUMP 0 0 21\n6: IE_BEGIN 8 0 0\n7: READ_MSB 8 1 8\n8: IE_EQ 8 5 0\n9: JUMP_TRUE 0 0 11\n10: JUMP 0 0 13\n"
     "11: JUMP 0 0 21\n12: JUMP 0 0 13\n13: IE_EQ 8 6 0\n14: JUMP_TRUE 0 0 16\n15: JUMP 0 0 18\n16: JUMP 0 0 2\n"
     "17: JUMP 0 0 18\n18: IE_BEGIN 9 0 0\n19: READ_MSB 9 1 8\n20: JUMP 0 0 2\n21: IE_BEGIN 10 0 0\n"
     "22: READ_MSB 10 1 8\n23: COMP_END_MSB 7 0 0\n24: LAYER_END_MSB 0 0 0\n25: END 0 0 0\n"},
    {"a named loop within a length: a zero length leaves past its end",
     PACKET("len decbyte; opts loop { o decbyte; } within (len * 8); t decbyte;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 5 0 0\n2: IE_BEGIN 6 0 0\n3: READ_MSB 6 1 8\n4: IE_MUL 6 4 0\n"
     "5: REG_BITS_LEFT 0 0 0\n6: POP_REG 1 0 0\n7: LOOP_WITHIN 0 1 9\n8: JUMP 0 0 15\n9: COMP_BEGIN 7 0 0\n"
     "10: IE_BEGIN 8 0 0\n11: READ_MSB 8 1 8\n12: LOOP_WITHIN 0 1 10\n13: JUMP 0 0 14\n14: COMP_END_MSB 7 0 0\n"
     "15: IE_BEGIN 9 0 0\n16: READ_MSB 9 1 8\n17: COMP_END_MSB 5 0 0\n18: LAYER_END_MSB 0 0 0\n19: END 0 0 0\n"},
    {"a reference to a compound: the reference's composite holds the definition's",
     "T ::= sequence { a decbyte; };\n" PACKET("t T;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 6 0 0\n2: COMP_BEGIN 7 0 0\n3: COMP_BEGIN 4 0 0\n4: IE_BEGIN 5 0 0\n"
     "5: READ_MSB 5 1 8\n6: COMP_END_MSB 4 0 0\n7: COMP_END_MSB 7 0 0\n8: COMP_END_MSB 6 0 0\n"
     "9: LAYER_END_MSB 0 0 0\n10: END 0 0 0\n"},
    {"a reference to a simple field reads it under the reference's id", "Word ::= decbyte:2;\n" PACKET("w Word lsbi;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 6 0 0\n2: IE_BEGIN 7 0 0\n3: READ_LSB 7 4 8\n4: COMP_END_MSB 6 0 0\n"
     "5: LAYER_END_MSB 0 0 0\n6: END 0 0 0\n"},
    {"assignments to a variable", "var cnt decbyte;\n" PACKET("cnt = cnt + 1; cnt = 5; x decbyte [cnt];"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 7 0 0\n2: IE_ADD 6 4 0\n3: POP_IE 6 0 0\n4: IE_COPY_PUSH 6 5 0\n"
     "5: POP 0 0 0\n6: REG_FROM_IE 0 0 0\n7: IE_REG_EQ 6 0 0\n8: JUMP_TRUE 0 0 13\n9: IE_BEGIN 8 0 0\n"
     "10: READ_MSB 8 1 8\n11: REG_INC 0 0 0\n12: JUMP 0 0 7\n13: COMP_END_MSB 7 0 0\n14: LAYER_END_MSB 0 0 0\n"
     "15: END 0 0 0\n"},
    {"texts, a looked-ahead word, a name, align and a payload",
     "SP ::= \" \";\n" PACKET("m peekstring(SP); w string(SP); q peekdata(2); n dns_string; align 16;"
                              " d hexbyte: left_bits / 8 payload;"),
     "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 8 0 0\n2: IE_BEGIN_SKIP 9 4 0\n3: DELIM_PEEK 9 4 0\n"
     "4: IE_BEGIN_SKIP 10 4 0\n5: DELIM_TAKE 10 4 0\n6: PEEK32 11 5 0\n7: IE_BEGIN 12 0 0\n8: READ_NAME 12 0 0\n"
     "9: ALIGN 6 0 0\n10: IE_BEGIN 13 0 0\n11: IE3_BITS_LEFT 0 0 0\n12: IE_DIV 3 7 0\n13: READ_MSB_POP 13 8 0\n"
     "14: MARK_PAYLOAD 13 0 0\n15: COMP_END_MSB 8 0 0\n16: LAYER_END_MSB 0 0 0\n17: END 0 0 0\n"},
};
// clang-format on

TEST(Qor2DinListing, EachConstructGivesItsInstructions) {
  // The loops show in the jump targets. In the while case the condition is worked out from
  // instruction 2 on, so both continue and the end of the body jump to 2, where the bits left are
  // taken afresh, while break jumps to 21, the first instruction after the loop. In the loop
  // within a length, instruction 7 enters the body at 9 or falls through to the jump to 15, past
  // the composite's end at 14; the test at 12 repeats from 10, inside the composite, so COMP_BEGIN
  // runs once for all rounds.
  for (const ListingCase& c : kListings) {
    // A new capture for each case, so a failure prints the messages of its own source and not
    // those of earlier ones.
    LogCapture log;
    // EXPECT and not ASSERT: one changed listing does not hide the state of the cases after it.
    EXPECT_EQ(Listing(c.source), c.listing) << c.what << "\n" << log.All();
  }
}

// Each construct's program decodes alike with the machine's fused steps and without them, over
// frames of every length up to 40 bytes in a few byte patterns.
TEST(Qor2DinListing, EachConstructDecodesAlikeWithAndWithoutFusion) {
  // The listings' sources serve again here, so a construct added to the table is also decoded both
  // ways without further work.
  for (const ListingCase& c : kListings) {
    LogCapture log;
    ctitest::TreePtr tree = ctitest::Compile(c.source);
    // The steps below need the tree and then the program, so a failure here ends the test instead
    // of going on with a null pointer.
    ASSERT_TRUE(tree) << c.what << "\n" << log.All();
    CQor2Din gen;
    _DinInputInfo* info = nullptr;
    ASSERT_TRUE(gen.Generate(tree.get(), info)) << c.what;
    // Built before fusion is switched off, so this machine has the setting the test was entered
    // with, which must be on for the comparison to mean anything.
    testing_support::TestMachine fused(info);
    // The setting belongs to the class and not to one machine, so it is changed just around the
    // construction of plain.
    CDinProgram::SetFusion(false);
    testing_support::TestMachine plain(info);
    // Switched back before the next ASSERT, which returns from the test when it fails; in the
    // other order a failure would leave fusion off for the tests that run later in this process.
    CDinProgram::SetFusion(true);
    ASSERT_TRUE(fused.Ok() && plain.Ok()) << c.what;
    // Four patterns by 41 sizes make 164 frames for each construct. Both machines are kept from
    // frame to frame, so a difference in what an earlier frame left behind can show up as well.
    for (uint32_t pattern = 0; pattern < 4; ++pattern) {
      // Size 0 gives an empty frame, where the first read already has no data; the sizes after it
      // cut the fields of a program at each byte position in turn.
      for (uint32_t size = 0; size <= 40; ++size) {
        std::vector<uint8_t> frame(size);
        // Pattern 0 counts 1, 2, 3 and so on, pattern 1 is all zero bytes, pattern 2 all 0xFF, and
        // pattern 3 gives 2, 5, 8 up to 119 in the last byte of a 40-byte frame. Zero bytes make
        // repeat counts and lengths read from the frame 0, while 0xFF makes them 255, more than
        // any of these frames holds.
        for (uint32_t i = 0; i < size; ++i)
          frame[i] = uint8_t(pattern == 0 ? i + 1 : pattern == 1 ? 0 : pattern == 2 ? 0xFF : 3 * i + 2);
        // The same frame goes to both machines, and the return values are compared before the
        // digests.
        const int fusedBits = fused.Decode(frame);
        const int plainBits = plain.Decode(frame);
        EXPECT_EQ(fusedBits, plainBits) << c.what << ", pattern " << pattern << ", " << size << " bytes";
        // Equal return values would not show a field with another value or place, so the decoded
        // results are compared as well, each digest taken together with its own machine's frame.
        EXPECT_EQ(testing_support::DecodeDigest(fused.Res(), fused.Frame()),
                  testing_support::DecodeDigest(plain.Res(), plain.Frame()))
            << c.what << ", pattern " << pattern << ", " << size << " bytes";
      }
    }
    // Released through the generator that made it, after the last frame has been decoded.
    gen.Free(info);
  }
}

// Spellings that mean the same program give the same file content (constants included).
TEST(Qor2DinListing, EquivalentSpellingsGiveTheSameProgram) {
  // Each inner list is one program in several spellings. The first group changes the order of the
  // attributes and adds both comment styles. In the second, 0x10, 16 and '10' are all the number
  // 16, the quoted form being hexadecimal, and the braces and the semicolon after them make no
  // difference. The third sets align with and without parentheses.
  const std::vector<std::vector<const char*>> groups = {
      {PACKET("x decbyte desc \"a\" [2] lsbi;"), PACKET("x decbyte lsbi [2] desc \"a\";"),
       PACKET("x /* c */ decbyte [2] -- note\n lsbi desc \"a\";")},
      {PACKET("a decbyte; if (a == 0x10) b decbyte;"), PACKET("a decbyte; if (a == 16) { b decbyte; }"),
       PACKET("a decbyte; if (a == '10') { b decbyte; };")},
      {PACKET("align 32;"), PACKET("align(32);")},
  };
  for (const auto& group : groups) {
    // Holds the text of the group's first spelling, to which the later ones are compared. It is
    // declared inside the outer loop, so each group starts with an empty one.
    std::string first;
    for (const char* source : group) {
      LogCapture log;
      ctitest::TreePtr tree = ctitest::Compile(source);
      ASSERT_TRUE(tree) << source << log.All();
      CQor2Din gen;
      _DinInputInfo* info = nullptr;
      ASSERT_TRUE(gen.Generate(tree.get(), info)) << source << log.All();
      // The text is a string of its own, so it can still be compared after the program is freed on
      // the next line.
      std::string text = testing_support::DisassembleDin(*info);
      gen.Free(info);
      // The first spelling is then compared with itself and passes; the check has its effect from
      // the second spelling on.
      if (first.empty()) first = text;
      EXPECT_EQ(text, first) << source;
    }
  }
}

// The source uses Word in a variable before it defines it, and sets lsbi in the header but not on
// the packet, so the expected text also shows that the order of definitions does not matter here
// and that the two bit orders are kept apart.
TEST(Qor2DinListing, HeaderAndTablesComeFromTheDeclarationConstantsAndVariables) {
  LogCapture log;
  ctitest::TreePtr tree = ctitest::Compile(
      "header Ip4 { desc \"Internet\"; org \"IETF\"; gpid '01 02'; lsbi; }\n"
      "CRLF ::= \"\\r\\n\";\nMAGIC ::= 'DEAD BEEF';\nvar n decbit:32;\nvar s string;\nvar w Word;\n"
      "Word ::= hexbyte:4;\n" PACKET("x decbyte;"));
  ASSERT_TRUE(tree) << log.All();
  CQor2Din gen;
  _DinInputInfo* info = nullptr;
  ASSERT_TRUE(gen.Generate(tree.get(), info)) << log.All();
  // The 14 ids are the 4 predefined constants, 4 literals (ids 4 to 7), 3 variables (8 to 10),
  // then Word (11), the packet (12) and x (13). The literals are "\r\n", 'DEAD BEEF' as the number
  // 3735928559, and the sizes 32 and 4 from decbit:32 and hexbyte:4. The variable w counts as a
  // number because Word is a hexbyte:4. The header's lsbi gives ".lsb 1" and LAYER_END_LSB, while
  // the packet still ends with COMP_END_MSB.
  EXPECT_EQ(
      testing_support::DisassembleDin(*info),
      ".organization \"IETF\"\n.description \"Internet\"\n.declaration \"Ip4\"\n.declbytes 1 2\n.lsb 1\n"
      ".ieids 14\n.const 0\n.const 1\n.const 8\n.const 0\n.const \"\\r\\n\"\n.const 3735928559\n.const "
      "32\n.const 4\n"
      ".var number\n.var text\n.var number\n"
      "0: LAYER_BEGIN 0 0 0\n1: COMP_BEGIN 12 0 0\n2: IE_BEGIN 13 0 0\n3: READ_MSB 13 1 8\n"
      "4: COMP_END_MSB 12 0 0\n5: LAYER_END_LSB 0 0 0\n6: END 0 0 0\n");
  // Equal text does not prove that the machine would load the program, so its own check is run
  // too; 0 means accepted.
  EXPECT_EQ(CDinProgram::Check(info), 0);
  gen.Free(info);
}

// Sources the parser's checks would refuse still reach the generator through a linked tree, so
// its own messages are checked as it gives them.
struct RefusedCase {
  // Printed when a case fails, next to the log that was captured for it.
  const char* what;
  // Has to link without error, or the test stops before the generator is reached.
  const char* source;
  // Looked for anywhere in the captured log, so other messages may stand around it. The number
  // before the first colon, the spelling and the line breaks are all part of the match.
  const char* message;
};

const RefusedCase kRefused[] = {
    {"no packet", "T ::= decbyte;\n", "8: Warning:No packet defined in t.qor!\n"},
    {"an ordering comparison of two texts",
     PACKET("a string(\" \"); b string(\" \"); if (a < b) { c decbyte; }"),
     "0: (2): error: string value only supports \"==\" operator,a : b\n"},
    {"an assignment of a text", "var s string;\n" PACKET("a string(\" \");\ns = a;"),
     "0: (4): error: string value only supports \"==\" operator,s : a\n"},
    {"a numeric case in a switch over a text",
     PACKET("m string(\" \");\nswitch (m) {\n case 1: g decbyte; }"),
     "8: The data type is not identical in the switch ..case...,line no: 4\n"},
    {"a switch over a compound", PACKET("s sequence { x decbyte; }\nswitch (s) { case 1: g decbyte; }"),
     "8: Error,The condition value of switch..case is not interger or string variable at line no:3"},
};

// A source passes when it links, gives no listing and leaves its message in the log; all three are
// needed to show that it was the generator that refused it.
TEST(Qor2DinListing, RefusedSourcesGiveTheirMessage) {
  for (const RefusedCase& c : kRefused) {
    LogCapture log;
    ctitest::TreePtr tree = LinkOnly(c.source);
    ASSERT_TRUE(tree) << c.what << log.All();
    // ListingOf gives this word in place of a listing when no program was made.
    EXPECT_EQ(ListingOf(tree.get()), "FAILED") << c.what;
    EXPECT_NE(log.All().find(c.message), std::string::npos) << c.what << ": " << log.All();
  }
}

// Makes a bare node for splicing into a linked tree. Its parent is left unset, so the caller has
// to set it after choosing where the node goes, and it belongs to the caller until it is moved
// into a list of children or a repeat.
std::unique_ptr<_SQorNode> Statement(uint8_t kind, int line) {
  auto node = std::make_unique<_SQorNode>();
  node->kind = kind;
  node->line = line;
  return node;
}

TEST(Qor2DinListing, BreakAndContinueOutsideTheirStatementsAreRefused) {
  struct Case {
    uint8_t kind;
    // A continue inside a switch is still refused when no while encloses it. A break there would
    // be valid, so break is tried just outside.
    bool insideSwitch;
    const char* message;
  } cases[] = {
      {QOR_KIND_BREAK, false,
       "8: Error,break statement at line: 7 is invalid, it can only be valid inside while or switch..case "
       "statement \n"},
      {QOR_KIND_CONTINUE, false,
       "8: Error,continue statement at line: 7 is invalid, it can only be valid inside while statement \n"},
      {QOR_KIND_CONTINUE, true,
       "8: Error,continue statement at line: 7 is invalid, it can only be valid inside while statement \n"},
  };
  for (const Case& c : cases) {
    LogCapture log;
    ctitest::TreePtr tree = LinkOnly(c.insideSwitch ? PACKET("k decbyte; switch (k) { case 1: x decbyte; }")
                                                    : PACKET("x decbyte;"));
    ASSERT_TRUE(tree);
    // The tree keeps ownership; holder only points at the node whose children get the new
    // statement.
    _SQorNode* holder = tree->packet;
    // Child 0 of the packet is the field k and child 1 the switch, whose own child 0 is its single
    // case. A change to the source above has to keep this order.
    if (c.insideSwitch) holder = tree->packet->children[1]->children[0].get();  // the case
    // Placed after the children already there, so what comes before it is an ordinary valid body.
    holder->children.push_back(Statement(c.kind, 7));
    holder->children.back()->parent = holder;
    EXPECT_EQ(ListingOf(tree.get()), "FAILED");
    EXPECT_NE(log.All().find(c.message), std::string::npos) << log.All();
  }
}

// Each repeated compound holds a register until it is done, so nesting uses them up.
TEST(Qor2DinListing, RepeatCountsNestedBeyondTheRegistersAreRefused) {
  // Both sides of the limit: 1024 repeats open at the same time still get a register each, and the
  // 1025th finds none left.
  for (int depth : {1024, 1025}) {
    LogCapture log;
    ctitest::TreePtr tree = LinkOnly(PACKET("x decbyte;"));
    ASSERT_TRUE(tree);
    _SQorNode* holder = tree->packet;
    // Each round puts a compound inside the one before it, so all the repeats are open together at
    // the innermost one. The same number side by side would not do, as a register is given back
    // when its compound is done.
    for (int i = 0; i < depth; ++i) {
      auto compound = Statement(QOR_KIND_IE, i + 1);
      compound->meta = QOR_META_SEQUENCE;
      // The count is a constant 1. Its record, number and id are filled in by hand because linking
      // has already run; using the id of the predefined constant means that no new literal is
      // needed.
      compound->repeat = Statement(QOR_KIND_VALUE, i + 1);
      compound->repeat->value.record = QOR_REC_NUMBER;
      compound->repeat->value.number = 1;
      compound->repeat->id = QOR_ID_ONE;
      compound->parent = holder;
      holder->children.push_back(std::move(compound));
      // Taken from the list and not from compound, which is empty after the move.
      holder = holder->children.back().get();
    }
    const std::string listing = ListingOf(tree.get());
    if (depth == 1024) {
      // A listing of 1024 nested loops is too long to spell out, so it is enough that one was
      // made.
      EXPECT_NE(listing, "FAILED") << log.All();
    } else {
      EXPECT_EQ(listing, "FAILED");
      EXPECT_NE(log.All().find("8: FATAL,Internal error: BX ID usage overflow!"), std::string::npos)
          << log.All();
    }
  }
}

}  // namespace
