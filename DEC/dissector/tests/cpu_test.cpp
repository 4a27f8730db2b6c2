#include "dissector/cpu.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "vm_harness.h"

namespace {

using vmtest::kBitsLeft;
using vmtest::kBlanks;
using vmtest::kCrLf;
using vmtest::kEight;
using vmtest::kOne;
using vmtest::kZero;
using vmtest::Machine;
using vmtest::Program;

_SInstruction I(uint8_t op, uint16_t a = 0, uint16_t b = 0, uint32_t c = 0) { return _SInstruction{op, a, b, c}; }

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Wraps a body in a layer: begin, the body, MSB end, end of program.
std::vector<_SInstruction> Layer(std::vector<_SInstruction> body) {
  std::vector<_SInstruction> code{I(OP_LAYER_BEGIN)};
  code.insert(code.end(), body.begin(), body.end());
  code.push_back(I(OP_LAYER_END_MSB));
  code.push_back(I(OP_END));
  return code;
}

struct ReadCase {
  const char* name;
  std::vector<uint8_t> frame;
  std::vector<_SInstruction> body;
  uint16_t ie;             // IE whose first value is checked
  uint32_t value;
  int32_t kind;
  uint32_t flags;
  uint32_t endPos;         // context bit position after the run
  int result;
};

TEST(CpuReads, Table) {
  const std::vector<ReadCase> cases = {
      {"16 bits MSB first", {0x12, 0x34}, {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 16)}, 10, 0x1234, 1, 0, 16, 0},
      {"16 bits LSB first", {0x12, 0x34}, {I(OP_IE_BEGIN, 10), I(OP_READ_LSB, 10, kOne, 16)}, 10, 0x3412, 1, 1, 16, 0},
      {"8 bits MSB at bit 4",
       {0x12, 0x34},
       {I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 4), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8)},
       10, 0x23, 1, 0, 12, 0},
      {"3 bits MSB: the top three", {0xA0}, {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 3)}, 10, 5, 1, 0, 3, 0},
      {"size from an IE times c",
       {0x02, 0xAB, 0xCD},
       {I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 8), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, 11, 8)},
       10, 0xABCD, 1, 0, 24, 0},
      {"size popped times b",
       {0xAB, 0xCD},
       {I(OP_PUSH_IE, kEight), I(OP_IE_BEGIN, 10), I(OP_READ_MSB_POP, 10, 2)},
       10, 0xABCD, 1, 0, 16, 0},
      {"40 bits: long kind, value untouched",
       {1, 2, 3, 4, 5, 6},
       {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kEight, 5)},
       10, 0, -1, 0, 40, 0},
      {"16 bits with 10 left: cut short",
       {0x12, 0x34},
       {I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 6), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 16),
        I(OP_IE_BEGIN, 12), I(OP_READ_MSB, 12, kOne, 1)},
       10, 0x234, 1, 8, 16, 8},
      {"negative size reads what is left",
       {0xFF},
       {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 0xFFFFFFFFu)},
       10, 0xFF, 1, 8, 8, 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer(c.body));
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(c.frame), c.result);
    const _SIE_Value* v = m.Value(c.ie);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value, c.value);
    EXPECT_EQ(v->kind, c.kind);
    EXPECT_EQ(v->flags, c.flags);
    EXPECT_EQ(m.Ctxt().bitPos, c.endPos);
    EXPECT_EQ(v->end_bit, c.endPos - 1);
  }
}

TEST(CpuReads, StopRuleEndsTheRunUnlessAPayloadMarkFollows) {
  // A cut-short read ends the run: nothing after it is decoded.
  {
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 16), I(OP_IE_BEGIN, 11),
                     I(OP_READ_MSB, 11, kOne, 1)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 8);
    EXPECT_EQ(m.Value(10)->value, 0x12u);
    EXPECT_EQ(m.Value(11), nullptr);
    _SProtocol_Value* inst = nullptr;
    ASSERT_EQ(m.Res()->GetProtocolValue(0, inst), 0);
    EXPECT_EQ(inst->end_bit, 0u);  // the layer end was never reached
  }
  // A payload mark right after it still records the field, and the run goes on to the next read.
  {
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 16), I(OP_MARK_PAYLOAD, 10),
                     I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 1), I(OP_IE_BEGIN, 12)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 8);
    EXPECT_TRUE(m.Ctxt().payload.set);
    EXPECT_EQ(m.Ctxt().payload.beginBit, 0u);
    EXPECT_EQ(m.Ctxt().payload.bitLength, 8u);
    ASSERT_NE(m.Value(11), nullptr);
    EXPECT_EQ(m.Value(11)->flags, IE_FLAG_CUT_SHORT);
    EXPECT_EQ(m.Value(12), nullptr);
  }
}

TEST(CpuValues, EmptyFirstValueIsAbsentAndLaterValuesChain) {
  {
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kZero, 8)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 0);
    EXPECT_FALSE(m.Res()->IsIePresent(0, 10));
  }
  {
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8), I(OP_IE_BEGIN, 10),
                     I(OP_READ_MSB, 10, kZero, 8)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 0);
    auto chain = m.Chain(10);
    ASSERT_EQ(chain.size(), 2u);
    EXPECT_EQ(chain[0]->value, 0x12u);
    EXPECT_EQ(chain[1]->begin_bit, 8u);
    EXPECT_EQ(chain[1]->end_bit, 7u);  // an empty value ends before it begins
  }
  // A second value inside a composite is keyed by the composite's instance number.
  {
    Program p(Layer({I(OP_COMP_BEGIN, 20), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8),
                     I(OP_COMP_END_MSB, 20), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12, 0x34}), 0);
    auto chain = m.Chain(10);
    ASSERT_EQ(chain.size(), 2u);
    const _SIE_Value* comp = m.Value(20);
    ASSERT_NE(comp, nullptr);
    EXPECT_EQ(comp->kind, IE_KIND_COMPOSITE);
    EXPECT_EQ(comp->instance, 1u);
    EXPECT_EQ(comp->key, 0u);
    EXPECT_EQ(comp->end_bit, 7u);
    EXPECT_EQ(chain[0]->key, 1u);
    EXPECT_EQ(chain[1]->key, 0u);
    EXPECT_EQ(chain[1]->value, 0x34u);
  }
}

struct ScanCase {
  const char* name;
  std::string frame;
  std::vector<_SInstruction> body;
  uint32_t beginBit;
  uint32_t endBit;
  uint32_t count;   // value: the byte count
  int32_t kind;
  uint32_t endPos;
  int result;
};

TEST(CpuScans, Table) {
  const std::string get = "GET /\r\nX";
  const std::vector<ScanCase> cases = {
      {"delimiter found", get, {I(OP_IE_BEGIN_SKIP, 10, kBlanks), I(OP_DELIM_TAKE, 10, kCrLf)}, 0, 55, 5, 3, 56, 0},
      {"no delimiter: to the frame's end, next read reports 8",
       get.substr(0, 5),
       {I(OP_IE_BEGIN_SKIP, 10, kBlanks), I(OP_DELIM_TAKE, 10, kCrLf), I(OP_IE_BEGIN, 11),
        I(OP_READ_MSB, 11, kOne, 8)},
       0, 39, 5, 3, 40, 8},
      {"skip set before the value", "  \tX\r\n", {I(OP_IE_BEGIN_SKIP, 10, kBlanks), I(OP_DELIM_TAKE, 10, kCrLf)},
       24, 47, 1, 3, 48, 0},
      {"peek finds a delimiter followed by a byte", "AB\r\nC", {I(OP_IE_BEGIN, 10), I(OP_DELIM_PEEK, 10, kCrLf)},
       0, 31, 2, 3, 0, 0},
      {"peek ignores a delimiter at the frame's end", "AB\r\n", {I(OP_IE_BEGIN, 10), I(OP_DELIM_PEEK, 10, kCrLf)},
       0, 0, 0, 3, 0, 0},
      {"name of labels", std::string("\x03www\x00", 5), {I(OP_IE_BEGIN, 10), I(OP_READ_NAME, 10)}, 0, 39, 5, 4, 40, 0},
      {"name pointer", "\xC0\x0C", {I(OP_IE_BEGIN, 10), I(OP_READ_NAME, 10)}, 0, 15, 2, 4, 16, 0},
      {"name reaching the frame's end unterminated", "\x03" "abc", {I(OP_IE_BEGIN, 10), I(OP_READ_NAME, 10)},
       0, 31, 4, 4, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer(c.body));
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(Bytes(c.frame)), c.result);
    const _SIE_Value* v = m.Value(10);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->begin_bit, c.beginBit);
    EXPECT_EQ(v->end_bit, c.endBit);
    EXPECT_EQ(v->value, c.count);
    EXPECT_EQ(v->kind, c.kind);
    EXPECT_EQ(m.Ctxt().bitPos, c.endPos);
    if (c.kind == IE_KIND_BYTES && c.count > 0) {
      EXPECT_EQ(v->data[0], uint8_t(c.frame[c.beginBit / 8]));
    }
  }
}

TEST(CpuScans, EmptyWindowAndTruncatedName) {
  struct Case {
    const char* name;
    std::vector<_SInstruction> body;
    std::string frame;
    int result;
  };
  const std::vector<Case> cases = {
      {"delimiter scan with no bits left",
       {I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 8), I(OP_IE_BEGIN, 10), I(OP_DELIM_TAKE, 10, kCrLf)}, "A", 8},
      {"name with no bits left",
       {I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 8), I(OP_IE_BEGIN, 10), I(OP_READ_NAME, 10)}, "A", 8},
      {"name whose label runs past the frame", {I(OP_IE_BEGIN, 10), I(OP_READ_NAME, 10)}, "\x05" "ab", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer(c.body));
    Machine m(p);
    EXPECT_EQ(m.Decode(Bytes(c.frame)), c.result);
  }
}

TEST(CpuScans, PeekWord) {
  struct Case {
    const char* name;
    uint16_t offsetIe;
    uint32_t value;
  };
  // Offsets come from constants 0, 1 and 2 (the numbers 0, 1 and 8).
  const std::vector<Case> cases = {
      {"four bytes", kZero, 0x04030201}, {"from byte 1", kOne, 0x05040302}, {"past the frame: run ends", kEight, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_PEEK32, 10, c.offsetIe), I(OP_IE_BEGIN, 11)}));
    Machine m(p);
    EXPECT_EQ(m.Decode({1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(m.Value(10)->value, c.value);
    EXPECT_EQ(m.Ctxt().bitPos, 0u);
    EXPECT_EQ(m.Value(11) != nullptr, c.offsetIe != kEight);
  }
  // Near the end fewer than four bytes are there: they fill the word from its low byte up.
  Program p(Layer({I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 24), I(OP_IE_BEGIN, 10), I(OP_PEEK32, 10, kZero)}));
  Machine m(p);
  EXPECT_EQ(m.Decode({1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x0504u);
}

// Runs `body` after reading x and y (32 bits each, big-endian) into IEs 10 and 11 and beginning
// IE 12, and gives IE 12's value after the body (which stores its result there).
struct OpCase {
  const char* name;
  std::vector<_SInstruction> body;
  uint32_t x, y;
  uint32_t expect;
};

uint32_t RunOp(const OpCase& c) {
  std::vector<_SInstruction> code{I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 32), I(OP_IE_BEGIN, 11),
                                  I(OP_READ_MSB, 11, kOne, 32), I(OP_IE_BEGIN, 12)};
  code.insert(code.end(), c.body.begin(), c.body.end());
  Program p(Layer(code));
  Machine m(p);
  std::vector<uint8_t> frame;
  for (uint32_t v : {c.x, c.y})
    for (int i = 3; i >= 0; --i) frame.push_back(uint8_t(v >> (8 * i)));
  EXPECT_EQ(m.Decode(frame), 0) << c.name;
  return m.Value(12)->value;
}

std::vector<_SInstruction> TwoIe(uint8_t op) { return {I(OP_PUSH_IE, kOne), I(op, 10, 11), I(OP_POP_IE, 12)}; }
std::vector<_SInstruction> Stack(uint8_t op) {
  return {I(OP_PUSH_IE, 10), I(OP_PUSH_IE, 11), I(op), I(OP_POP_IE, 12)};
}
std::vector<_SInstruction> RegIe(uint8_t op) {
  return {I(OP_REG_FROM_IE, 11, 7), I(op, 10, 7), I(OP_IE_FROM_REG, 7, 12)};
}
std::vector<_SInstruction> IeReg(uint8_t op) { return {I(OP_REG_FROM_IE, 11, 7), I(op, 10, 7), I(OP_POP_IE, 12)}; }
std::vector<_SInstruction> TopReg(uint8_t op) {
  return {I(OP_REG_FROM_IE, 11, 7), I(OP_PUSH_IE, 10), I(op, 7), I(OP_POP_IE, 12)};
}

TEST(CpuArithmetic, TwoIeOperations) {
  const uint32_t m5 = uint32_t(-5);
  const std::vector<OpCase> cases = {
      {"add", TwoIe(OP_IE_ADD), 7, 5, 12},
      {"sub wraps", TwoIe(OP_IE_SUB), 5, 7, uint32_t(-2)},
      {"mul", TwoIe(OP_IE_MUL), 6, 7, 42},
      {"signed div", TwoIe(OP_IE_DIV), m5, 2, uint32_t(-2)},
      {"signed mod", TwoIe(OP_IE_MOD), m5, 3, uint32_t(-2)},
      {"div by zero pushes nothing", TwoIe(OP_IE_DIV), 9, 0, 1},
      {"mod by zero pushes nothing", TwoIe(OP_IE_MOD), 9, 0, 1},
      {"most negative over -1 wraps", TwoIe(OP_IE_DIV), 0x80000000u, uint32_t(-1), 0x80000000u},
      {"or", TwoIe(OP_IE_OR), 0xF0, 0x0F, 0xFF},
      {"and", TwoIe(OP_IE_AND), 0xF3, 0x3F, 0x33},
      {"xor", TwoIe(OP_IE_XOR), 0xFF, 0x0F, 0xF0},
      {"eq", TwoIe(OP_IE_EQ), 4, 4, 1},
      {"ne", TwoIe(OP_IE_NE), 4, 4, 0},
      {"lt signed", TwoIe(OP_IE_LT), m5, 1, 1},
      {"gt signed", TwoIe(OP_IE_GT), m5, 1, 0},
      {"le", TwoIe(OP_IE_LE), 3, 3, 1},
      {"ge", TwoIe(OP_IE_GE), 2, 3, 0},
      {"logical and", TwoIe(37), 2, 3, 1},
      {"logical and with zero", TwoIe(37), 2, 0, 0},
      {"logical or", TwoIe(38), 0, 3, 1},
      {"logical or of zeros", TwoIe(38), 0, 0, 0},
      {"neg", {I(OP_IE_NEG, 10), I(OP_POP_IE, 12)}, 5, 0, uint32_t(-5)},
      {"copy and push", {I(OP_IE_COPY_PUSH, 12, 10), I(OP_POP, 0)}, 77, 0, 77},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOp(c), c.expect) << c.name;
}

TEST(CpuArithmetic, RegisterAndStackOperations) {
  const std::vector<OpCase> cases = {
      {"reg add", RegIe(OP_REG_ADD_IE), 7, 5, 12},
      {"reg sub: IE minus register", RegIe(OP_REG_SUB_IE), 7, 5, 2},
      {"reg mul", RegIe(OP_REG_MUL_IE), 7, 5, 35},
      {"reg div", RegIe(OP_REG_DIV_IE), 35, 5, 7},
      {"reg div by zero keeps the register", RegIe(OP_REG_DIV_IE), 35, 0, 0},
      {"reg mod by zero keeps the register", RegIe(OP_REG_MOD_IE), 35, 0, 0},
      {"reg mod", RegIe(OP_REG_MOD_IE), 37, 5, 2},
      {"reg or", RegIe(OP_REG_OR_IE), 1, 2, 3},
      {"reg and", RegIe(OP_REG_AND_IE), 3, 6, 2},
      {"reg xor", RegIe(OP_REG_XOR_IE), 3, 6, 5},
      {"ie-reg lt unsigned", IeReg(OP_IE_REG_LT), uint32_t(-1), 1, 0},
      {"ie-reg eq", IeReg(OP_IE_REG_EQ), 4, 4, 1},
      {"ie-reg ne", IeReg(OP_IE_REG_NE), 4, 4, 0},
      {"ie-reg gt", IeReg(OP_IE_REG_GT), 5, 4, 1},
      {"ie-reg le", IeReg(OP_IE_REG_LE), 5, 4, 0},
      {"ie-reg ge", IeReg(OP_IE_REG_GE), 4, 4, 1},
      {"top-reg eq", TopReg(OP_TOP_REG_EQ), 9, 9, 1},
      {"top-reg ne", TopReg(OP_TOP_REG_NE), 9, 9, 0},
      {"top-reg lt", TopReg(OP_TOP_REG_LT), 1, 9, 1},
      {"top-reg gt", TopReg(OP_TOP_REG_GT), 1, 9, 0},
      {"top-reg le", TopReg(OP_TOP_REG_LE), 9, 9, 1},
      {"top-reg ge", TopReg(OP_TOP_REG_GE), 8, 9, 0},
      {"top-reg land", TopReg(OP_TOP_REG_LAND), 8, 0, 0},
      {"top-reg lor", TopReg(OP_TOP_REG_LOR), 8, 0, 1},
      {"stack add", Stack(OP_ADD), 2, 3, 5},
      {"stack sub", Stack(OP_SUB), 2, 3, uint32_t(-1)},
      {"stack mul", Stack(OP_MUL), 2, 3, 6},
      {"stack div unsigned", Stack(OP_DIV), uint32_t(-6), 2, 0x7FFFFFFD},
      {"stack div by zero leaves the dividend", Stack(OP_DIV), 9, 0, 9},
      {"stack mod by zero leaves the dividend", Stack(OP_MOD), 9, 0, 9},
      {"stack mod", Stack(OP_MOD), 9, 4, 1},
      {"stack or", Stack(OP_OR), 8, 1, 9},
      {"stack and", Stack(OP_AND), 9, 3, 1},
      {"stack xor", Stack(OP_XOR), 9, 3, 10},
      {"stack eq", Stack(OP_EQ), 9, 9, 1},
      {"stack ne", Stack(OP_NE), 9, 9, 0},
      {"stack lt unsigned", Stack(OP_LT), uint32_t(-1), 1, 0},
      {"stack gt", Stack(OP_GT), 2, 1, 1},
      {"stack le", Stack(OP_LE), 2, 1, 0},
      {"stack ge", Stack(OP_GE), 2, 2, 1},
      {"stack land", Stack(OP_LAND), 2, 2, 1},
      {"stack lor", Stack(OP_LOR), 0, 0, 0},
      {"stack neg", {I(OP_PUSH_IE, 10), I(OP_NEG), I(OP_POP_IE, 12)}, 1, 0, uint32_t(-1)},
      {"register inc and dec",
       {I(OP_REG_FROM_IE, 10, 7), I(OP_REG_INC, 7), I(OP_REG_INC, 7), I(OP_REG_DEC, 7), I(OP_IE_FROM_REG, 7, 12)},
       41, 0, 42},
      {"pop into a register", {I(OP_PUSH_IE_PAIR, 10, 11), I(OP_POP_REG, 7), I(OP_POP), I(OP_IE_FROM_REG, 7, 12)}, 1, 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOp(c), c.expect) << c.name;
}

// Jumps: the body stores 1 in IE 12 when the jump is taken and 2 when it is not.
std::vector<_SInstruction> Branch(std::vector<_SInstruction> test) {
  // code: 0 layer begin, 1-5 reads and IE 12, then the test (which jumps to "taken").
  const uint32_t base = 6 + uint32_t(test.size());
  std::vector<_SInstruction> code{I(OP_LAYER_BEGIN), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 32),
                                  I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 32), I(OP_IE_BEGIN, 12)};
  for (auto t : test) {
    if (t.opcode == OP_JUMP_TRUE || t.opcode == OP_JUMP_IE_EQ || t.opcode == OP_JUMP_BYTES_EQ) t.c = base + 4;
    code.push_back(t);
  }
  // not taken: IE 12 = 2 (1 + 1), jump to the end
  code.push_back(I(OP_IE_ADD, kOne, kOne));
  code.push_back(I(OP_POP_IE, 12));
  code.push_back(I(OP_JUMP, 0, 0, base + 6));
  code.push_back(I(OP_NOP));
  // taken: IE 12 = 1
  code.push_back(I(OP_PUSH_IE, kOne));
  code.push_back(I(OP_POP_IE, 12));
  code.push_back(I(OP_LAYER_END_MSB));
  code.push_back(I(OP_END));
  return code;
}

TEST(CpuControl, Jumps) {
  struct Case {
    const char* name;
    std::vector<_SInstruction> test;
    uint32_t x, y;
    uint32_t expect;
  };
  const std::vector<Case> cases = {
      {"57 then 17: equal jumps", {I(OP_REG_FROM_IE, 11, 7), I(OP_PUSH_IE, 10), I(OP_TOP_REG_EQ, 7), I(OP_JUMP_TRUE)}, 5, 5, 1},
      {"57 then 17: unequal falls through", {I(OP_REG_FROM_IE, 11, 7), I(OP_PUSH_IE, 10), I(OP_TOP_REG_EQ, 7), I(OP_JUMP_TRUE)}, 5, 6, 2},
      {"95 equal values", {I(OP_JUMP_IE_EQ, 10, 11)}, 3, 3, 1},
      {"95 different values", {I(OP_JUMP_IE_EQ, 10, 11)}, 3, 4, 2},
      {"condition greater than IE 0", {I(OP_IE_GT, 10, kZero), I(OP_JUMP_TRUE)}, 3, 0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Branch(c.test));
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    std::vector<uint8_t> frame;
    for (uint32_t v : {c.x, c.y})
      for (int i = 3; i >= 0; --i) frame.push_back(uint8_t(v >> (8 * i)));
    EXPECT_EQ(m.Decode(frame), 0);
    EXPECT_EQ(m.Value(12)->value, c.expect);
  }
}

TEST(CpuControl, BytesComparisons) {
  // IEs 10 and 11 are the lines before "\r\n"; 40 pushes their equality, 96 jumps on it.
  for (const auto& [frame, equal] : std::vector<std::pair<std::string, bool>>{
           {"ab\r\nab\r\n", true}, {"ab\r\nac\r\n", false}, {"ab\r\nabc\r\n", false}}) {
    SCOPED_TRACE(frame);
    Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_DELIM_TAKE, 10, kCrLf), I(OP_IE_BEGIN, 11),
                     I(OP_DELIM_TAKE, 11, kCrLf), I(OP_IE_BEGIN, 12), I(OP_IE_BYTES_EQ, 10, 11), I(OP_POP_IE, 12),
                     I(OP_IE_BEGIN, 13), I(OP_JUMP_BYTES_EQ, 10, 11, 12), I(OP_PUSH_IE, kEight), I(OP_POP_IE, 13)}));
    Machine m(p);
    EXPECT_EQ(m.Decode(Bytes(frame)), 0);
    EXPECT_EQ(m.Value(12)->value, equal ? 1u : 0u);
    EXPECT_EQ(m.Value(13)->value, equal ? 0u : 8u);
  }
}

TEST(CpuControl, BoundedLoopAndBitsLeft) {
  // A loop within a 3-byte length: register 0 holds the bits left at its start, register 1 the
  // length in bits; each pass reads one byte into IE 10.
  Program p({I(OP_LAYER_BEGIN),                       // 0
             I(OP_PUSH_IE, 2),                        // 1 push 8
             I(OP_IE_BEGIN, 11),                      // 2
             I(OP_READ_MSB, 11, kOne, 8),             // 3 length in bytes (3)
             I(OP_PUSH_IE, 11),                       // 4
             I(OP_MUL),                               // 5 length in bits
             I(OP_REG_BITS_LEFT, 0),                  // 6
             I(OP_POP_REG, 1),                        // 7
             I(OP_LOOP_WITHIN, 0, 1, 10),             // 8
             I(OP_JUMP, 0, 0, 13),                    // 9
             I(OP_IE_BEGIN, 10),                      // 10
             I(OP_READ_MSB, 10, kOne, 8),             // 11
             I(OP_LOOP_WITHIN, 0, 1, 10),             // 12
             I(OP_IE3_BITS_LEFT),                     // 13
             I(OP_IE_BEGIN, 12),                      // 14
             I(OP_IE_COPY_PUSH, 12, kBitsLeft),       // 15
             I(OP_POP),                               // 16
             I(OP_LAYER_END_MSB), I(OP_END)});
  Machine m(p);
  ASSERT_TRUE(m.Ok());
  EXPECT_EQ(m.Decode({3, 0xA, 0xB, 0xC, 0xD, 0xE}), 0);
  auto chain = m.Chain(10);
  ASSERT_EQ(chain.size(), 3u);
  EXPECT_EQ(chain[2]->value, 0xCu);
  EXPECT_EQ(m.Value(12)->value, 16u);
  // The bits-left constant is a constant again after the run.
  const _SIE_Value* constant = m.Res()->GetRoot()->headers[0].first->slots[kBitsLeft].first;
  EXPECT_EQ(constant->value, 0u);
  EXPECT_EQ(constant->kind, DIN_VARIANT_NUMBER);
}

TEST(CpuControl, AlignRoundsThePositionUp) {
  Program p(Layer({I(OP_IE_BEGIN, 11), I(OP_READ_MSB, 11, kOne, 3), I(OP_ALIGN, kEight), I(OP_IE_BEGIN, 10),
                   I(OP_READ_MSB, 10, kOne, 8), I(OP_ALIGN, kZero), I(OP_ALIGN, kEight)}));
  Machine m(p);
  EXPECT_EQ(m.Decode({0xFF, 0x5A}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x5Au);
  EXPECT_EQ(m.Ctxt().bitPos, 16u);
}

TEST(CpuControl, UnsupportedOpcodePrintsOnceAndContinues) {
  Program p(Layer({I(55), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8)}));
  Machine m(p);
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.Decode({0x42}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Not supported yet\n");
  EXPECT_EQ(m.Value(10)->value, 0x42u);
}

TEST(CpuLayers, InstancesAndLsbForms) {
  Program p({I(OP_LAYER_BEGIN), I(OP_COMP_BEGIN, 20), I(OP_IE_BEGIN, 10), I(OP_READ_LSB, 10, kOne, 8),
             I(OP_COMP_END_LSB, 20), I(OP_LAYER_END_LSB), I(OP_END)});
  Machine m(p, 1);
  EXPECT_EQ(m.Decode({0x42, 0x43}), 0);
  _SProtocol_Value* inst = nullptr;
  ASSERT_EQ(m.Res()->GetProtocolValue(0, inst), 0);
  EXPECT_EQ(inst->begin_bit, 0u);
  EXPECT_EQ(inst->end_bit, 7u);
  EXPECT_EQ(inst->flags, PROTOCOL_FLAG_LSB);
  EXPECT_EQ(m.Value(20)->flags, IE_FLAG_LSB);
  EXPECT_EQ(m.Value(10)->flags, IE_FLAG_LSB);
}

// A protocol decoded twice in one frame keeps both instances' values apart.
TEST(CpuLayers, SecondInstanceKeepsBothInstancesValues) {
  Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8), I(OP_IE_BEGIN_SKIP, 11, kBlanks),
                   I(OP_DELIM_TAKE, 11, kCrLf)}));
  Machine m(p);
  EXPECT_EQ(m.Decode(Bytes("Aab\r\nBcd\r\n")), 0);
  EXPECT_EQ(m.RunAgain(), 0);
  _SProtocol_Value* first = nullptr;
  ASSERT_EQ(m.Res()->GetProtocolValue(0, first), 0);
  _SProtocol_Value* second = first;
  ASSERT_EQ(CDecRes::GetNextProtocolValue(second), 0);
  EXPECT_EQ(CDecRes::GetNextProtocolValue(second), -1);
  EXPECT_EQ(first->end_bit, 39u);
  EXPECT_EQ(second->begin_bit, 40u);
  EXPECT_EQ(second->end_bit, 79u);
  EXPECT_EQ(first->slots[10].first->value, uint32_t('A'));
  EXPECT_EQ(first->slots[10].first->next, nullptr);
  EXPECT_EQ(second->slots[10].first->value, uint32_t('B'));
  EXPECT_EQ(second->slots[11].first->value, 2u);
  EXPECT_EQ(second->slots[11].first->data[0], uint8_t('c'));
  EXPECT_TRUE(second->ie_bits[10 / 8] & (1 << (10 % 8)));
  // The constants stay reachable from the second instance.
  EXPECT_EQ(second->slots[kCrLf].first->value, 2u);
}

// Decoding frame B gives the same result whether or not frame A was decoded before it.
TEST(CpuIndependence, EarlierFramesLeaveNoTrace) {
  // First byte 1 (frame A): R5 = second byte, variable IE 30 = second byte, IE 11 read as 32 bits.
  // Otherwise (frame B): IE 20 = R5, IE 21 = IE 30, IE 11 read as 40 bits (value not written).
  Program p({I(OP_LAYER_BEGIN),                  // 0
             I(OP_IE_BEGIN, 10),                 // 1
             I(OP_READ_MSB, 10, kOne, 8),        // 2
             I(OP_JUMP_IE_EQ, 10, kOne, 11),     // 3
             I(OP_IE_BEGIN, 20),                 // 4
             I(OP_IE_FROM_REG, 5, 20),           // 5
             I(OP_IE_BEGIN, 21),                 // 6
             I(OP_IE_COPY_PUSH, 21, 30),         // 7
             I(OP_POP),                          // 8
             I(OP_READ_MSB, 11, kEight, 5),      // 9 (no begin: the node is written all the same)
             I(OP_JUMP, 0, 0, 18),               // 10
             I(OP_IE_BEGIN, 12),                 // 11
             I(OP_READ_MSB, 12, kOne, 8),        // 12
             I(OP_REG_FROM_IE, 12, 5),           // 13
             I(OP_PUSH_IE, 12),                  // 14
             I(OP_POP_IE, 30),                   // 15
             I(OP_IE_BEGIN, 11),                 // 16
             I(OP_READ_MSB, 11, kOne, 32),       // 17
             I(OP_LAYER_END_MSB),                // 18
             I(OP_END)},                         // 19
            64, 0);
  auto dump = [](Machine& m) {
    std::string out;
    for (uint32_t ie = 0; ie < 64; ++ie) {
      for (_SIE_Value* v : m.Chain(ie)) {
        out += std::to_string(ie) + ":" + std::to_string(v->begin_bit) + "," + std::to_string(v->end_bit) + "," +
               std::to_string(v->flags) + "," + std::to_string(v->kind) + "," + std::to_string(v->value) + ";";
      }
    }
    // IE 11 without a begin is not present; read its node directly.
    const _SIE_Value* n11 = m.Res()->GetRoot()->headers[0].first->slots[11].current;
    out += "n11:" + std::to_string(n11->kind) + "," + std::to_string(n11->value);
    return out;
  };
  const std::vector<uint8_t> a{1, 0x4D, 0x11, 0x22, 0x33, 0x44}, b{0, 0x4D, 0x11, 0x22, 0x33, 0x44, 0x55};
  Machine alone(p), after(p);
  ASSERT_TRUE(alone.Ok());
  EXPECT_EQ(alone.Decode(b), 0);
  EXPECT_EQ(after.Decode(a), 0);
  EXPECT_EQ(after.Value(12)->value, 0x4Du);
  EXPECT_EQ(after.Decode(b), 0);
  EXPECT_EQ(dump(after), dump(alone));
  EXPECT_EQ(alone.Value(20)->value, 0u);
  EXPECT_EQ(alone.Value(21)->value, 0u);
}

TEST(CpuBounds, WindowIsClampedToTheFrame) {
  Program p(Layer({I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 32)}));
  Machine m(p);
  m.Res()->Reset(&m.Ctxt());
  const std::vector<uint8_t> frame{0xAB, 0xCD};
  m.Ctxt().frameBytes = frame.data();
  m.Ctxt().frameLength = 2;
  m.Ctxt().startBit = m.Ctxt().bitPos = 0;
  m.Ctxt().bitLength = 0xFFFFFFF0u;  // far beyond the two bytes
  EXPECT_EQ(m.RunAgain(), 8);
  EXPECT_EQ(m.Value(10)->value, 0xABCDu);
  EXPECT_EQ(m.Ctxt().bitPos, 16u);
}

TEST(CpuBounds, RunTimeLimits) {
  struct Case {
    const char* name;
    std::vector<_SInstruction> code;
    size_t frameBytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"loop that consumes nothing ends", {I(OP_LAYER_BEGIN), I(OP_NOP), I(OP_JUMP, 0, 0, 1)}, 4, 8},
      {"work stack overflow ends the run",
       {I(OP_READ_MSB, 10, kOne, 1), I(OP_PUSH_IE, kOne), I(OP_JUMP, 0, 0, 0)}, 10000, 8},
      {"nesting overflow ends the run",
       {I(OP_COMP_BEGIN, 10), I(OP_READ_MSB, 11, kOne, 1), I(OP_JUMP, 0, 0, 0)}, 200, 8},
      {"underflow where paths of different depths meet",
       {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 8), I(OP_PUSH_IE, 10), I(OP_JUMP_TRUE, 0, 0, 5),
        I(OP_PUSH_IE, kOne), I(OP_POP), I(OP_END)},
       1, 8},
      {"arena full", {I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 1), I(OP_JUMP, 0, 0, 0)}, 4000, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code);
    Machine m(p, 1, 0);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(std::vector<uint8_t>(c.frameBytes, 0x55)), c.result);
  }
}

TEST(CpuBounds, ArenaFullKeepsTheValuesSoFar) {
  Program p({I(OP_LAYER_BEGIN), I(OP_IE_BEGIN, 10), I(OP_READ_MSB, 10, kOne, 1), I(OP_JUMP, 0, 0, 1)});
  Machine m(p, 1, 0);
  EXPECT_EQ(m.Decode(std::vector<uint8_t>(4000, 0x80)), DEC_RES_ARENA_FULL);
  auto chain = m.Chain(10);
  // The arena holds at least the documented number of 36-byte nodes of its 65536 bytes.
  EXPECT_GE(chain.size(), 65536u / 36 - 64);
  EXPECT_EQ(chain[0]->value, 1u);
  EXPECT_EQ(chain[1]->value, 0u);
}

TEST(CpuCheck, RefusesProgramsOutOfBounds) {
  struct Case {
    const char* name;
    std::vector<_SInstruction> code;
    uint32_t ieCount;
  };
  const std::vector<Case> cases = {
      {"IE id at the IE count", {I(OP_IE_BEGIN, 64), I(OP_END)}, 64},
      {"IE id of operand b", {I(OP_IE_ADD, 10, 64), I(OP_POP), I(OP_END)}, 64},
      {"register 1024", {I(OP_REG_INC, 1024), I(OP_END)}, 64},
      {"register of operand b", {I(OP_REG_FROM_IE, 10, 1024), I(OP_END)}, 64},
      {"jump target past the program", {I(OP_JUMP, 0, 0, 2), I(OP_END)}, 64},
      {"loop target past the program", {I(OP_LOOP_WITHIN, 0, 1, 9), I(OP_END)}, 64},
      {"pop of an empty stack", {I(OP_POP), I(OP_END)}, 64},
      {"binary operation on one value", {I(OP_PUSH_IE, kOne), I(OP_ADD), I(OP_POP), I(OP_POP), I(OP_END)}, 64},
      {"jump-true on an empty stack", {I(OP_JUMP_TRUE, 0, 0, 1), I(OP_END)}, 64},
      {"runs past its last instruction", {I(OP_NOP)}, 64},
      {"decoded value into a constant", {I(OP_IE_BEGIN, kCrLf), I(OP_END)}, 64},
      {"read into a constant", {I(OP_READ_MSB, kOne, kOne, 8), I(OP_END)}, 64},
      {"constants beyond the IE count", {I(OP_END)}, 5},
      {"empty program", {}, 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code, c.ieCount);
    EXPECT_EQ(CDinProgram::Check(p.Info()), -1);
    EXPECT_EQ(CDinProgram::Create(p.Info()), nullptr);
  }
  // The same shapes within bounds are accepted.
  Program ok({I(OP_IE_BEGIN, 63), I(OP_REG_INC, 1023), I(OP_PUSH_IE, kOne), I(OP_POP), I(OP_IE3_BITS_LEFT),
              I(OP_JUMP, 0, 0, 6), I(OP_END)});
  EXPECT_EQ(CDinProgram::Check(ok.Info()), 0);
  // A bad constant type is refused.
  Program badConst({I(OP_END)});
  const_cast<_SVariant&>(badConst.Constants()[1]).type = 7;
  EXPECT_EQ(CDinProgram::Check(badConst.Info()), -1);
}

TEST(CpuRun, RefusesAMismatchedContext) {
  Program p(Layer({}));
  Machine m(p);
  EXPECT_EQ(m.Cpu()->Run(nullptr, m.Prog()), 8);
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), nullptr), 8);
  m.Ctxt().protocolId = 1;  // the result has one protocol
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), m.Prog()), 8);
  Program other(Layer({}), 32);
  CDinProgram* otherProgram = CDinProgram::Create(other.Info());
  m.Ctxt().protocolId = 0;
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), otherProgram), 8);
  otherProgram->Delete();
  EXPECT_EQ(CPU::CreateInstance(0), nullptr);
}

}  // namespace
