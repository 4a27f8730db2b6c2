// The test helpers that stand in for the compiler: the catalogue builder and the program assembler.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "dissector/ctifile.h"
#include "dissector/dinfile.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/din_assembler.h"

namespace {

using namespace testing_support;

// Labels become instruction indexes, and comments and directives take up none: again is 2 and done
// is 4. Positional operands fill a, b and c in order, named ones go where they say, and the rest
// stay 0. Mnemonics are accepted in lower case and with the OP_ prefix.
TEST(DinAssembler, LabelsNamedOperandsAndNumberForms) {
  DinBuilder p = AssembleDin(R"(
    ; a loop over the bits left
    .ieids 0x10
    start:  REG_BITS_LEFT 7          # R[7] = bits left
            op_push_ie a=5
    again:  JUMP_TRUE c=@done
            jump c=@again, a=1
    done:   OPCODE_37 1 2 3
            END
  )");
  ASSERT_EQ(p.instructions.size(), 6u);
  EXPECT_EQ(p.header.ieIdCount, 16u);
  struct Row {
    uint8_t op;
    uint16_t a, b;
    uint32_t c;
  } want[] = {{OP_REG_BITS_LEFT, 7, 0, 0}, {OP_PUSH_IE, 5, 0, 0}, {OP_JUMP_TRUE, 0, 0, 4},
              {OP_JUMP, 1, 0, 2},          {37, 1, 2, 3},         {OP_END, 0, 0, 0}};
  for (size_t i = 0; i < 6; ++i) {
    const _SInstruction ins = p.instructions[i];
    // The casts make a failure print numbers, since a uint8_t would be printed as a character.
    EXPECT_EQ(unsigned(ins.opcode), unsigned(want[i].op)) << i;
    EXPECT_EQ(unsigned(ins.a), unsigned(want[i].a)) << i;
    EXPECT_EQ(unsigned(ins.b), unsigned(want[i].b)) << i;
    EXPECT_EQ(uint32_t(ins.c), want[i].c) << i;
  }
}

TEST(DinAssembler, ConstantsVariablesAndHeader) {
  DinBuilder p = AssembleDin(R"(.format 3
.organization "Hal \"vorn\""
.declbytes 1 0xFF
.lsb 1
.const 0xFFFFFFFF
.const "a\tb\x00\\"
.var text
.var 7
END)");
  EXPECT_EQ(p.header.formatWord, 3u);
  EXPECT_STREQ(p.header.organization, "Hal \"vorn\"");
  EXPECT_EQ(p.header.declarationBytes[1], 0xFF);
  EXPECT_EQ(p.header.lsbFirst, 1);
  ASSERT_EQ(p.constants.size(), 2u);
  EXPECT_EQ(p.constants[0].value, 0xFFFFFFFFu);
  EXPECT_EQ(p.constants[1].type, DIN_VARIANT_TEXT);
  // The explicit length is needed because the text holds a zero byte: built from the literal
  // alone, the string would stop after three characters.
  EXPECT_EQ(p.constants[1].text, std::string("a\tb\0\\", 5));
  EXPECT_EQ(p.variables, (std::vector<uint32_t>{DIN_VARIANT_TEXT, 7}));
  _DinInputInfo* in = p.Input();
  EXPECT_EQ(in->header->constCount, 2u);
  EXPECT_EQ(in->header->varCount, 2u);
  EXPECT_EQ(in->header->instructionCount, 1u);
  EXPECT_EQ(in->constants[1].value, 5u) << "a text's length comes from its bytes";
  // The listing assembles to the same program.
  DinBuilder again = AssembleDin(DisassembleDin(*in));
  // Comparing the two listings checks that a listing can be assembled again without losing
  // anything it shows.
  EXPECT_EQ(DisassembleDin(*again.Input()), DisassembleDin(*p.Input()));
}

TEST(DinAssembler, ErrorsNameTheLine) {
  struct Row {
    const char* source;
    const char* message;
  } rows[] = {
      {"NOP\nFROB 1", "line 2: unknown mnemonic FROB"},
      {"JUMP c=@nowhere", "line 1: unknown label @nowhere"},
      {"NOP\n0: END", "line 2: instruction index 0 is not 1"},
      {"READ_MSB 1 2 3 4", "line 1: more than three operands"},
      {"PUSH_IE 65536", "line 1: operand is too large: 65536"},
      {"x: NOP\nx: END", "line 2: label defined twice: x"},
      {".const \"a\\q\"", "line 1: unknown escape \\q"},
      {".declaration \"sixteen letters!\"", "line 1: .declaration text is longer than 15 bytes"},
      {".bogus 1", "line 1: unknown directive .bogus"},
      {"READ_MSB a=1 2", "line 1: a positional operand after a named one"},
  };
  for (const Row& r : rows) {
    try {
      AssembleDin(r.source);
      // Reached only when nothing was thrown. An exception of another type is not caught here and
      // fails the test.
      ADD_FAILURE() << "accepted: " << r.source;
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), r.message) << r.source;
    }
  }
}

TEST(DinAssembler, EveryOpcodeHasAMnemonicThatAssemblesBack) {
  // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  // Opcodes without a name of their own take part as OPCODE_ and their number.
  for (int code = 0; code < 256; ++code) {
    std::string name = MnemonicOfOpcode(uint8_t(code));
    std::optional<uint8_t> back = OpcodeOfMnemonic(name);
    ASSERT_TRUE(back.has_value()) << name;
    EXPECT_EQ(*back, code) << name;
  }
  EXPECT_EQ(MnemonicOfOpcode(OP_READ_MSB), "READ_MSB");
  EXPECT_EQ(MnemonicOfOpcode(55), "OPCODE_55");
  EXPECT_EQ(OpcodeOfMnemonic("OP_JUMP_BYTES_EQ"), OP_JUMP_BYTES_EQ);
  // 256 does not fit a byte and must be refused, not wrapped to opcode 0.
  EXPECT_FALSE(OpcodeOfMnemonic("OPCODE_256").has_value());
}

// Constants, variables, definitions and the root tree share one id space. The highest id here is
// 9, the definition T, which gives 10 places.
TEST(CtiBuilder, IndexesEveryNodeWithAnIdAndSizesTheIdSpace) {
  CtiBuilder b;
  b.Constant(NumberConstant(0, "zero", 0));
  b.Variable(Variable(1, "v"));
  b.Definition(Field(5, 9, "T", 8).Members({NamedValue(1, "one")}));
  b.Root(Compound(4, "P", {Field(8, 5, "P.a", 3), Field(5, 6, "P.t", 8).Ref(9)}));
  _CtiInputInfo* in = b.Input();
  EXPECT_EQ(in->header->nodeCount, 10u) << "the highest id plus 1";
  EXPECT_EQ(in->header->constCount, 1u);
  EXPECT_EQ(in->header->varCount, 1u);
  EXPECT_EQ(in->root, in->index[4]);
  // The index points at the nodes in the tree itself, not at copies.
  EXPECT_EQ(in->index[5], &in->root->subMembers[0]);
  EXPECT_STREQ(in->index[5]->identifier, "a");
  EXPECT_STREQ(in->index[5]->internalUniqueName, "P.a");
  EXPECT_EQ(in->index[0], &in->constants[0]);
  // The named value 1 inside T is no id, so place 1 still belongs to the variable.
  EXPECT_EQ(in->index[1], &in->variables[0]);
  ASSERT_NE(in->index[9], nullptr);
  EXPECT_EQ(in->index[9]->subMemberCount, 1);
  // Unused ids below the highest keep a null place, so a lookup by id has to allow for null.
  for (uint32_t id : {2u, 3u, 7u, 8u}) EXPECT_EQ(in->index[id], nullptr) << id;
}

}  // namespace
