#include "dissector/cpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "dissector/opcodes.h"
#include "testing/notice_capture.h"
#include "testing/protocols/decode_digest.h"
#include "vm_harness.h"

// Programs are listings for the program assembler. Every one starts with the predefined
// constants: IE 0 = 0, IE 1 = 1, IE 2 = 8, IE 3 the bits-left value, IE 4 the text "\r\n" and
// IE 5 the text " \t"; IE ids 6 to 63 are free.

namespace {

using vmtest::kBitsLeft;
using vmtest::kCrLf;
using vmtest::kFirstIe;
using vmtest::Layer;
using vmtest::Machine;
using vmtest::Program;

std::vector<uint8_t> Bytes(const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); }

// Big-endian 32-bit words, one after the other.
std::vector<uint8_t> Words(std::initializer_list<uint32_t> words) {
  std::vector<uint8_t> out;
  for (uint32_t v : words)
    for (int i = 3; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
  return out;
}

struct ReadCase {
  const char* name;
  std::vector<uint8_t> frame;
  const char* body;
  uint32_t value;  // of IE 10's first value
  int32_t kind;
  uint32_t flags;
  uint32_t endPos;  // context bit position after the run
  int result;
};

TEST(CpuReads, Table) {
  const std::vector<ReadCase> cases = {
      {"16 bits MSB first", {0x12, 0x34}, "IE_BEGIN 10\nREAD_MSB 10 1 16", 0x1234, 1, 0, 16, 0},
      {"16 bits LSB first", {0x12, 0x34}, "IE_BEGIN 10\nREAD_LSB 10 1 16", 0x3412, 1, 1, 16, 0},
      {"8 bits MSB at bit 4",
       {0x12, 0x34},
       "IE_BEGIN 11\nREAD_MSB 11 1 4\nIE_BEGIN 10\nREAD_MSB 10 1 8",
       0x23,
       1,
       0,
       12,
       0},
      {"8 bits LSB at bit 4",
       {0x12, 0x34},
       "IE_BEGIN 11\nREAD_MSB 11 1 4\nIE_BEGIN 10\nREAD_LSB 10 1 8",
       0x41,
       1,
       1,
       12,
       0},
      {"3 bits MSB: the top three", {0xA0}, "IE_BEGIN 10\nREAD_MSB 10 1 3", 5, 1, 0, 3, 0},
      {"size from an IE times c",
       {0x02, 0xAB, 0xCD},
       "IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 10\nREAD_MSB 10 11 8",
       0xABCD,
       1,
       0,
       24,
       0},
      {"size popped times b", {0xAB, 0xCD}, "PUSH_IE 2\nIE_BEGIN 10\nREAD_MSB_POP 10 2", 0xABCD, 1, 0, 16, 0},
      {"size popped, LSB first",
       {0xAB, 0xCD},
       "PUSH_IE 2\nIE_BEGIN 10\nREAD_LSB_POP 10 2",
       0xCDAB,
       1,
       1,
       16,
       0},
      {"32 bits", {0xDE, 0xAD, 0xBE, 0xEF}, "IE_BEGIN 10\nREAD_MSB 10 1 32", 0xDEADBEEF, 1, 0, 32, 0},
      {"40 bits: long kind, value not written",
       {1, 2, 3, 4, 5, 6},
       "IE_BEGIN 10\nREAD_MSB 10 2 5",
       0,
       -1,
       0,
       40,
       0},
      {"16 bits with 10 left: cut short",
       {0x12, 0x34},
       "IE_BEGIN 11\nREAD_MSB 11 1 6\nIE_BEGIN 10\nREAD_MSB 10 1 16\nIE_BEGIN 12\nREAD_MSB 12 1 1",
       0x234,
       1,
       8,
       16,
       8},
      {"negative size reads what is left", {0xFF}, "IE_BEGIN 10\nREAD_MSB 10 1 0xFFFFFFFF", 0xFF, 1, 8, 8, 8},
      {"read of a jump target after its begin",  // the read runs on its own, not with the begin
       {0x12, 0x34},
       "IE_BEGIN 10\nJUMP c=@read\nIE_BEGIN 10\nread:\nREAD_MSB 10 1 16",
       0x1234,
       1,
       0,
       16,
       0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer(c.body));
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(c.frame), c.result);
    const _SIE_Value* v = m.Value(10);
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
    Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 16\nIE_BEGIN 11\nREAD_MSB 11 1 1"));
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
    Program p(
        Layer("IE_BEGIN 10\nREAD_MSB 10 1 16\nMARK_PAYLOAD 10\nIE_BEGIN 11\nREAD_MSB 11 1 1\nIE_BEGIN 12"));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 8);
    EXPECT_TRUE(m.Ctxt().payload.set);
    EXPECT_EQ(m.Ctxt().payload.beginBit, 0u);
    EXPECT_EQ(m.Ctxt().payload.bitLength, 8u);
    ASSERT_NE(m.Value(11), nullptr);
    EXPECT_EQ(m.Value(11)->flags, IE_FLAG_CUT_SHORT);
    EXPECT_EQ(m.Value(12), nullptr);
  }
  // A second payload mark in the same decode changes nothing.
  {
    Program p(Layer(
        "IE_BEGIN 10\nREAD_MSB 10 1 8\nMARK_PAYLOAD 10\nIE_BEGIN 11\nREAD_MSB 11 1 8\nMARK_PAYLOAD 11"));
    Machine m(p);
    EXPECT_EQ(m.Decode({1, 2}), 0);
    EXPECT_EQ(m.Ctxt().payload.beginBit, 0u);
  }
}

TEST(CpuValues, EmptyFirstValueIsAbsentAndLaterValuesChain) {
  {
    Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 0 8"));
    Machine m(p);
    EXPECT_EQ(m.Decode({0x12}), 0);
    EXPECT_FALSE(m.Res()->IsIePresent(0, 10));
  }
  {
    Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 10\nREAD_MSB 10 0 8"));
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
    Program p(Layer(R"(COMP_BEGIN 20
IE_BEGIN 10
READ_MSB 10 1 8
COMP_END_MSB 20
IE_BEGIN 10
READ_MSB 10 1 8)"));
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

// The machine keeps its own marks of which IEs hold values while it runs and gives the presence
// bits back to the instance when it leaves it: every IE id of a protocol of any size, in the first
// and in a further instance, ends with the bit its values say.
TEST(CpuValues, PresenceBitsOfEveryIdAfterTheRun) {
  for (const uint32_t ieCount : {7u, 8u, 16u, 17u, 41u, 64u, 200u}) {
    SCOPED_TRACE("IE ids: " + std::to_string(ieCount));
    const uint32_t last = ieCount - 1;
    std::vector<uint32_t> present;
    std::string body;
    for (uint32_t ie = kFirstIe; ie < ieCount; ie += 3) {
      body += "IE_BEGIN " + std::to_string(ie) + "\nREAD_MSB " + std::to_string(ie) + " 1 1\n";
      present.push_back(ie);
    }
    if (present.back() != last && last > kFirstIe + 1) {
      // The last id begun but empty: absent, while its node still serves a payload mark.
      body += "IE_BEGIN " + std::to_string(last) + "\nREAD_MSB " + std::to_string(last) +
              " 0 1\nMARK_PAYLOAD " + std::to_string(last) + "\n";
      // A number written into an id without a value leaves it absent.
      body += "IE_FROM_REG 0 " + std::to_string(kFirstIe + 1) + "\n";
    }
    Program p(Layer(body), ieCount);
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    for (const bool again : {false, true}) {
      SCOPED_TRACE(again ? "a further instance" : "the first instance");
      if (again) {
        EXPECT_EQ(m.RunAgain(), 0);
      } else {
        EXPECT_EQ(m.Decode(std::vector<uint8_t>(64, 0xFF)), 0);
      }
      const _SProtocol_Value* inst = m.Res()->GetRoot()->headers[0].current;
      for (uint32_t ie = 0; ie < ieCount; ++ie) {
        const bool want = std::find(present.begin(), present.end(), ie) != present.end();
        EXPECT_EQ(bool(inst->ie_bits[ie / 8] & (1 << (ie % 8))), want) << "IE " << ie;
      }
      EXPECT_EQ(m.Ctxt().payload.set, present.back() != last && last > kFirstIe + 1 ? 1 : 0);
    }
  }
}

// The presence bits go back word by word for the range of words whose IEs the program begins,
// wherever that range starts and however many words it spans, whether the run reaches the
// program's end or ends early at a read past the frame: the IEs begun in it are present, every
// other id of the protocol is absent.
TEST(CpuValues, PresenceBitsOfEveryRangeOfWords) {
  struct Range {
    uint32_t firstWord, lastWord;
  };
  for (const Range r :
       std::vector<Range>{{1, 1}, {2, 3}, {1, 3}, {3, 6}, {2, 6}, {2, 7}, {4, 9}, {3, 9}, {5, 15}})
    for (const bool early : {false, true}) {
      SCOPED_TRACE("words " + std::to_string(r.firstWord) + " to " + std::to_string(r.lastWord) +
                   (early ? ", ending early" : ""));
      constexpr uint32_t kIeCount = 128;
      std::vector<uint32_t> present;
      std::string body;
      for (uint32_t w = r.firstWord; w <= r.lastWord; ++w) {
        // The word's second and, in the range's last word, its last IE; ending early, that one
        // reads past the frame.
        for (const uint32_t ie : {8 * w + 1, 8 * w + 7}) {
          if (ie == 8 * w + 7 && w != r.lastWord) continue;
          const uint32_t bits = early && ie == 8 * w + 7 ? 1000 : 1;
          body += "IE_BEGIN " + std::to_string(ie) + "\nREAD_MSB " + std::to_string(ie) + " 1 " +
                  std::to_string(bits) + "\n";
          present.push_back(ie);
        }
      }
      Program p(Layer(body), kIeCount);
      Machine m(p);
      ASSERT_TRUE(m.Ok());
      // (A run after one that ended early starts at the frame's end.)
      for (const bool again : {false, true}) {
        if (again && early) continue;
        SCOPED_TRACE(again ? "a further instance" : "the first instance");
        EXPECT_EQ(again ? m.RunAgain() : m.Decode(std::vector<uint8_t>(64, 0xFF)),
                  early ? DEC_RES_DATA_ENDED : 0);
        const _SProtocol_Value* inst = m.Res()->GetRoot()->headers[0].current;
        for (uint32_t ie = 0; ie < kIeCount; ++ie) {
          const bool want = std::find(present.begin(), present.end(), ie) != present.end();
          EXPECT_EQ(bool(inst->ie_bits[ie / 8] & (1 << (ie % 8))), want) << "IE " << ie;
        }
      }
    }
}

struct ScanCase {
  const char* name;
  std::string frame;
  const char* body;
  uint32_t beginBit;
  uint32_t endBit;
  uint32_t count;  // value: the byte count
  int32_t kind;
  uint32_t endPos;
  int result;
};

TEST(CpuScans, Table) {
  const std::string get = "GET /\r\nX";
  const std::vector<ScanCase> cases = {
      {"delimiter found", get, "IE_BEGIN_SKIP 10 5\nDELIM_TAKE 10 4", 0, 55, 5, 3, 56, 0},
      {"no delimiter: to the frame's end, next read reports 8", get.substr(0, 5),
       "IE_BEGIN_SKIP 10 5\nDELIM_TAKE 10 4\nIE_BEGIN 11\nREAD_MSB 11 1 8", 0, 39, 5, 3, 40, 8},
      {"skip set before the value", "  \tX\r\n", "IE_BEGIN_SKIP 10 5\nDELIM_TAKE 10 4", 24, 47, 1, 3, 48, 0},
      {"skip set up to the frame's end", "  \t", "IE_BEGIN_SKIP 10 5\nIE_BEGIN 11\nREAD_MSB 11 1 1", 24, 24,
       0, 0, 24, 8},
      {"peek finds a delimiter followed by a byte", "AB\r\nC", "IE_BEGIN 10\nDELIM_PEEK 10 4", 0, 31, 2, 3, 0,
       0},
      {"peek ignores a delimiter at the frame's end", "AB\r\n", "IE_BEGIN 10\nDELIM_PEEK 10 4", 0, 0, 0, 3, 0,
       0},
      {"name of labels", std::string("\x03www\x00", 5), "IE_BEGIN 10\nREAD_NAME 10", 0, 39, 5, 4, 40, 0},
      {"name pointer", "\xC0\x0C", "IE_BEGIN 10\nREAD_NAME 10", 0, 15, 2, 4, 16, 0},
      {"name with a label and a pointer",
       "\x01"
       "a\xC0\x0C",
       "IE_BEGIN 10\nREAD_NAME 10", 0, 31, 4, 4, 32, 0},
      {"name reaching the frame's end unterminated",
       "\x03"
       "abc",
       "IE_BEGIN 10\nREAD_NAME 10", 0, 31, 4, 4, 32, 0},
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
    if (c.kind != 0) {
      EXPECT_EQ(v->end_bit, c.endBit);
      EXPECT_EQ(v->value, c.count);
      EXPECT_EQ(v->kind, c.kind);
    }
    EXPECT_EQ(m.Ctxt().bitPos, c.endPos);
    if (c.kind == IE_KIND_BYTES && c.count > 0) {
      EXPECT_EQ(v->data[0], uint8_t(c.frame[c.beginBit / 8]));
    }
  }
}

TEST(CpuScans, EmptyWindowAndTruncatedName) {
  struct Case {
    const char* name;
    const char* body;
    std::string frame;
    int result;
  };
  const std::vector<Case> cases = {
      {"delimiter scan with no bits left", "IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 10\nDELIM_TAKE 10 4", "A",
       8},
      {"look-ahead with no bits left", "IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 10\nDELIM_PEEK 10 4", "A", 8},
      {"name with no bits left", "IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 10\nREAD_NAME 10", "A", 8},
      {"name whose label runs past the frame", "IE_BEGIN 10\nREAD_NAME 10",
       "\x05"
       "ab",
       8},
      {"name pointer cut after its first byte", "IE_BEGIN 10\nREAD_NAME 10", "\xC0", 8},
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
    int offsetIe;  // constants 0, 1 and 2 hold 0, 1 and 8
    uint32_t value;
  };
  const std::vector<Case> cases = {
      {"four bytes", 0, 0x04030201}, {"from byte 1", 1, 0x05040302}, {"past the frame: run ends", 2, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer("IE_BEGIN 10\nPEEK32 10 " + std::to_string(c.offsetIe) + "\nIE_BEGIN 11"));
    Machine m(p);
    EXPECT_EQ(m.Decode({1, 2, 3, 4, 5}), 0);
    EXPECT_EQ(m.Value(10)->value, c.value);
    EXPECT_EQ(m.Ctxt().bitPos, 0u);
    EXPECT_EQ(m.Value(11) != nullptr, c.offsetIe != 2);
  }
  // Near the end fewer than four bytes are there: they fill the word from its low byte up.
  Program p(Layer("IE_BEGIN 11\nREAD_MSB 11 1 24\nIE_BEGIN 10\nPEEK32 10 0"));
  Machine m(p);
  EXPECT_EQ(m.Decode({1, 2, 3, 4, 5}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x0504u);
}

// Runs `body` after reading x and y (32 bits each, big-endian) into IEs 10 and 11 and beginning
// IE 12; the body leaves its result in IE 12.
struct OpCase {
  const char* name;
  std::string body;
  uint32_t x, y;
  uint32_t expect;
};

uint32_t RunOp(const OpCase& c) {
  Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\nIE_BEGIN 12\n" + c.body));
  Machine m(p);
  EXPECT_EQ(m.Decode(Words({c.x, c.y})), 0) << c.name;
  return m.Value(12)->value;
}

// The shapes of each group: the two-IE form pushes (a marker 1 is pushed first, so that a form
// that pushes nothing leaves the marker), the register forms work on R7, the stack forms on
// the pushed x and y.
std::string TwoIe(const char* op) { return std::string("PUSH_IE 1\n") + op + " 10 11\nPOP_IE 12"; }
std::string Stack(const char* op) { return std::string("PUSH_IE 10\nPUSH_IE 11\n") + op + "\nPOP_IE 12"; }
std::string RegIe(const char* op) {
  return std::string("REG_FROM_IE 11 7\n") + op + " 10 7\nIE_FROM_REG 7 12";
}
std::string IeReg(const char* op) { return std::string("REG_FROM_IE 11 7\n") + op + " 10 7\nPOP_IE 12"; }
std::string TopReg(const char* op) {
  return std::string("REG_FROM_IE 11 7\nPUSH_IE 10\n") + op + " 7\nPOP_IE 12";
}

TEST(CpuArithmetic, TwoIeOperations) {
  const uint32_t m5 = uint32_t(-5);
  const std::vector<OpCase> cases = {
      {"add", TwoIe("IE_ADD"), 7, 5, 12},
      {"sub wraps", TwoIe("IE_SUB"), 5, 7, uint32_t(-2)},
      {"mul", TwoIe("IE_MUL"), 6, 7, 42},
      {"signed div", TwoIe("IE_DIV"), m5, 2, uint32_t(-2)},
      {"signed mod", TwoIe("IE_MOD"), m5, 3, uint32_t(-2)},
      {"div by zero pushes nothing", TwoIe("IE_DIV"), 9, 0, 1},
      {"mod by zero pushes nothing", TwoIe("IE_MOD"), 9, 0, 1},
      {"most negative over -1 wraps", TwoIe("IE_DIV"), 0x80000000u, uint32_t(-1), 0x80000000u},
      {"most negative mod -1", TwoIe("IE_MOD"), 0x80000000u, uint32_t(-1), 0},
      {"or", TwoIe("IE_OR"), 0xF0, 0x0F, 0xFF},
      {"and", TwoIe("IE_AND"), 0xF3, 0x3F, 0x33},
      {"xor", TwoIe("IE_XOR"), 0xFF, 0x0F, 0xF0},
      {"eq", TwoIe("IE_EQ"), 4, 4, 1},
      {"ne", TwoIe("IE_NE"), 4, 4, 0},
      {"lt signed", TwoIe("IE_LT"), m5, 1, 1},
      {"gt signed", TwoIe("IE_GT"), m5, 1, 0},
      {"le", TwoIe("IE_LE"), 3, 3, 1},
      {"ge", TwoIe("IE_GE"), 2, 3, 0},
      {"logical and", TwoIe("IE_LAND"), 2, 3, 1},
      {"logical and with zero", TwoIe("IE_LAND"), 2, 0, 0},
      {"logical or", TwoIe("IE_LOR"), 0, 3, 1},
      {"logical or of zeros", TwoIe("IE_LOR"), 0, 0, 0},
      {"neg", "IE_NEG 10\nPOP_IE 12", 5, 0, uint32_t(-5)},
      {"copy and push", "IE_COPY_PUSH 12 10\nPOP", 77, 0, 77},
      {"pair pushed in order", "PUSH_IE_PAIR 10 11\nSUB\nPOP_IE 12", 9, 4, 5},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOp(c), c.expect) << c.name;
}

TEST(CpuArithmetic, RegisterOperations) {
  const std::vector<OpCase> cases = {
      {"add", RegIe("REG_ADD_IE"), 7, 5, 12},
      {"sub: IE minus register", RegIe("REG_SUB_IE"), 7, 5, 2},
      {"mul", RegIe("REG_MUL_IE"), 7, 5, 35},
      {"div", RegIe("REG_DIV_IE"), 35, 5, 7},
      {"div by zero keeps the register", RegIe("REG_DIV_IE"), 35, 0, 0},
      {"mod", RegIe("REG_MOD_IE"), 37, 5, 2},
      {"mod by zero keeps the register", RegIe("REG_MOD_IE"), 35, 0, 0},
      {"or", RegIe("REG_OR_IE"), 1, 2, 3},
      {"and", RegIe("REG_AND_IE"), 3, 6, 2},
      {"xor", RegIe("REG_XOR_IE"), 3, 6, 5},
      {"ie-reg eq", IeReg("IE_REG_EQ"), 4, 4, 1},
      {"ie-reg ne", IeReg("IE_REG_NE"), 4, 4, 0},
      {"ie-reg lt unsigned", IeReg("IE_REG_LT"), uint32_t(-1), 1, 0},
      {"ie-reg gt", IeReg("IE_REG_GT"), 5, 4, 1},
      {"ie-reg le", IeReg("IE_REG_LE"), 5, 4, 0},
      {"ie-reg ge", IeReg("IE_REG_GE"), 4, 4, 1},
      {"top-reg eq", TopReg("TOP_REG_EQ"), 9, 9, 1},
      {"top-reg ne", TopReg("TOP_REG_NE"), 9, 9, 0},
      {"top-reg lt", TopReg("TOP_REG_LT"), 1, 9, 1},
      {"top-reg gt", TopReg("TOP_REG_GT"), 1, 9, 0},
      {"top-reg le", TopReg("TOP_REG_LE"), 9, 9, 1},
      {"top-reg ge", TopReg("TOP_REG_GE"), 8, 9, 0},
      {"top-reg land", TopReg("TOP_REG_LAND"), 8, 0, 0},
      {"top-reg lor", TopReg("TOP_REG_LOR"), 8, 0, 1},
      {"inc and dec", "REG_FROM_IE 10 7\nREG_INC 7\nREG_INC 7\nREG_DEC 7\nIE_FROM_REG 7 12", 41, 0, 42},
      {"pop into a register", "PUSH_IE_PAIR 10 11\nPOP_REG 7\nPOP\nIE_FROM_REG 7 12", 1, 2, 2},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOp(c), c.expect) << c.name;
}

TEST(CpuArithmetic, StackOperations) {
  const std::vector<OpCase> cases = {
      {"add", Stack("ADD"), 2, 3, 5},
      {"sub", Stack("SUB"), 2, 3, uint32_t(-1)},
      {"mul", Stack("MUL"), 2, 3, 6},
      {"div unsigned", Stack("DIV"), uint32_t(-6), 2, 0x7FFFFFFD},
      {"div by zero leaves the dividend", Stack("DIV"), 9, 0, 9},
      {"mod", Stack("MOD"), 9, 4, 1},
      {"mod by zero leaves the dividend", Stack("MOD"), 9, 0, 9},
      {"or", Stack("OR"), 8, 1, 9},
      {"and", Stack("AND"), 9, 3, 1},
      {"xor", Stack("XOR"), 9, 3, 10},
      {"eq", Stack("EQ"), 9, 9, 1},
      {"ne", Stack("NE"), 9, 9, 0},
      {"lt unsigned", Stack("LT"), uint32_t(-1), 1, 0},
      {"gt", Stack("GT"), 2, 1, 1},
      {"le", Stack("LE"), 2, 1, 0},
      {"ge", Stack("GE"), 2, 2, 1},
      {"land", Stack("LAND"), 2, 2, 1},
      {"lor", Stack("LOR"), 0, 0, 0},
      {"neg", "PUSH_IE 10\nNEG\nPOP_IE 12", 1, 0, uint32_t(-1)},
  };
  for (const auto& c : cases) EXPECT_EQ(RunOp(c), c.expect) << c.name;
}

// Jumps: IE 12 becomes 1 when the test jumps to @taken and 2 when it falls through.
TEST(CpuControl, Jumps) {
  struct Case {
    const char* name;
    const char* test;
    uint32_t x, y;
    uint32_t expect;
  };
  const std::vector<Case> cases = {
      {"57 then 17: equal jumps", "REG_FROM_IE 11 7\nPUSH_IE 10\nTOP_REG_EQ 7\nJUMP_TRUE c=@taken", 5, 5, 1},
      {"57 then 17: unequal falls through", "REG_FROM_IE 11 7\nPUSH_IE 10\nTOP_REG_EQ 7\nJUMP_TRUE c=@taken",
       5, 6, 2},
      {"95 equal values", "JUMP_IE_EQ 10 11 @taken", 3, 3, 1},
      {"95 different values", "JUMP_IE_EQ 10 11 @taken", 3, 4, 2},
      {"condition: greater than IE 0", "IE_GT 10 0\nJUMP_TRUE c=@taken", 3, 0, 1},
      {"condition: zero is not", "IE_GT 10 0\nJUMP_TRUE c=@taken", 0, 0, 2},
      {"condition with an else jump: taken", "IE_LT 10 11\nJUMP_TRUE c=@taken\nJUMP c=@else\nelse:", 3, 4, 1},
      {"condition with an else jump: not taken", "IE_LT 10 11\nJUMP_TRUE c=@taken\nJUMP c=@else\nelse:", 4, 3,
       2},
      {"a jump onto the conditional jump of a comparison pops what was pushed before",
       "PUSH_IE 1\nJUMP c=@mid\nIE_EQ 10 11\nmid:\nJUMP_TRUE c=@taken", 3, 4, 1},
      {"IE-register comparison and jump", "REG_FROM_IE 11 7\nIE_REG_LT 10 7\nJUMP_TRUE c=@taken", 3, 4, 1},
      {"IE-register comparison falls through", "REG_FROM_IE 11 7\nIE_REG_LT 10 7\nJUMP_TRUE c=@taken", 4, 4,
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(Layer(
        std::string("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\nIE_BEGIN 12\n") + c.test +
        R"(
IE_ADD 1 1
POP_IE 12
JUMP c=@end
taken:
PUSH_IE 1
POP_IE 12
end:
NOP)"));
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(Words({c.x, c.y})), 0);
    EXPECT_EQ(m.Value(12)->value, c.expect);
  }
}

TEST(CpuControl, BytesComparisons) {
  // IEs 10 and 11 are the lines before "\r\n"; 40 pushes their equality, 96 jumps on it.
  for (const auto& [frame, equal] : std::vector<std::pair<std::string, bool>>{
           {"ab\r\nab\r\n", true}, {"ab\r\nac\r\n", false}, {"ab\r\nabc\r\n", false}}) {
    SCOPED_TRACE(frame);
    Program p(Layer(R"(IE_BEGIN 10
DELIM_TAKE 10 4
IE_BEGIN 11
DELIM_TAKE 11 4
IE_BEGIN 12
IE_BYTES_EQ 10 11
POP_IE 12
IE_BEGIN 13
JUMP_BYTES_EQ 10 11 @same
PUSH_IE 2
POP_IE 13
same:
NOP)"));
    Machine m(p);
    EXPECT_EQ(m.Decode(Bytes(frame)), 0);
    EXPECT_EQ(m.Value(12)->value, equal ? 1u : 0u);
    EXPECT_EQ(m.Value(13)->value, equal ? 0u : 8u);
  }
  // A number has no bytes: two numbers compare as empty byte strings, a number and text differ.
  Program p(Layer("IE_BEGIN 12\nIE_BYTES_EQ 1 2\nPOP_IE 12\nIE_BEGIN 13\nIE_BYTES_EQ 1 4\nPOP_IE 13"));
  Machine m(p);
  EXPECT_EQ(m.Decode({0}), 0);
  EXPECT_EQ(m.Value(12)->value, 1u);
  EXPECT_EQ(m.Value(13)->value, 0u);
}

TEST(CpuControl, BoundedLoopAndBitsLeft) {
  // A loop within a length in bytes read from the frame: register 0 holds the bits left at its
  // start, register 1 the length in bits; each pass reads one byte into IE 10.
  Program p(R"(LAYER_BEGIN
PUSH_IE 2
IE_BEGIN 11
READ_MSB 11 1 8
PUSH_IE 11
MUL
REG_BITS_LEFT 0
POP_REG 1
LOOP_WITHIN 0 1 @loop
JUMP c=@done
loop:
IE_BEGIN 10
READ_MSB 10 1 8
LOOP_WITHIN 0 1 @loop
done:
IE3_BITS_LEFT
IE_BEGIN 12
IE_COPY_PUSH 12 3
POP
LAYER_END_MSB
END
)");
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

// Every constant a program writes a number into gets its laid-out value back when the run ends,
// one written constant or several, and also where the run wrote them in a second instance; a
// program that writes none leaves every constant as laid out. So too where the run ends early,
// at a read past the frame, or at the end of a composite around its values, with the values over
// two words of IEs, five or seven.
TEST(CpuControl, WrittenConstantsAreRestoredAfterTheRun) {
  struct Shape {
    std::string before, after;
    int result;
  };
  const std::vector<Shape> shapes = {
      {"", "", 0},
      {"", "IE_BEGIN 21\nREAD_MSB 21 1 64\n", DEC_RES_DATA_ENDED},
      {"", "IE_BEGIN 44\nREAD_MSB 44 1 64\n", DEC_RES_DATA_ENDED},
      {"COMP_BEGIN 30\n", "COMP_END_MSB 30\n", 0},
      {"COMP_BEGIN 30\n", "IE_BEGIN 44\nREAD_MSB 44 1 4\nCOMP_END_MSB 30\n", 0},
      {"COMP_BEGIN 30\n", "IE_BEGIN 60\nREAD_MSB 60 1 4\nCOMP_END_MSB 30\n", 0},
  };
  const std::string two = "REG_INC 7\nREG_INC 7\n";
  for (const Shape& shape : shapes)
    for (const std::string& body :
         {std::string(), std::string("IE3_BITS_LEFT"), two + "IE_FROM_REG 7 2",
          two + "IE_FROM_REG 7 1\nIE3_BITS_LEFT", two + "IE_FROM_REG 7 2\nIE3_BITS_LEFT\nIE_FROM_REG 7 1"}) {
      SCOPED_TRACE(shape.before + body + "\n" + shape.after);
      Program p(Layer(shape.before + "IE_BEGIN 12\nREAD_MSB 12 1 8\nIE_BEGIN 20\nREAD_MSB 20 1 8\n" + body +
                      "\n" + shape.after));
      Machine m(p);
      ASSERT_TRUE(m.Ok());
      const int result = shape.result;
      for (int frame = 0; frame < 4; ++frame) {
        const bool again = frame % 2 == 1;
        EXPECT_EQ(m.Decode({0x5A, 0x5B, 0x5C, 0x5D, 0x5E, 0x5F}), result);
        EXPECT_EQ(m.Value(12)->value, 0x5Au);
        if (again) {
          EXPECT_EQ(m.RunAgain(), result);
        }
        const _SProtocol_Hdr& header = m.Res()->GetRoot()->headers[0];
        EXPECT_EQ(header.first != header.current, again);
        for (const _SProtocol_Value* inst : {header.first, header.current})
          for (const auto& [ie, value] : std::vector<std::pair<uint32_t, uint32_t>>{
                   {vmtest::kZero, 0}, {vmtest::kOne, 1}, {vmtest::kEight, 8}, {kBitsLeft, 0}}) {
            EXPECT_EQ(inst->slots[ie].first->value, value) << "IE " << ie;
            EXPECT_EQ(inst->slots[ie].first->kind, DIN_VARIANT_NUMBER) << "IE " << ie;
          }
      }
    }
}

TEST(CpuControl, AlignRoundsThePositionUp) {
  Program p(Layer("IE_BEGIN 11\nREAD_MSB 11 1 3\nALIGN 2\nIE_BEGIN 10\nREAD_MSB 10 1 8\nALIGN 0\nALIGN 2"));
  Machine m(p);
  EXPECT_EQ(m.Decode({0xFF, 0x5A}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x5Au);
  EXPECT_EQ(m.Ctxt().bitPos, 16u);
}

// The first unsupported opcode a program meets is reported once, through the notifier; the run
// goes on, and later ones (in this frame or in later frames) are not reported again.
TEST(CpuControl, UnsupportedOpcodeIsReportedOnceAndPassedOver) {
  Program p(Layer("OPCODE_55\nIE_BEGIN 10\nREAD_MSB 10 1 8\nOPCODE_200"));
  Machine m(p);
  testing_support::NoticeCapture notices;
  testing::internal::CaptureStdout();
  EXPECT_EQ(m.Decode({0x42}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x42u);
  EXPECT_EQ(m.Decode({0x43}), 0);
  EXPECT_EQ(m.Value(10)->value, 0x43u);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Not supported yet"});
}

TEST(CpuLayers, InstancesAndLsbForms) {
  Program p("LAYER_BEGIN\nCOMP_BEGIN 20\nIE_BEGIN 10\nREAD_LSB 10 1 8\nCOMP_END_LSB 20\nLAYER_END_LSB\nEND");
  Machine m(p);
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
  Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN_SKIP 11 5\nDELIM_TAKE 11 4"));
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
  Program p(R"(LAYER_BEGIN
IE_BEGIN 10
READ_MSB 10 1 8
JUMP_IE_EQ 10 1 @a
IE_BEGIN 20
IE_FROM_REG 5 20
IE_BEGIN 21
IE_COPY_PUSH 21 30
POP
READ_MSB 11 2 5       ; no begin: the node is written all the same
JUMP c=@end
a:
IE_BEGIN 12
READ_MSB 12 1 8
REG_FROM_IE 12 5
PUSH_IE 12
POP_IE 30
IE_BEGIN 11
READ_MSB 11 1 32
end:
LAYER_END_MSB
END
)");
  auto dump = [](Machine& m) {
    std::string out;
    for (uint32_t ie = 0; ie < 64; ++ie) {
      for (_SIE_Value* v : m.Chain(ie)) {
        out += std::to_string(ie) + ":" + std::to_string(v->begin_bit) + "," + std::to_string(v->end_bit) +
               "," + std::to_string(v->flags) + "," + std::to_string(v->kind) + "," +
               std::to_string(v->value) + ";";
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

// A run starts from its own protocol's bytes, whatever a run of a larger protocol left in the
// machine: an IE in the last word of a protocol of any size is begun once and holds its value, and
// the IEs the program does not begin stay absent.
TEST(CpuIndependence, AnotherProtocolsRunLeavesNoTrace) {
  std::string everyIe;
  for (uint32_t ie = kFirstIe; ie < 200; ++ie)
    everyIe += "IE_BEGIN " + std::to_string(ie) + "\nREAD_MSB " + std::to_string(ie) + " 1 1\n";
  Program bigProgram(Layer(everyIe), 200);
  Machine big(bigProgram);
  ASSERT_TRUE(big.Ok());
  for (const uint32_t ieCount : {9u, 17u, 24u, 33u, 56u, 64u, 65u, 121u, 128u, 129u}) {
    SCOPED_TRACE("IE ids: " + std::to_string(ieCount));
    const uint32_t last = ieCount - 1;
    Program p(Layer("IE_BEGIN " + std::to_string(last) + "\nREAD_MSB " + std::to_string(last) + " 1 8\n"),
              ieCount);
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    ASSERT_EQ(m.Decode({0x5A}), 0);
    ASSERT_EQ(big.Decode(std::vector<uint8_t>(32, 0xFF)), 0);
    // The same frame again, on the machine the larger protocol ran on.
    m.Res()->Reset(&m.Ctxt());
    m.Ctxt().bitPos = 0;
    m.Ctxt().payload = {};
    m.Ctxt().protocolId = 0;
    EXPECT_EQ(big.Cpu()->Run(&m.Ctxt(), m.Prog()), 0);
    const std::vector<_SIE_Value*> chain = m.Chain(last);
    ASSERT_EQ(chain.size(), 1u);
    EXPECT_EQ(chain[0]->value, 0x5Au);
    const _SProtocol_Value* inst = m.Res()->GetRoot()->headers[0].current;
    for (uint32_t ie = 0; ie < ieCount; ++ie)
      EXPECT_EQ(bool(inst->ie_bits[ie / 8] & (1 << (ie % 8))), ie == last) << "IE " << ie;
  }
}

TEST(CpuBounds, WindowIsClampedToTheFrame) {
  Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 32"));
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

// A context without frame bytes gives an empty window, whatever length it claims.
TEST(CpuBounds, NoFrameBytesIsAnEmptyWindow) {
  Program p(Layer("IE_BEGIN 10\nREAD_MSB 10 1 8"));
  Machine m(p);
  ASSERT_TRUE(m.Ok());
  for (const uint32_t claimed : {0u, 64u}) {
    SCOPED_TRACE("claimed bytes: " + std::to_string(claimed));
    m.Res()->Reset(&m.Ctxt());
    m.Ctxt().frameBytes = nullptr;
    m.Ctxt().frameLength = claimed;
    m.Ctxt().startBit = m.Ctxt().bitPos = 0;
    m.Ctxt().bitLength = 8 * claimed;
    EXPECT_EQ(m.RunAgain(), 8);
    // Begun, and nothing read into it.
    const _SIE_Value* v = m.Value(10);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value, 0u);
    EXPECT_EQ(v->begin_bit, 0u);
    EXPECT_EQ(m.Ctxt().bitPos, 0u);
  }
}

TEST(CpuBounds, RunTimeLimits) {
  struct Case {
    const char* name;
    const char* code;
    size_t frameBytes;
    int result;
  };
  const std::vector<Case> cases = {
      {"loop that consumes nothing ends", "LAYER_BEGIN\nloop:\nNOP\nJUMP c=@loop", 4, 8},
      {"work stack overflow ends the run", "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nJUMP c=@loop", 10000, 8},
      {"nesting overflow ends the run", "loop:\nCOMP_BEGIN 10\nREAD_MSB 11 1 1\nJUMP c=@loop", 200, 8},
      {"underflow where paths of different depths meet",
       "IE_BEGIN 10\nREAD_MSB 10 1 8\nPUSH_IE 10\nJUMP_TRUE c=@pop\nPUSH_IE 1\npop:\nPOP\nEND", 1, 8},
      {"layer end without a begin", "LAYER_END_MSB\nEND", 1, 8},
      {"composite end without a begin", "COMP_END_MSB 10\nEND", 1, 8},
      {"arena full", "LAYER_BEGIN\nloop:\nIE_BEGIN 10\nREAD_MSB 10 1 1\nJUMP c=@loop", 4000, 32},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code);
    Machine m(p, 1, 0);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(std::vector<uint8_t>(c.frameBytes, 0x55)), c.result);
  }
}

// A loop that does not move the position runs as many turns as the loop budget allows, counted
// from the run's start position (wherever the run starts) or from where the position last moved.
TEST(CpuBounds, LoopBudgetCountsFromWhereThePositionLastMoved) {
  struct Case {
    const char* name;
    const char* code;
    uint32_t startBit;  // where the run starts
    uint32_t turns;     // the loop's values begun
  };
  const std::vector<Case> cases = {
      {"from the frame's start", "LAYER_BEGIN\nloop:\nIE_BEGIN 10\nJUMP c=@loop", 0, CPU::kLoopBudget},
      {"from a later start", "LAYER_BEGIN\nloop:\nIE_BEGIN 10\nJUMP c=@loop", 16, CPU::kLoopBudget},
      {"after a read", "LAYER_BEGIN\nIE_BEGIN 11\nREAD_MSB 11 1 8\nloop:\nIE_BEGIN 10\nJUMP c=@loop", 16,
       CPU::kLoopBudget + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code);
    Machine m(p, 1, 8 << 20);
    ASSERT_TRUE(m.Ok());
    // The frame's first run, then a run of a further instance from the start bit.
    EXPECT_EQ(m.Decode(std::vector<uint8_t>(4, 0x55)), DEC_RES_DATA_ENDED);
    m.Ctxt().bitPos = c.startBit;
    EXPECT_EQ(m.RunAgain(), DEC_RES_DATA_ENDED);
    uint32_t turns = 0;
    for (const _SIE_Value* v = m.Res()->GetRoot()->headers[0].current->slots[10].first; v != nullptr;
         v = v->next)
      ++turns;
    EXPECT_EQ(turns, c.turns);
  }
}

// Instructions the machine runs as one step keep the checks of the instructions they stand for:
// the push a comparison or a copy would make finds the work stack full (65536 entries) after
// exactly 65536 one-bit reads, and a jump back counts against the loop budget.
TEST(CpuBounds, CombinedStepsKeepTheirChecks) {
  struct Case {
    const char* name;
    const char* code;
    uint32_t endBit;
  };
  const std::vector<Case> cases = {
      {"comparison and jump", "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_EQ 1 1\nJUMP_TRUE c=@loop\nEND", 65536},
      {"comparison and a jump forward",
       "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_EQ 1 1\nJUMP_TRUE c=@on\nNOP\non:\nJUMP c=@loop\nEND", 65536},
      {"IE-register comparison and jump",
       "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_REG_EQ 1 7\nJUMP_TRUE c=@loop\nJUMP c=@loop\nEND", 65536},
      {"copy and pop", "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_COPY_PUSH 11 1\nPOP\nJUMP c=@loop\nEND", 65536},
      {"comparison looping in place", "LAYER_BEGIN\nloop:\nIE_EQ 0 0\nJUMP_TRUE c=@loop\nEND", 0},
      {"comparisons joined and a jump",
       "loop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_EQ 1 1\nIE_NE 1 0\nLAND\nIE_EQ 0 1\nLOR\nJUMP_TRUE "
       "c=@loop\nEND",
       65535},
      {"comparisons joined looping in place",
       "LAYER_BEGIN\nloop:\nIE_EQ 0 0\nIE_EQ 1 1\nLAND\nJUMP_TRUE c=@loop\nEND", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code);
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    EXPECT_EQ(m.Decode(std::vector<uint8_t>(10000, 0x55)), DEC_RES_DATA_ENDED);
    EXPECT_EQ(m.Ctxt().bitPos, c.endBit);
  }
}

TEST(CpuBounds, ArenaFullKeepsTheValuesSoFar) {
  Program p("LAYER_BEGIN\nloop:\nIE_BEGIN 10\nREAD_MSB 10 1 1\nJUMP c=@loop");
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
    const char* code;
    uint32_t ieCount;
  };
  const std::vector<Case> cases = {
      {"IE id at the IE count", "IE_BEGIN 64\nEND", 64},
      {"IE id of operand b", "IE_ADD 10 64\nPOP\nEND", 64},
      {"register 1024", "REG_INC 1024\nEND", 64},
      {"register of operand b", "REG_FROM_IE 10 1024\nEND", 64},
      {"jump target past the program", "JUMP 0 0 2\nEND", 64},
      {"loop target past the program", "LOOP_WITHIN 0 1 9\nEND", 64},
      {"pop of an empty stack", "POP\nEND", 64},
      {"binary operation on one value", "PUSH_IE 1\nADD\nPOP\nPOP\nEND", 64},
      {"jump-true on an empty stack", "JUMP_TRUE 0 0 1\nEND", 64},
      {"underflow after a join of equal depths", "PUSH_IE 1\nJUMP_TRUE c=@x\nx:\nPOP\nEND", 64},
      {"runs past its last instruction", "NOP", 64},
      {"decoded value into a constant", "IE_BEGIN 4\nEND", 64},
      {"read into a constant", "READ_MSB 1 1 8\nEND", 64},
      {"constants beyond the IE count", "END", 5},
      {"empty program", "", 64},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Program p(c.code, c.ieCount);
    EXPECT_EQ(CDinProgram::Check(p.Info()), -1);
    EXPECT_EQ(CDinProgram::Create(p.Info()), nullptr);
  }
  // The same shapes within bounds are accepted.
  Program ok("IE_BEGIN 63\nREG_INC 1023\nPUSH_IE 1\nPOP\nIE3_BITS_LEFT\nJUMP c=@end\nend:\nEND");
  EXPECT_EQ(CDinProgram::Check(ok.Info()), 0);
  // A constant of an unknown type is refused.
  Program badConst("END");
  _DinInputInfo* info = badConst.Info();
  info->constants[1].type = 7;
  EXPECT_EQ(CDinProgram::Check(info), -1);
}

// One instruction of any code between `before` pushes and `after` pops, then END unless
// `end` is false.
std::string AroundOne(int code, uint32_t a, uint32_t b, uint32_t c, int before, int after, bool end = true) {
  std::string text;
  for (int i = 0; i < before; ++i) text += "PUSH_IE 1\n";
  text += "OPCODE_" + std::to_string(code) + " " + std::to_string(a) + " " + std::to_string(b) + " " +
          std::to_string(c) + "\n";
  for (int i = 0; i < after; ++i) text += "POP\n";
  return end ? text + "END\n" : text;
}

// Every code, loaded and run as its row of the opcode list says: the load checks each operand by
// its kind, a jump's target, what the instruction takes from and leaves on the work stack and
// whether it may end a program; a code without a row is passed over with a report.
TEST(CpuCheck, EveryOpcodeIsLoadedAndRunAsItsFactsSay) {
  // Operands of the predefined program: constants 0 to 5, 64 IE ids.
  auto operand = [](_EOpOperand kind, bool bad) -> uint32_t {
    switch (kind) {
      case _EOpOperand::Ie:
      case _EOpOperand::IeNumber:
        return bad ? 64 : 1;
      case _EOpOperand::IeDecoded:
        return bad ? 64 : 10;
      case _EOpOperand::Reg:
        return bad ? CPU::kRegisterCount : 3;
      case _EOpOperand::Count:
        return 1;
      default:
        return 0;
    }
  };
  auto check = [](const std::string& listing) {
    Program p(listing);
    return CDinProgram::Check(p.Info());
  };
  for (int code = 0; code < 256; ++code) {
    SCOPED_TRACE("opcode " + std::to_string(code));
    const _SOpcodeFacts* f = FindOpcodeFacts(uint8_t(code));
    testing_support::NoticeCapture notices;
    if (f == nullptr) {
      EXPECT_EQ(check(AroundOne(code, 0xFFFF, 0xFFFF, 0xFFFFFFFF, 0, 0)), 0) << "operands are not checked";
      EXPECT_EQ(check(AroundOne(code, 0, 0, 0, 0, 0, false)), -1) << "it falls through";
      Program p(AroundOne(code, 0, 0, 0, 0, 0));
      Machine m(p);
      ASSERT_TRUE(m.Ok());
      m.Decode({0x42, 0x43});
      EXPECT_EQ(notices.Texts(), std::vector<std::string>{"Not supported yet"});
      continue;
    }
    const int pops = f->pops;
    const bool fallsThrough = f->flow == _EOpFlow::Next || f->flow == _EOpFlow::Branch;
    const int after = fallsThrough ? f->pushes : 0;  // pops that take what it leaves
    const uint32_t a = operand(f->a, false);
    const uint32_t b = operand(f->b, false);
    // A jump goes to the END after the pops, or to itself in a program without END.
    auto cFor = [&](int before, int popsAfter, bool end) {
      if (f->c != _EOpOperand::Target) return operand(f->c, false);
      return uint32_t(end ? before + 1 + popsAfter : before);
    };
    auto load = [&](uint32_t x, uint32_t y, int before, int popsAfter, bool end = true) {
      return check(AroundOne(code, x, y, cFor(before, popsAfter, end), before, popsAfter, end));
    };
    const std::string valid = AroundOne(code, a, b, cFor(pops, after, true), pops, after);
    EXPECT_EQ(check(valid), 0) << valid;

    for (int which = 0; which < 2; ++which) {
      const _EOpOperand kind = which == 0 ? f->a : f->b;
      if (kind == _EOpOperand::None || kind == _EOpOperand::Count) continue;
      const uint32_t bad = operand(kind, true);
      EXPECT_EQ(load(which == 0 ? bad : a, which == 1 ? bad : b, pops, after), -1) << "operand "
                                                                                   << "ab"[which];
      if (kind == _EOpOperand::IeDecoded) {
        EXPECT_EQ(load(which == 0 ? 4 : a, which == 1 ? 4 : b, pops, after), -1) << "decoded into a constant";
      }
    }
    if (f->c == _EOpOperand::Target) {
      EXPECT_EQ(check(AroundOne(code, a, b, uint32_t(pops + after + 2), pops, after)), -1)
          << "target past the end";
    }
    if (pops > 0) {
      EXPECT_EQ(load(a, b, pops - 1, after), -1) << "too few values";
    }
    if (fallsThrough) {
      EXPECT_EQ(load(a, b, pops, after + 1), -1) << "one pop more than it leaves";
    }
    EXPECT_EQ(load(a, b, pops, 0, false), fallsThrough ? -1 : 0) << "as the last instruction";

    Program p(valid);
    Machine m(p);
    ASSERT_TRUE(m.Ok());
    m.Decode({0x42, 0x43});
    EXPECT_TRUE(notices.Texts().empty()) << "the machine executes it";
  }
}

TEST(CpuRun, RefusesAMismatchedContext) {
  Program p(Layer(""));
  Machine m(p);
  EXPECT_EQ(m.Cpu()->Run(nullptr, m.Prog()), 8);
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), nullptr), 8);
  m.Ctxt().protocolId = 1;  // the result has one protocol
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), m.Prog()), 8);
  Program other(Layer(""), 32);
  CDinProgram* otherProgram = CDinProgram::Create(other.Info());
  m.Ctxt().protocolId = 0;
  EXPECT_EQ(m.Cpu()->Run(&m.Ctxt(), otherProgram), 8);
  otherProgram->Delete();
  EXPECT_EQ(CPU::CreateInstance(0), nullptr);
}

}  // namespace

namespace {

// The whole result of a decode of `frame` (`runs` runs of the program, from where each one ended,
// after a decode of `before` when it is not empty), with the program loaded with or without fusion.
std::string DecodeWithFusion(const std::string& code, const std::vector<uint8_t>& frame, bool fusion,
                             uint32_t runs = 1, const std::vector<uint8_t>& before = {},
                             uint32_t windowBytes = UINT32_MAX, uint32_t ieCount = 64) {
  CDinProgram::SetFusion(fusion);
  Program p(code, ieCount);
  Machine m(p, 1, int(std::max<uint32_t>(65536, ieCount * 64)));  // room for the slots of many IEs
  CDinProgram::SetFusion(true);
  if (!m.Ok()) return "no machine";
  if (!before.empty()) m.Decode(before);
  int bits = m.Decode(frame, 0, windowBytes);
  for (uint32_t run = 1; run < runs; ++run) bits = bits * 256 + m.RunAgain();
  const _SPayloadRecord& mark = m.Ctxt().payload;
  return "bits " + std::to_string(bits) + " at " + std::to_string(m.Ctxt().bitPos) + " payload " +
         std::to_string(mark.set) + " " + std::to_string(mark.beginBit) + " " +
         std::to_string(mark.bitLength) + "\n" + testing_support::DecodeDigest(m.Res(), m.Frame());
}

// A program and a frame that a both-ways case decodes.
struct FusionCase {
  const char* name;
  std::string code;
  std::vector<uint8_t> frame;
  uint32_t runs = 1;
  std::vector<uint8_t> before = {};   // a frame decoded first, by the same machine
  uint32_t windowBytes = UINT32_MAX;  // the window's bytes where fewer than the frame's
  uint32_t ieCount = 64;              // the program's IE ids
};

// Each case decodes to the same whole result with fusion as without, and the machine ran.
void ExpectFusionEqualsPlain(const std::vector<FusionCase>& cases) {
  for (const FusionCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string fused =
        DecodeWithFusion(c.code, c.frame, true, c.runs, c.before, c.windowBytes, c.ieCount);
    EXPECT_EQ(fused, DecodeWithFusion(c.code, c.frame, false, c.runs, c.before, c.windowBytes, c.ieCount));
    EXPECT_NE(fused.find("\n"), std::string::npos);
  }
}

}  // namespace

// Consecutive fixed-size reads run as one block with the window checked once; wherever the block
// cannot run whole, the reads run one by one, as without fusion.
TEST(CpuFusion, FixedBlocksEqualPlainExecution) {
  const std::string block =
      "IE_BEGIN 10\nREAD_MSB 10 1 1\nIE_BEGIN 11\nREAD_LSB 11 1 3\nIE_BEGIN 12\nREAD_MSB 12 1 "
      "32\nIE_BEGIN 13\nREAD_MSB 13 2 1\n";
  const std::string msbBlock =
      "IE_BEGIN 10\nREAD_MSB 10 1 1\nIE_BEGIN 11\nREAD_MSB 11 1 3\nIE_BEGIN 12\nREAD_MSB 12 1 "
      "32\nIE_BEGIN 13\nREAD_MSB 13 2 1\n";
  const std::string longs = "IE_BEGIN 14\nREAD_MSB 14 2 6\nIE_BEGIN 15\nREAD_LSB 15 2 5\n";
  // Most significant bit first reads of the IEs in `ids`, of 1 to 32 bits.
  auto reads = [](std::initializer_list<int> ids) {
    std::string code;
    int n = 3;
    for (int id : ids) {
      const std::string x = std::to_string(id);
      code += "IE_BEGIN " + x + "\nREAD_MSB " + x + " 1 " + std::to_string(n) + "\n";
      n = n * 7 % 32 + 1;
    }
    return code;
  };
  const std::string twenty =
      reads({30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49});
  const std::string twelve = reads({20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31});
  const std::string jumps =
      "JUMP c=@on\nIE_BEGIN 20\nREAD_MSB 20 1 8\non:\nJUMP c=@last\nIE_BEGIN 21\nREAD_MSB 21 1 8\nlast:\n"
      "IE_BEGIN 22\nREAD_MSB 22 1 8\n";
  std::vector<uint8_t> mixed(40000, 0x01);
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = uint8_t(i);
  std::vector<FusionCase> cases = {
      {"whole block", Layer(block), std::vector<uint8_t>(8, 0xA5)},
      {"window ends inside the block", Layer(block), std::vector<uint8_t>(3, 0xA5)},
      {"block repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + block + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0x3C)},
      // Most significant bit first only: the block's own loop, which the arena may stop at any field.
      {"MSB block of four repeated until the arena is full",
       "LAYER_BEGIN\nloop:\n" + msbBlock + "JUMP c=@loop\n", std::vector<uint8_t>(40000, 0x3C)},
      {"MSB block of three repeated until the arena is full",
       "LAYER_BEGIN\nloop:\n" + msbBlock.substr(msbBlock.find("IE_BEGIN 11")) + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0xC3)},
      {"MSB block near the frame's end", Layer(msbBlock), std::vector<uint8_t>(6, 0x5A)},
      {"jump into the middle of the block",
       "LAYER_BEGIN\nJUMP c=@mid\nIE_BEGIN 10\nREAD_MSB 10 1 8\nmid:\nIE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN "
       "12\nREAD_MSB 12 1 8\nLAYER_END_MSB\nEND\n",
       Words({0x01020304})},
      {"block after a cut-short value the payload mark lets through",
       Layer("IE_BEGIN 6\nREAD_MSB 6 1 200\nMARK_PAYLOAD 6\n" + block), std::vector<uint8_t>(20, 0x11)},
      // Reads of more than 32 bits (addresses) are written whole as well.
      {"long reads between numbers", Layer(longs + block + longs), std::vector<uint8_t>(40, 0x5C)},
      {"long read cut short", Layer(longs), std::vector<uint8_t>(9, 0x5C)},
      {"long reads repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + longs + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0x3C)},
      {"single read and a comparison of it, repeated until the arena is full",
       "LAYER_BEGIN\nloop:\nIE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@one\nIE_BEGIN "
       "11\nREAD_MSB 11 "
       "1 1\none:\nJUMP c=@loop\n",
       mixed},
      {"single read and a comparison of it, near the frame's end",
       Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@one\nIE_BEGIN 11\nREAD_MSB 11 1 "
             "1\none:\n"),
       {0x01}},
      // Blocks are made of consecutive IEs, sixteen at most.
      {"reads of IEs out of order", Layer(reads({10, 12, 11, 13, 14, 9, 20, 21})),
       std::vector<uint8_t>(16, 0xB7)},
      {"twenty reads", Layer(twenty), std::vector<uint8_t>(80, 0x6D)},
      {"twenty reads near the frame's end", Layer(twenty), std::vector<uint8_t>(39, 0x6D)},
      {"twenty reads repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + twenty + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0x3C)},
      // Some of a block's IEs have a value already, in the first or the second word of eight.
      {"block after a value of its third IE", Layer(reads({22}) + twelve), std::vector<uint8_t>(60, 0xE1)},
      {"block after a value of its eleventh IE", Layer(reads({30}) + twelve), std::vector<uint8_t>(60, 0xE1)},
      {"block after a value of the IE behind it", Layer(reads({32}) + twelve),
       std::vector<uint8_t>(60, 0xE1)},
      {"block within a composite, twice",
       Layer("COMP_BEGIN 20\n" + block + "COMP_END_MSB 20\nCOMP_BEGIN 20\n" + block + "COMP_END_MSB 20"),
       std::vector<uint8_t>(16, 0x96)},
  };
  // A block goes on where the plain jumps forward after it lead (seven bytes before it, which its
  // reads may load from).
  const std::string sevenBytes = "IE_BEGIN 7\nREAD_MSB 7 1 56\nNOP\n";
  const std::vector<FusionCase> jumped = {
      {"block before jumps forward", Layer(sevenBytes + msbBlock + jumps), std::vector<uint8_t>(14, 0x5A)},
      {"block before jumps forward, at the frame's end", Layer(sevenBytes + msbBlock + jumps),
       std::vector<uint8_t>(13, 0x5A)},
      {"block before jumps forward, repeated until the arena is full",
       "LAYER_BEGIN\n" + sevenBytes + "loop:\n" + msbBlock + "JUMP c=@over\nover:\nJUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0x3C)},
  };
  cases.insert(cases.end(), jumped.begin(), jumped.end());
  // With the seven bytes before it, a block that one of its IEs has a value of already: the first
  // and the last of either word of eight, or an IE behind the block.
  for (const auto& [name, id] : std::vector<std::pair<const char*, int>>{
           {"block after seven bytes and a value of its first IE", 20},
           {"block after seven bytes and a value of its eighth IE", 27},
           {"block after seven bytes and a value of its ninth IE", 28},
           {"block after seven bytes and a value of its twelfth IE", 31},
           {"block after seven bytes and a value of the IE behind it", 32}}) {
    cases.push_back({name, Layer(sevenBytes + reads({id}) + twelve), std::vector<uint8_t>(60, 0xE1)});
    cases.push_back({name, "LAYER_BEGIN\n" + sevenBytes + reads({id}) + "loop:\n" + twelve + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, 0x1E)});
  }
  // The MSB block from every bit of a byte on (a NOP keeps the bits before out of the block): in
  // the middle of a frame, near its end, and repeated until the arena is full.
  const std::vector<uint8_t> ramp = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC,
                                     0xBA, 0x98, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C};
  std::vector<uint8_t> ramps = ramp;
  ramps.insert(ramps.end(), ramp.begin(), ramp.end());
  for (int skip = 0; skip < 8; ++skip) {
    // Seven bytes and more before the block, which its reads may load from.
    const std::string lead = "IE_BEGIN 7\nREAD_MSB 7 1 " + std::to_string(56 + skip) + "\nNOP\n";
    cases.push_back({"MSB block after seven bytes and a few bits", Layer(lead + msbBlock), ramps});
    cases.push_back({"MSB block after seven bytes and a few bits, at the frame's end", Layer(lead + msbBlock),
                     std::vector<uint8_t>(ramps.begin(), ramps.begin() + 13 + (skip + 3) / 8)});
    cases.push_back({"MSB block after seven bytes and a few bits, repeated until the arena is full",
                     "LAYER_BEGIN\n" + lead + "loop:\n" + msbBlock + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, uint8_t(0x3C + skip))});
    if (skip == 0) continue;
    const std::string before = "IE_BEGIN 6\nREAD_MSB 6 1 " + std::to_string(skip) + "\nNOP\n";
    cases.push_back({"MSB block after a few bits", Layer(before + msbBlock), ramp});
    cases.push_back({"MSB block after a few bits, near the frame's end", Layer(before + msbBlock),
                     std::vector<uint8_t>(ramp.begin(), ramp.begin() + 7)});
    cases.push_back({"MSB block after a few bits, repeated until the arena is full",
                     "LAYER_BEGIN\nloop:\n" + before + msbBlock + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, uint8_t(0x3C + skip))});
  }
  // A block of every field count a block takes (2 to 16), from a few bits into a byte: each count
  // enters the block's fields at a point of its own.
  std::vector<uint8_t> varied(64);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = uint8_t(i * 37 + 11);
  for (int fields = 2; fields <= 16; ++fields) {
    std::string all;    // of 1 to 32 bits, as `reads` gives them
    std::string block;  // each of 3 bits, so that the shifts vary
    for (int k = 0, n = 3; k < fields; ++k, n = n * 7 % 32 + 1) {
      const std::string x = std::to_string(20 + k);
      all += "IE_BEGIN " + x + "\nREAD_MSB " + x + " 1 " + std::to_string(n) + "\n";
      block += reads({20 + k});
    }
    for (int skip : {0, 5}) {
      const std::string lead = "IE_BEGIN 7\nREAD_MSB 7 1 " + std::to_string(56 + skip) + "\nNOP\n";
      cases.push_back({"block of each field count", Layer(lead + all), varied});
      cases.push_back({"block of each field count, of 3-bit fields", Layer(lead + block), varied});
      cases.push_back({"block of each field count, twice in a composite",
                       Layer(lead + "COMP_BEGIN 40\n" + all + "COMP_END_MSB 40\nCOMP_BEGIN 40\n" + all +
                             "COMP_END_MSB 40\n"),
                       std::vector<uint8_t>(200, uint8_t(0x5A + fields))});
    }
  }
  ExpectFusionEqualsPlain(cases);
}

// A block whose pairs of fields each lie in the eight bytes of the second's load reads each pair
// with one load: pairs that fill those bytes exactly or miss them by a bit, for every field count
// and every bit of a byte the block starts at, whole, near the frame's end and repeated. Its fields'
// IEs follow each other, or one is left out before field 1 or 2 (so that the pairs' slots are
// not all at fixed distances from the last's).
TEST(CpuFusion, BlockPairsReadWithOneLoadEqualPlainExecution) {
  // Reads of IEs 20 on of the given sizes, in turn, with the IE before field `gap` left out.
  auto reads = [](int fields, std::initializer_list<int> sizes, int gap = 16) {
    std::string code;
    for (int k = 0; k < fields; ++k) {
      const std::string x = std::to_string(20 + k + (k >= gap ? 1 : 0));
      const int n = *(sizes.begin() + k % sizes.size());
      code += "IE_BEGIN " + x + "\nREAD_MSB " + x + " 1 " + std::to_string(n) + "\n";
    }
    return code;
  };
  std::vector<uint8_t> varied(80);
  for (size_t i = 0; i < varied.size(); ++i) varied[i] = uint8_t(i * 53 + 7);
  std::vector<FusionCase> cases;
  std::deque<std::string> names;  // the cases' names, which stay where they are as more are added
  for (int fields = 2; fields <= 16; ++fields) {
    const std::vector<std::pair<std::string, std::string>> shapes = {
        // 64 bits a pair: one load from a byte's first bit on, a load each from any other.
        {"of 32-bit fields", reads(fields, {32})},
        {"of 16-bit fields", reads(fields, {16})},
        // 57 bits a pair: one load from every bit; a pair of the odd count's shifted halves.
        {"of 25- and 32-bit fields", reads(fields, {25, 32})},
        {"of 32- and 25-bit fields", reads(fields, {32, 25})},
        // One pair of 58 bits among pairs that fit: from the bits that push it out of its load.
        {"of 1-bit fields with one pair of 58 bits", reads(fields, {1, 1, 1, 1, 26, 32, 1, 1})},
        // An odd count's first field in the load of the pair after it: from some bits only (60
        // bits), from every bit (3 bits), and with an IE left out between the two.
        {"of 20-bit fields", reads(fields, {20})},
        {"of 1-bit fields", reads(fields, {1})},
        {"of 3-bit fields, an IE left out before the second", reads(fields, {3}, 1)},
        {"of 32-bit fields, an IE left out before the second", reads(fields, {32}, 1)},
        {"of 16-bit fields, an IE left out before the third", reads(fields, {16}, 2)},
    };
    for (const auto& [shape, block] : shapes) {
      for (int skip : {0, 1, 6, 7}) {
        const std::string lead = "IE_BEGIN 7\nREAD_MSB 7 1 " + std::to_string(56 + skip) + "\nNOP\n";
        const std::string name = "block " + shape + " after " + std::to_string(skip) + " bits, " +
                                 std::to_string(fields) + " fields";
        cases.push_back({names.emplace_back(name).c_str(), Layer(lead + block), varied});
        cases.push_back({names.emplace_back(name + ", near the frame's end").c_str(), Layer(lead + block),
                         std::vector<uint8_t>(varied.begin(), varied.begin() + 8 + fields)});
        cases.push_back({names.emplace_back(name + ", repeated until the arena is full").c_str(),
                         "LAYER_BEGIN\n" + lead + "loop:\n" + block + "JUMP c=@loop\n",
                         std::vector<uint8_t>(40000, uint8_t(0x3C + skip + fields))});
      }
    }
  }
  ExpectFusionEqualsPlain(cases);
}

// A block runs on over a comparison of one of its fields that skips what follows when it is
// false (an if whose body the block passes over): where the comparison leads elsewhere, where the
// block cannot run whole, and where an IE of the block has a value already, the steps run one by
// one, as without fusion.
TEST(CpuFusion, GuardedBlocksEqualPlainExecution) {
  // IE 6 is the constant 4 and IE 7 the least 32-bit signed number (before the program); the guard
  // compares field `subject` with one of them.
  const std::string kFour = ".const 4\n.const 2147483648\n";
  // The fields before the guard (IEs 10 on, of 4 bits), the IE the body reads, and the sizes of
  // the fields after it (the next IEs, past the body's where it lies among them).
  struct Shape {
    const char* name;
    int head;
    int body;
    std::vector<int> rest;
    std::vector<const char*> subjects;
  };
  const std::vector<Shape> shapes = {
      {"the body's IE among the block's", 2, 12, {4, 16, 32}, {"10", "11"}},
      {"the body's IE after the block's", 2, 16, {4, 16, 32}, {"10", "11"}},
      // The guard on the first field, the others of consecutive IEs after the body's.
      {"guard on the first field", 1, 11, {4, 16, 32, 8}, {"10"}},
  };
  auto read = [](int ie, int bits) {
    return "IE_BEGIN " + std::to_string(ie) + "\nREAD_MSB " + std::to_string(ie) + " 1 " +
           std::to_string(bits) + "\n";
  };
  auto guardedShape = [&](const Shape& shape, const std::string& compare, const std::string& constant,
                          const std::string& before, const std::string& subject) {
    std::string code = before;
    for (int k = 0; k < shape.head; ++k) code += read(10 + k, 4);
    code += compare + " " + subject + " " + constant + "\nJUMP_TRUE c=@body\nJUMP c=@rest\nbody:\n" +
            read(shape.body, 12) + "JUMP c=@rest\nrest:\n";
    int ie = 10 + shape.head;
    for (int bits : shape.rest) {
      if (ie == shape.body) ++ie;
      code += read(ie++, bits);
    }
    return code;
  };
  const std::vector<std::vector<uint8_t>> frames = {
      std::vector<uint8_t>(24, 0x44),
      std::vector<uint8_t>(24, 0x45),
      std::vector<uint8_t>(24, 0x54),
      {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
       0x44, 0x44, 0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A}};
  std::vector<FusionCase> cases;
  std::vector<std::string> names;  // the cases point at their names
  // Comparisons with 4, and with the least number: always true, and never.
  const std::vector<std::pair<std::string, std::string>> tests = {
      {"IE_NE", "6"}, {"IE_EQ", "6"}, {"IE_GT", "6"}, {"IE_LE", "6"}, {"IE_GE", "7"}, {"IE_LT", "7"}};
  for (const Shape& shape : shapes) {
    auto push = [&](const std::string& name, std::string code, std::vector<uint8_t> frame) {
      names.push_back(std::string(shape.name) + ": " + name);
      cases.push_back({nullptr, kFour + code, std::move(frame)});
    };
    for (const auto& [compare, constant] : tests) {
      auto guarded = [&](const std::string& before, const std::string& subject) {
        return guardedShape(shape, compare, constant, before, subject);
      };
      for (const char* subject : shape.subjects) {
        // From every bit of a byte on, with the seven bytes before that the block's reads may load.
        for (int skip = 0; skip < 8; ++skip) {
          const std::string lead = "IE_BEGIN 8\nREAD_MSB 8 1 " + std::to_string(56 + skip) + "\nNOP\n";
          const std::string code = Layer(guarded(lead, subject));
          for (size_t f = 0; f < frames.size(); ++f)
            push("whole, frame " + std::to_string(f), code, frames[f]);
          // The window ends inside the block, before or after the guard's field.
          for (size_t size : {8, 9, 13, 14, 15})
            push("near the frame's end", code,
                 std::vector<uint8_t>(frames[0].begin(), frames[0].begin() + size));
          // Repeated: from the second time on the IEs have values, until the arena is full.
          push("repeated until the arena is full",
               guarded("LAYER_BEGIN\n" + lead + "loop:\n", subject) + "JUMP c=@loop\n",
               std::vector<uint8_t>(40000, uint8_t(0x44 + skip)));
        }
        // At the frame's start: no seven bytes before the block.
        push("at the frame's start", Layer(guarded("", subject)), frames[0]);
        const std::string lead = "IE_BEGIN 8\nREAD_MSB 8 1 64\nNOP\n";
        // An IE of the block after the guard has a value already, or a node of this frame.
        push("a field's IE has a value", Layer(guarded(lead + "IE_BEGIN 14\nREAD_MSB 14 1 3\n", subject)),
             frames[0]);
        push("a field's IE has a number of this frame",
             Layer(guarded(lead + "IE_COPY_PUSH 14 2\nPOP\n", subject)), frames[0]);
        // A result bit is set already (a cut-short value the payload mark lets through).
        push("after a cut-short value",
             Layer(guarded("IE_BEGIN 8\nREAD_MSB 8 1 200\nMARK_PAYLOAD 8\n", subject)), frames[1]);
        // A jump that lands after the guard.
        push("jump past the guard", Layer("JUMP c=@rest\n" + guarded(lead, subject)), frames[0]);
      }
    }
  }
  for (size_t c = 0; c < cases.size(); ++c) cases[c].name = names[c].c_str();
  ExpectFusionEqualsPlain(cases);
}

// Blocks next to a composite's begin and end, and inside it: where an IE of a block or the
// composite has a value already, where a block cannot run whole and where the nesting is full, as
// without fusion.
TEST(CpuFusion, BlocksOverACompositeEqualPlainExecution) {
  const std::string inside =
      "IE_BEGIN 10\nREAD_MSB 10 1 16\nCOMP_BEGIN 12\nIE_BEGIN 13\nREAD_MSB 13 1 1\nIE_BEGIN 14\nREAD_MSB 14 "
      "1 "
      "4\nIE_BEGIN 15\nREAD_MSB 15 1 3\nmid:\nCOMP_END_MSB 12\n";
  const std::string after = "IE_BEGIN 16\nREAD_MSB 16 1 16\nIE_BEGIN 17\nREAD_MSB 17 1 16\n";
  const std::vector<std::string> shapes = {inside + after, inside,
                                           "COMP_BEGIN 9\n" + inside + after + "COMP_END_MSB 9\n"};
  const std::vector<uint8_t> ramp = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0xFE, 0xDC, 0xBA, 0x98,
                                     0x76, 0x54, 0x32, 0x10, 0x0F, 0x1E, 0x2D, 0x3C, 0x4B, 0x5A, 0x69, 0x78};
  std::vector<FusionCase> cases;
  std::vector<std::string> names;  // the cases point at their names
  auto push = [&](std::string name, std::string code, std::vector<uint8_t> frame) {
    names.push_back(std::move(name));
    cases.push_back({nullptr, std::move(code), std::move(frame)});
  };
  for (const std::string& shape : shapes) {
    for (int skip = 0; skip < 8; ++skip) {
      const std::string lead = "IE_BEGIN 7\nREAD_MSB 7 1 " + std::to_string(56 + skip) + "\nNOP\n";
      push("whole", Layer(lead + shape), ramp);
      for (size_t size : {8, 10, 11, 13, 15})
        push("near the frame's end", Layer(lead + shape),
             std::vector<uint8_t>(ramp.begin(), ramp.begin() + size));
      push("repeated until the arena is full", "LAYER_BEGIN\n" + lead + "loop:\n" + shape + "JUMP c=@loop\n",
           std::vector<uint8_t>(40000, uint8_t(0x3C + skip)));
    }
    const std::string lead = "IE_BEGIN 7\nREAD_MSB 7 1 64\nNOP\n";
    push("at the frame's start", Layer(shape), ramp);
    push("the composite has a value", Layer(lead + "COMP_BEGIN 12\nCOMP_END_MSB 12\n" + shape), ramp);
    push("a field inside has a value", Layer(lead + "IE_BEGIN 14\nREAD_MSB 14 1 2\n" + shape), ramp);
    push("after a cut-short value", Layer("IE_BEGIN 7\nREAD_MSB 7 1 200\nMARK_PAYLOAD 7\n" + shape), ramp);
    push("jump to the composite's end", Layer(lead + "JUMP c=@mid\n" + shape), ramp);
    // 1023 composites deep in the layer (IE 6 holds their count): the composite's begin has no room.
    push("nesting full",
         ".const 1023\n" +
             Layer(lead + "deep:\nCOMP_BEGIN 9\nREG_INC 0\nIE_REG_GT 6 0\nJUMP_TRUE c=@deep\n" + shape),
         ramp);
    push("nesting one short of full",
         ".const 1022\n" +
             Layer(lead + "deep:\nCOMP_BEGIN 9\nREG_INC 0\nIE_REG_GT 6 0\nJUMP_TRUE c=@deep\n" + shape),
         ramp);
  }
  for (size_t c = 0; c < cases.size(); ++c) cases[c].name = names[c].c_str();
  ExpectFusionEqualsPlain(cases);
}

// A comparison with a constant and the jumps after it run as one step that holds the constant's
// value, or, with both jumps forward and the work stack empty, the range the value must lie in; a
// constant the program writes (the bits-left value) is read from its node as before.
TEST(CpuFusion, ConstantComparisonsEqualPlainExecution) {
  const char* const compares[] = {"IE_EQ", "IE_NE", "IE_LT", "IE_GT", "IE_LE", "IE_GE", "IE_LAND", "IE_LOR"};
  // 0, 1, 8, a text's length, and the signed order's edges: 0x80000000, -1 and 0x7FFFFFFF.
  const char* const constants[] = {"0", "1", "2", "4", "6", "7", "8"};
  const std::string edges = ".const 2147483648\n.const 4294967295\n.const 2147483647\n";
  const std::vector<std::vector<uint8_t>> frames = {
      Words({0}), Words({1}), Words({8}), Words({0x7FFFFFFF}), Words({0x80000000}), Words({0xFFFFFFFF})};
  struct Form {
    const char* name;
    const char* before;  // before the comparison
    const char* subject;
    const char* target;  // where the true case jumps
  };
  const Form forms[] = {
      {"the value read", "", "10", "taken"},
      {"a value not read", "", "13", "taken"},
      {"with a value on the work stack", "PUSH_IE 10\n", "10", "taken"},
      {"through plain jumps forward", "", "10", "hop"},
      // A constant never written has one outcome; the bits left are written by the program.
      {"a constant", "", "2", "taken"},
      {"a constant at the signed order's edge", "", "6", "hop"},
      {"the bits left", "IE3_BITS_LEFT\n", "3", "taken"},
      // A value begun before, whose node is this run's.
      {"a value read before", "NOP\nNOP\n", "10", "taken"},
      {"a value begun, not read", "IE_BEGIN 13\nNOP\nNOP\n", "13", "hop"},
  };
  for (const Form& form : forms) {
    for (const char* compare : compares) {
      for (const char* constant : constants) {
        for (bool orElse : {false, true}) {
          const std::string code =
              edges + Layer(std::string("IE_BEGIN 10\nREAD_MSB 10 1 32\n") + form.before + compare + " " +
                            form.subject + " " + constant + "\nJUMP_TRUE c=@" + form.target + "\n" +
                            (orElse ? "JUMP c=@other\nother:\n" : "") +
                            "IE3_BITS_LEFT\nIE_GT 10 3\nJUMP_TRUE c=@taken\nIE_BEGIN 11\n"
                            "READ_MSB 11 1 1\nJUMP c=@taken\nhop:\nJUMP c=@hop2\nhop2:\nJUMP c=@taken\n"
                            "taken:\nIE_BEGIN 12\nREAD_MSB 12 1 1\n");
          for (const auto& frame : frames) {
            SCOPED_TRACE(code);
            EXPECT_EQ(DecodeWithFusion(code, frame, true), DecodeWithFusion(code, frame, false));
          }
        }
      }
    }
  }
  // A value begun before the test in every turn, until the arena is full; and one begun in an
  // instance before, which the next instance's test finds absent.
  std::vector<uint8_t> mixed(40000, 0x01);
  for (size_t i = 0; i < mixed.size(); i += 3) mixed[i] = uint8_t(i);
  const std::string test = "NOP\nNOP\nIE_EQ 10 1\nJUMP_TRUE c=@one\nIE_BEGIN 11\nREAD_MSB 11 1 1\none:\n";
  ExpectFusionEqualsPlain({
      {"value begun in every turn until the arena is full",
       "LAYER_BEGIN\nloop:\nIE_BEGIN 10\nREAD_MSB 10 1 8\n" + test + "JUMP c=@loop\n", mixed},
      {"value begun in the instance before",
       "LAYER_BEGIN\nIE_BEGIN 10\nREAD_MSB 10 1 8\nLAYER_END_MSB\nLAYER_BEGIN\n" + test +
           "LAYER_END_MSB\nEND\n",
       {1, 1, 1}},
  });
  // A frame that passes over the begin finds the value of the frame before absent, though its node
  // is still the IE's current one.
  const std::string skip =
      ".const 16\nIE3_BITS_LEFT\nIE_GT 3 6\nJUMP_TRUE c=@read\nJUMP c=@test\nread:\nIE_BEGIN 10\nREAD_MSB 10 "
      "1 "
      "8\ntest:\n" +
      test + "END\n";
  std::string twice[2];
  for (bool fusion : {true, false}) {
    CDinProgram::SetFusion(fusion);
    Program p(skip);
    Machine m(p);
    CDinProgram::SetFusion(true);
    ASSERT_TRUE(m.Ok());
    m.Decode({1, 0x80, 0x80});
    m.Decode({1});
    twice[fusion] = testing_support::DecodeDigest(m.Res(), m.Frame());
  }
  EXPECT_EQ(twice[true], twice[false]);
}

// Comparisons with constants joined by logical ands and ors, and the jump after them, run as one
// step in which each comparison is a range test.
TEST(CpuFusion, ConstantConditionsEqualPlainExecution) {
  const char* const compares[] = {"IE_EQ", "IE_NE", "IE_LT", "IE_GT", "IE_LE", "IE_GE", "IE_LAND", "IE_LOR"};
  // 0, 1, 8, and the signed order's edges: 0x80000000, -1 and 0x7FFFFFFF.
  const char* const constants[] = {"0", "1", "2", "6", "7", "8"};
  const std::string edges = ".const 2147483648\n.const 4294967295\n.const 2147483647\n";
  const std::vector<std::vector<uint8_t>> frames = {Words({0, 1}), Words({8, 0x7FFFFFFF}),
                                                    Words({0x80000000, 0xFFFFFFFF}), Words({1, 0})};
  for (const char* first : compares) {
    for (const char* second : compares) {
      for (const char* join : {"LAND", "LOR"}) {
        for (const char* constant : constants) {
          const std::string code =
              edges +
              Layer(std::string("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\n") + first +
                    " 10 " + constant + "\n" + second + " 11 1\n" + join + "\n" + first + " 11 " + constant +
                    "\nLOR\nJUMP_TRUE c=@taken\nIE_BEGIN 12\nREAD_MSB 12 1 1\ntaken:\n"
                    "IE_BEGIN 13\nREAD_MSB 13 1 1\n");
          const std::string condition =
              std::string(first) + " 10 " + constant + "\n" + second + " 11 1\n" + join + "\n";
          // Both ways through plain jumps forward, and a true case that leads back.
          const std::string hops =
              edges +
              Layer("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\n" + condition +
                    "JUMP_TRUE c=@hop\nJUMP c=@other\nIE_BEGIN 12\nREAD_MSB 12 1 1\nother:\nJUMP "
                    "c=@last\nhop:\nJUMP c=@hop2\nhop2:\nJUMP c=@taken\ntaken:\nIE_BEGIN 13\nREAD_MSB "
                    "13 1 1\nlast:\nIE_BEGIN 14\nREAD_MSB 14 1 2\n");
          const std::string back =
              edges + Layer(
                          "back:\nIE_BEGIN 10\nREAD_MSB 10 1 4\nIE_BEGIN 11\nREAD_MSB 11 "
                          "1 4\n" +
                          condition +
                          "JUMP_TRUE c=@back\nJUMP c=@last\n"
                          "last:\nIE_BEGIN 14\nREAD_MSB 14 1 2\n");
          for (const auto& frame : frames) {
            SCOPED_TRACE(code);
            EXPECT_EQ(DecodeWithFusion(code, frame, true), DecodeWithFusion(code, frame, false));
            EXPECT_EQ(DecodeWithFusion(hops, frame, true), DecodeWithFusion(hops, frame, false));
            EXPECT_EQ(DecodeWithFusion(back, frame, true), DecodeWithFusion(back, frame, false));
          }
        }
      }
    }
  }
}

// A sum, difference, product or quotient with a constant holds the constant's value, and runs in
// one step with the bits-left value before it; the push it makes is checked as before.
TEST(CpuFusion, ArithmeticWithConstantsEqualPlainExecution) {
  const char* const operations[] = {"IE_ADD", "IE_SUB", "IE_MUL", "IE_DIV"};
  // 0, 1, 8, a text's length, 0x80000000, -1 and 0x7FFFFFFF.
  const char* const constants[] = {"0", "1", "2", "4", "6", "7", "8"};
  const std::string edges = ".const 2147483648\n.const 4294967295\n.const 2147483647\n";
  const std::vector<std::vector<uint8_t>> frames = {Words({0}), Words({1}), Words({0x7FFFFFFF}),
                                                    Words({0x80000000}), Words({0xFFFFFFFF})};
  for (const char* operation : operations) {
    for (const char* constant : constants) {
      const std::string apply = std::string(operation) + " 10 " + constant + "\n";
      const std::string code =
          edges + Layer(
                      "IE_BEGIN 11\nIE_BEGIN 12\nIE_BEGIN 13\nIE_BEGIN 14\nIE_BEGIN 15\nIE_BEGIN "
                      "10\nREAD_MSB 10 1 32\n" +
                      apply + "POP_IE 11\n" + apply + "PUSH_IE 10\n" + apply +
                      "POP_IE 12\nPOP_IE 13\nPOP_IE 14\n" + "PUSH_IE 10\n" + apply + "SUB\nPOP_IE 15\n");
      // A difference whose first operand only one of two paths pushed.
      const std::string either =
          edges + Layer(
                      "IE_BEGIN 15\nIE_BEGIN 10\nREAD_MSB 10 1 32\nIE_GT 10 0\nJUMP_TRUE "
                      "c=@one\nPUSH_IE 10\none:\n" +
                      apply + "SUB\nIE_BEGIN 16\nREAD_MSB 16 1 1\nPOP_IE 15\n");
      for (const auto& frame : frames) {
        SCOPED_TRACE(code);
        EXPECT_EQ(DecodeWithFusion(code, frame, true), DecodeWithFusion(code, frame, false));
        EXPECT_EQ(DecodeWithFusion(either, frame, true), DecodeWithFusion(either, frame, false));
      }
      // The same on the bits left, which the step before writes into IE 3.
      const std::string onBitsLeft = "IE3_BITS_LEFT\n" + std::string(operation) + " 3 " + constant + "\n";
      const std::string bitsLeft =
          edges + Layer("IE_BEGIN 11\nIE_BEGIN 12\nIE_BEGIN 10\nREAD_MSB 10 1 8\n" + onBitsLeft +
                        "POP_IE 11\nPUSH_IE 10\n" + onBitsLeft + "POP_IE 12\nPOP\n");
      for (size_t bytes : {1, 2, 5, 600}) {
        SCOPED_TRACE(bitsLeft);
        EXPECT_EQ(DecodeWithFusion(bitsLeft, std::vector<uint8_t>(bytes, 0x81), true),
                  DecodeWithFusion(bitsLeft, std::vector<uint8_t>(bytes, 0x81), false));
      }
      // A length that an IE pushed less arithmetic gives, read with a payload mark.
      const std::string length =
          edges +
          Layer("IE_BEGIN 10\nREAD_MSB 10 1 16\nIE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 12\nPUSH_IE 10\n" +
                std::string(operation) + " 11 " + constant + "\nSUB\nREAD_MSB_POP 12 8\nMARK_PAYLOAD 12\n");
      const std::vector<std::vector<uint8_t>> lengthFrames = {
          {0, 20, 4},
          {0, 20, 4, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
          std::vector<uint8_t>(20, 0),
          std::vector<uint8_t>(600, 1),
          {0xFF, 0xFF, 0x80}};
      for (const auto& frame : lengthFrames) {
        SCOPED_TRACE(length);
        EXPECT_EQ(DecodeWithFusion(length, frame, true), DecodeWithFusion(length, frame, false));
      }
      // Arithmetic less an IE into a register, the bits left into another, and the loop over the
      // bits the difference counts; also into one register, and with a jump onto the IE pushed.
      const std::string loop =
          "loop:\nLOOP_WITHIN 0 1 c=@body\nJUMP c=@out\nbody:\nIE_BEGIN 20\nREAD_MSB 20 1 8\nJUMP "
          "c=@loop\nout:\n";
      const std::string head = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 16\nREAD_MSB 16 1 8\n";
      const std::string toRegisters = apply + "PUSH_IE 16\nSUB\nREG_BITS_LEFT 0\nPOP_REG 1\n";
      const std::vector<std::string> differences = {
          edges + Layer(head + toRegisters + loop),
          edges + Layer(head + apply + "PUSH_IE 16\nSUB\nREG_BITS_LEFT 1\nPOP_REG 1\n" + loop),
          edges + Layer(head + "IE_GT 10 2\nJUMP_TRUE c=@other\n" + apply + "mid:\n" +
                        toRegisters.substr(toRegisters.find("PUSH_IE")) + loop +
                        "JUMP c=@end\nother:\nPUSH_IE 10\nJUMP c=@mid\nend:\n"),
      };
      for (const std::string& difference : differences) {
        for (const auto& frame :
             {std::vector<uint8_t>{2, 1, 1, 2, 3, 4, 5, 6, 7, 8}, std::vector<uint8_t>{0x40, 0x02, 1, 2, 3},
              std::vector<uint8_t>(40000, 0xF0)}) {
          SCOPED_TRACE(difference);
          const std::string fused = DecodeWithFusion(difference, frame, true);
          EXPECT_EQ(fused, DecodeWithFusion(difference, frame, false));
          EXPECT_NE(fused.find("\n"), std::string::npos);
        }
      }
      // The difference read with a payload mark, on an empty work stack: one step.
      const std::string read =
          "IE_BEGIN 12\nPUSH_IE 10\n" + apply + "SUB\nREAD_MSB_POP 12 8\nMARK_PAYLOAD 12\n";
      for (const std::string& step : {apply, onBitsLeft, "PUSH_IE 10\n" + apply, read}) {
        const std::string full = edges + "LAYER_BEGIN\nloop:\nREAD_MSB 10 1 1\n" + step + "JUMP c=@loop\n";
        SCOPED_TRACE(full);
        EXPECT_EQ(DecodeWithFusion(full, std::vector<uint8_t>(10000, 0xA5), true),
                  DecodeWithFusion(full, std::vector<uint8_t>(10000, 0xA5), false));
      }
    }
  }
}

// Arithmetic on the bits left runs with the bits-left value as one step only where IE 3 is a
// constant (a program of three constants has it as a variable), and a value it gives popped into an
// IE writes a constant's number only: a text constant keeps its text, in this frame and the next.
TEST(CpuFusion, BitsLeftAndPopsIntoConstantsEqualPlainExecution) {
  auto decode = [](const std::string& listing, bool prelude, const std::vector<uint8_t>& frame, bool fusion) {
    CDinProgram::SetFusion(fusion);
    Program p(listing, 64, prelude);
    Machine m(p);
    CDinProgram::SetFusion(true);
    if (!m.Ok()) return std::string("no machine");
    std::string out;
    for (int decode = 0; decode < 2; ++decode) {
      const int bits = m.Decode(frame);
      out += "bits " + std::to_string(bits) + "\n" + testing_support::DecodeDigest(m.Res(), m.Frame());
    }
    return out;
  };
  const std::string three = ".const 0\n.const 1\n.const 8\n";
  const std::string head = "IE_BEGIN 10\nREAD_MSB 10 1 8\n";
  const std::string reuse = "IE_BEGIN 13\nREAD_MSB 13 3 1\n";  // as many bits as IE 3 says
  struct Case {
    const char* name;
    std::string listing;
    bool prelude;
  };
  const std::vector<Case> cases = {
      {"bits left popped, IE 3 a constant", Layer(head + "IE3_BITS_LEFT\nIE_DIV 3 2\nPOP_IE 11\n"), true},
      {"bits left popped, IE 3 a variable",
       three + Layer(head + "IE3_BITS_LEFT\nIE_DIV 3 2\nPOP_IE 11\n" + reuse), false},
      {"a size from the bits left, IE 3 a variable",
       three + Layer(head + "IE_BEGIN 12\nIE3_BITS_LEFT\nIE_DIV 3 2\nREAD_MSB_POP 12 8\nMARK_PAYLOAD 12\n" +
                     reuse),
       false},
      {"popped into a text constant, then its delimiter",
       Layer(head + "IE_ADD 10 1\nPOP_IE 4\nIE_BEGIN 11\nDELIM_TAKE 11 4\n"), true},
      {"popped into a number constant, then its size",
       Layer(head + "IE_ADD 10 1\nPOP_IE 2\nIE_BEGIN 11\nREAD_MSB 11 1 2\n"), true},
  };
  const std::vector<std::vector<uint8_t>> frames = {
      {}, {1}, {1, 'a', 'b', '\r', '\n', 'c'}, std::vector<uint8_t>(600, 0x0D)};
  for (const Case& c : cases) {
    for (const auto& frame : frames) {
      SCOPED_TRACE(std::string(c.name) + ", " + std::to_string(frame.size()) + " bytes");
      const std::string fused = decode(c.listing, c.prelude, frame, true);
      EXPECT_EQ(fused, decode(c.listing, c.prelude, frame, false));
      EXPECT_NE(fused.find("\n"), std::string::npos);
    }
  }
}

// A length less a constant into a register, with the bits left into another, for the loop over the
// bits it counts (a header's length in words less its fixed part): of a value certainly begun in
// the instance less a constant the program never writes, the step holds the constant. IE 6 holds
// 32 and IE 7 160; the words counted are read as bytes.
TEST(CpuFusion, LengthsLessAConstantEqualPlainExecution) {
  const std::string consts = ".const 32\n.const 160\n";
  const std::string head = "IE_BEGIN 10\nREAD_MSB 10 1 8\n";
  const std::string loop =
      "loop:\nLOOP_WITHIN 0 1 c=@body\nJUMP c=@out\nbody:\nIE_BEGIN 20\nREAD_MSB 20 1 8\nJUMP "
      "c=@loop\nout:\nIE_BEGIN 21\nREAD_MSB 21 1 8\n";
  std::vector<FusionCase> cases;
  for (const char* operation : {"IE_MUL 10 6\n", "IE_ADD 10 6\n", "IE_SUB 10 6\n", "IE_DIV 10 6\n"}) {
    const std::string length = operation + std::string("PUSH_IE 7\nSUB\nREG_BITS_LEFT 0\nPOP_REG 1\n");
    const std::string body = consts + Layer(head + length + loop);
    std::vector<uint8_t> words = {7, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
    cases.push_back({"begun, less a constant", body, words});
    cases.push_back({"the frame ending inside the length", body, {7, 1, 2, 3}});
    cases.push_back({"a difference below zero", body, {1, 1, 2}});
    cases.push_back(
        {"a second instance", body, {6, 1, 2, 3, 4, 5, 6, 7, 8, 9, 6, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 2});
    cases.push_back({"a second value of the length", consts + Layer(head + head + length + loop), words});
    // The frame before gives the length a value, which this frame's path does not begin.
    cases.push_back({"the length begun on one path only",
                     consts + Layer("IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_EQ 11 1\nJUMP_TRUE c=@len\n" + head +
                                    "len:\n" + length + loop),
                     {1, 1, 2, 3, 4, 5, 6, 7},
                     1,
                     {2, 6, 1, 2, 3, 4, 5, 6, 7}});
    cases.push_back({"the length begun in the instance before only",
                     consts + "LAYER_BEGIN\n" + head + "LAYER_END_MSB\nLAYER_BEGIN\n" + length + loop +
                         "LAYER_END_MSB\nEND\n",
                     words});
    cases.push_back(
        {"a constant the program writes", consts + Layer(head + "IE_FROM_REG 2 7\n" + length + loop), words});
  }
  ExpectFusionEqualsPlain(cases);
}

// A copy whose pushed value is popped at once, and a comparison of an IE with a register and the
// jump after it, run as one step on an empty work stack and as their plain steps otherwise.
TEST(CpuFusion, CopiesAndRegisterComparisonsEqualPlainExecution) {
  const std::string count = "IE_BEGIN 10\nREAD_MSB 10 1 16\n";
  const std::string loop =
      "REG_FROM_IE 0 0\nloop:\nIE_REG_GE 10 0\nJUMP_TRUE c=@done\nIE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN "
      "12\nIE_COPY_PUSH 12 11\nPOP\nREG_INC 0\nJUMP c=@loop\ndone:\n";
  const std::vector<FusionCase> cases = {
      {"counted loop", Layer(count + loop), {0, 3, 7, 8, 9, 10}},
      {"counted loop past the frame's end", Layer(count + loop), {0, 9, 7, 8}},
      {"counted loop with a value on the work stack",
       Layer(count + "PUSH_IE 10\n" + loop + "POP\n"),
       {0, 2, 7, 8, 9}},
      {"counted loop until the arena is full", Layer(count + loop), std::vector<uint8_t>(3000, 0xFF)},
      {"copies until the work stack is full",
       "LAYER_BEGIN\nloop:\nREAD_MSB 10 1 1\nPUSH_IE 1\nIE_BEGIN 11\nIE_COPY_PUSH 11 10\nPOP\nJUMP c=@loop\n",
       std::vector<uint8_t>(10000, 0x5A)},
  };
  ExpectFusionEqualsPlain(cases);
}

// A comparison of two values whose jumps lead forward, on an empty work stack, only chooses where
// to go on, through plain jumps forward; so does a copy whose pushed value is dropped with the
// jump forward after it. Both run as their plain steps otherwise.
TEST(CpuFusion, ComparisonsOfTwoValuesEqualPlainExecution) {
  const char* const compares[] = {"IE_EQ", "IE_NE", "IE_LT", "IE_GT", "IE_LE", "IE_GE", "IE_LAND", "IE_LOR"};
  // Pairs around the signed order's edges, equal and not.
  const std::vector<std::vector<uint8_t>> frames = {Words({0, 0}),
                                                    Words({1, 2}),
                                                    Words({2, 1}),
                                                    Words({0x7FFFFFFF, 0x80000000}),
                                                    Words({0x80000000, 0x7FFFFFFF}),
                                                    Words({0xFFFFFFFF, 0}),
                                                    Words({0x80000000, 0x80000000})};
  // The smaller of IE 10 and IE 11 copied into the value of IE 12, the way a length is chosen.
  auto smaller = [](const char* compare, const std::string& before, const std::string& after) {
    return std::string("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\nIE_BEGIN 12\n") +
           before + compare +
           " 10 11\nJUMP_TRUE c=@first\nIE_COPY_PUSH 12 11\nPOP\nJUMP c=@hop\nfirst:\nIE_COPY_PUSH 12 "
           "10\nPOP\n"
           "JUMP c=@done\nhop:\nJUMP c=@done\ndone:\n" +
           after;
  };
  const std::string field = "IE_BEGIN 13\nREAD_MSB 13 1 8\n";
  std::vector<FusionCase> cases;
  for (const char* compare : compares) {
    for (const auto& frame : frames) {
      cases.push_back({compare, Layer(smaller(compare, "", field)), frame});
      cases.push_back({"with a value on the work stack",
                       Layer(smaller(compare, "PUSH_IE 10\n", "POP\n" + field)), frame});
      cases.push_back({"values cut short at the frame's end", Layer(smaller(compare, "", field)),
                       std::vector<uint8_t>(frame.begin(), frame.begin() + 5)});
    }
    cases.push_back({"repeated until the arena is full",
                     "LAYER_BEGIN\nloop:\n" + smaller(compare, "", field) + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, 0x9C)});
    cases.push_back(
        {"with the other way through a jump",
         Layer(std::string("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n") + compare +
               " 10 11\nJUMP_TRUE c=@done\nJUMP c=@other\nother:\n" + field + "done:\n" + field),
         {3, 4, 5, 6}});
    // Of values certainly begun in the instance the step reads the nodes without testing them:
    // the frame before gives IE 11 a value, which this frame's path does not begin.
    const std::string test = std::string(compare) + " 10 11\nJUMP_TRUE c=@done\n" + field + "done:\n" + field;
    const std::string ten = "IE_BEGIN 10\nREAD_MSB 10 1 32\n";
    const std::string eleven = "IE_BEGIN 11\nREAD_MSB 11 1 32\n";
    cases.push_back({"one begun on one path only",
                     Layer("IE_BEGIN 14\nREAD_MSB 14 1 8\nIE_EQ 14 1\nJUMP_TRUE c=@skip\n" + eleven +
                           "skip:\n" + ten + test),
                     {1, 0, 0, 0, 5, 1, 2},
                     1,
                     {2, 0, 0, 0, 9, 0, 0, 0, 5, 1, 2}});
    cases.push_back(
        {"one begun in the instance before only",
         "LAYER_BEGIN\n" + eleven + "LAYER_END_MSB\nLAYER_BEGIN\n" + ten + test + "LAYER_END_MSB\nEND\n",
         {0, 0, 0, 9, 0, 0, 0, 5, 1, 2}});
    cases.push_back({"a second value of each",
                     Layer(ten + eleven + ten + eleven + test),
                     {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 9, 0, 0, 0, 5, 1, 2}});
    cases.push_back({"a second instance",
                     Layer(ten + eleven + test),
                     {0, 0, 0, 1, 0, 0, 0, 2, 3, 4, 0, 0, 0, 9, 0, 0, 0, 5, 1, 2},
                     2});
  }
  ExpectFusionEqualsPlain(cases);
}

// A loop over the bits a length counts whose test jumps back to its body, and the jump out after
// it, run as one step: to the length, past the frame's end, until the arena is full, and with a
// body that reads nothing until the loop budget is spent.
TEST(CpuFusion, LengthLoopsEqualPlainExecution) {
  auto loop = [](const std::string& body) {
    return Layer("IE_BEGIN 10\nREAD_MSB 10 1 16\nIE_BEGIN 12\nREG_BITS_LEFT 0\nREG_FROM_IE 10 1\nbody:\n" +
                 body + "LOOP_WITHIN 0 1 c=@body\nJUMP c=@out\nout:\nIE_BEGIN 11\nREAD_MSB 11 1 8\n");
  };
  const std::string field = "IE_BEGIN 20\nREAD_MSB 20 1 8\n";
  std::vector<uint8_t> huge = {0xFF, 0xFF};
  huge.resize(9000, 0x42);
  const std::vector<FusionCase> cases = {
      {"to the length", loop(field), {0, 24, 1, 2, 3, 4, 5}},
      {"an empty length", loop(field), {0, 0, 1, 2}},
      {"past the frame's end", loop(field), {0, 80, 1, 2, 3}},
      {"until the arena is full", loop(field), huge},
      // The turns counted into IE 12.
      {"no read until the loop budget is spent", loop("REG_INC 2\nIE_FROM_REG 2 12\n"), {0, 8, 1, 2}},
  };
  ExpectFusionEqualsPlain(cases);
  // The test after the body or before it (jumping forward into the body), each leaving forward
  // through plain jumps forward, or back before the loop (which then reads IE 13 until the frame
  // ends).
  auto shaped = [](bool testFirst, const std::string& body, const std::string& exit) {
    const std::string lead =
        "IE_BEGIN 10\nREAD_MSB 10 1 16\nIE_BEGIN 12\nREG_BITS_LEFT 0\nREG_FROM_IE 10 1\n";
    const std::string leave = "JUMP c=@" + exit + "\n";
    const std::string loopTest =
        testFirst ? "test:\nLOOP_WITHIN 0 1 c=@body\n" + leave + "body:\n" + body + "JUMP c=@test\n"
                  : "body:\n" + body + "LOOP_WITHIN 0 1 c=@body\n" + leave;
    return Layer(lead + "back:\nIE_BEGIN 13\nREAD_MSB 13 1 8\n" + loopTest +
                 "hop:\nJUMP c=@skip\nIE_BEGIN 14\nskip:\nJUMP c=@out\nIE_BEGIN 14\nout:\nIE_BEGIN 11\n"
                 "READ_MSB 11 1 8\n");
  };
  for (bool testFirst : {true, false})
    for (const char* exit : {"out", "hop", "back"}) {
      SCOPED_TRACE(std::string(testFirst ? "test before the body" : "test after the body") + ", leaving to " +
                   exit);
      ExpectFusionEqualsPlain({
          {"to the length", shaped(testFirst, field, exit), {0, 24, 1, 2, 3, 4, 5, 6}},
          {"an empty length", shaped(testFirst, field, exit), {0, 0, 1, 2}},
          {"past the frame's end", shaped(testFirst, field, exit), {0, 80, 1, 2, 3}},
          {"no read until the loop budget is spent",
           shaped(testFirst, "REG_INC 2\nIE_FROM_REG 2 12\n", exit),
           {0, 8, 1, 2}},
      });
    }
}

// The increment of a counted loop, its jump and the loop's test where it leads run as one step,
// for every comparison of an IE with a register, near both ends of the unsigned range, and
// without the position moving until the loop budget is spent.
TEST(CpuFusion, CountedLoopsEqualPlainExecution) {
  // IE 10 counts from R[0] = IE 11 on; each turn reads a byte into IE 12 while `reads`.
  auto counted = [](const std::string& test, bool reads) {
    return Layer("IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\nREG_FROM_IE 11 0\nloop:\n" +
                 test + " 10 0\nJUMP_TRUE c=@done\n" + (reads ? "IE_BEGIN 12\nREAD_MSB 12 1 8\n" : "") +
                 "REG_INC 0\nJUMP c=@loop\ndone:\n");
  };
  auto frame = [](uint32_t limit, uint32_t start, size_t bytes) {
    std::vector<uint8_t> f = Words({limit, start});
    f.resize(bytes, 0x6B);
    return f;
  };
  std::vector<FusionCase> cases;
  for (const char* test : {"IE_REG_EQ", "IE_REG_NE", "IE_REG_LT", "IE_REG_GT", "IE_REG_LE", "IE_REG_GE"}) {
    cases.push_back({test, counted(test, true), frame(5, 2, 40)});
    cases.push_back({"no turn at all", counted(test, true), frame(2, 2, 40)});
    cases.push_back({"register wrapping past the top", counted(test, true), frame(1, 0xFFFFFFFD, 40)});
    cases.push_back({"turns past the frame's end", counted(test, true), frame(30, 1, 12)});
    cases.push_back({"turns until the arena is full", counted(test, true), frame(0, 1, 8000)});
    cases.push_back({"no read until the loop budget is spent", counted(test, false), frame(100000, 1, 8)});
    cases.push_back({"no read up to the loop budget", counted(test, false), frame(65537, 1, 8)});
    // An increment whose jump leads forward to the test.
    cases.push_back(
        {"increment before the test",
         Layer("IE_BEGIN 10\nREAD_MSB 10 1 32\nREG_INC 0\nJUMP c=@test\ntest:\n" + std::string(test) +
               " 10 0\nJUMP_TRUE c=@done\nIE_BEGIN 12\nREAD_MSB 12 1 8\ndone:\n"),
         frame(1, 0, 8)});
  }
  // The test leaves the loop forward through plain jumps forward, or back before the loop (which
  // then reads IE 13 until the frame ends).
  auto leaving = [](const std::string& exit) {
    return Layer(
        "IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 1 32\nREG_FROM_IE 11 0\nback:\nIE_BEGIN 13\n"
        "READ_MSB 13 1 8\nloop:\nIE_REG_LT 10 0\nJUMP_TRUE c=@" +
        exit +
        "\nIE_BEGIN 12\nREAD_MSB 12 1 8\nREG_INC 0\nJUMP c=@loop\nhop:\nJUMP c=@skip\nIE_BEGIN 14\n"
        "READ_MSB 14 1 8\nskip:\nJUMP c=@done\nIE_BEGIN 14\ndone:\nIE_BEGIN 15\nREAD_MSB 15 1 8\n");
  };
  // The count begun on one path only: on the other its node is an earlier frame's.
  const std::string oneWay = Layer(
      "IE_BEGIN 11\nREAD_MSB 11 1 32\nREG_FROM_IE 11 0\nIE_EQ 11 1\nJUMP_TRUE c=@loop\nIE_BEGIN 10\n"
      "READ_MSB 10 1 32\nloop:\nIE_REG_GE 10 0\nJUMP_TRUE c=@done\nIE_BEGIN 12\nREAD_MSB 12 1 8\nREG_INC "
      "0\nJUMP c=@loop\ndone:\n");
  std::vector<uint8_t> countFive = Words({2, 5});
  countFive.resize(40, 0x6B);
  std::vector<uint8_t> noCount = Words({1});
  noCount.resize(40, 0x6B);
  const std::vector<FusionCase> exits = {
      {"the count begun on one path: taken", oneWay, countFive},
      {"the count begun on one path: not taken, after a frame that took it", oneWay, noCount, 1, countFive},
      {"leaving through jumps forward", leaving("hop"), frame(5, 2, 40)},
      {"leaving through jumps forward at once", leaving("hop"), frame(2, 2, 40)},
      {"leaving through jumps forward past the frame's end", leaving("hop"), frame(30, 1, 12)},
      {"leaving back before the loop", leaving("back"), frame(5, 2, 40)},
      {"leaving back before the loop at once", leaving("back"), frame(2, 2, 40)},
  };
  cases.insert(cases.end(), exits.begin(), exits.end());
  ExpectFusionEqualsPlain(cases);
}

// Loops of a program whose every jump back follows a move of the position run without keeping the
// loop budget; a program with one loop that may not move keeps it for all of them, and the budget
// a stuck loop spends counts from the last jump back of any loop.
TEST(CpuFusion, LoopBudgetsEqualPlainExecution) {
  // R[0] counts from 0 up to IE 10 (of `bits` bits), each turn running `body`; then `after`.
  auto counted = [](const std::string& body, const std::string& after, const std::string& bits = "8") {
    return Layer("IE_BEGIN 10\nREAD_MSB 10 1 " + bits +
                 "\nIE_BEGIN 12\nloop:\nIE_REG_EQ 10 0\nJUMP_TRUE c=@done\n" + body +
                 "REG_INC 0\nJUMP c=@loop\ndone:\n" + after);
  };
  // Turns counted into IE 12 until the budget is spent, at the position the loop before left.
  const std::string stuck = "stuck:\nREG_INC 2\nIE_FROM_REG 2 12\nJUMP c=@stuck\n";
  const std::string byte = "IE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::string name = "IE_BEGIN 11\nREAD_NAME 11\n";
  const std::vector<uint8_t> bytes = {3, 1, 2, 3, 4, 5};
  const std::vector<uint8_t> names = {2, 1, 'a', 0, 0, 1, 'b', 0};
  // More turns (a 32-bit count) than the loop budget allows without a move.
  const std::vector<uint8_t> many = {0x00, 0x01, 0x10, 0x00, 1, 2};
  const std::vector<FusionCase> cases = {
      {"every loop reads bytes", counted(byte, ""), bytes},
      {"every loop reads bytes, past the frame's end", counted(byte, ""), {9, 1, 2}},
      {"every loop reads names", counted(name, ""), names},
      {"every loop reads names, past the frame's end", counted(name, ""), {3, 1, 'a', 0, 5}},
      {"a loop that reads, then one stuck where it ended", counted(byte, stuck), bytes},
      {"a loop that reads, then one stuck after a read", counted(byte, byte + stuck), bytes},
      {"a read followed by a payload mark, which may not end the run",
       counted("READ_MSB 12 1 8\nMARK_PAYLOAD 12\n", "", "32"), many},
      {"a read of no bits", counted("IE_BEGIN 11\nREAD_MSB 11 0 8\n", "", "32"), many},
      {"a read of a size the program writes", counted("IE3_BITS_LEFT\nREAD_MSB 12 3 1\n", "", "32"), many},
      {"a loop that reads on one way only",
       counted("IE_EQ 11 1\nJUMP_TRUE c=@past\n" + byte + "past:\n", "", "32"),
       {0x00, 0x01, 0x10, 0x00, 1, 1}},
  };
  ExpectFusionEqualsPlain(cases);
}

// A jump forward, and a test of constants that the load decides, lead straight to where a chain
// of jumps forward ends; a jump back at its end still counts against the loop budget.
TEST(CpuFusion, ForwardJumpsEqualPlainExecution) {
  const std::string read = "IE_BEGIN 10\nREAD_MSB 10 1 8\n";
  const std::string skipped = "IE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::string after = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  const std::string decided =
      "JUMP_TRUE c=@yes\nJUMP c=@no\nyes:\nJUMP c=@end\nno:\n" + read + "end:\n" + after;
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56};
  const std::vector<FusionCase> cases = {
      {"a chain of jumps forward",
       Layer("JUMP c=@a\n" + skipped + "a:\nJUMP c=@b\n" + skipped + "b:\nJUMP c=@c\nc:\n" + read + after),
       bytes},
      {"a chain of jumps forward past the frame's end",
       Layer("JUMP c=@a\n" + skipped + "a:\nJUMP c=@b\nb:\n" + read),
       {}},
      {"a jump forward to the layer's end", Layer(read + "JUMP c=@a\n" + skipped + "a:\n"), bytes},
      {"a jump forward onto a jump back",
       Layer("loop:\n" + read + "JUMP c=@a\n" + skipped + "a:\nJUMP c=@loop\n"), bytes},
      {"a jump forward onto a jump back until the loop budget is spent",
       Layer("loop:\nREG_INC 2\nIE_FROM_REG 2 12\nJUMP c=@a\n" + skipped + "a:\nJUMP c=@loop\n"), bytes},
      {"a test of constants decided true", Layer("IE_EQ 1 1\n" + decided), bytes},
      {"a test of constants decided false", Layer("IE_EQ 1 0\n" + decided), bytes},
      {"a test of constants decided, onto a jump back",
       Layer("loop:\n" + read + "IE_GT 1 0\nJUMP_TRUE c=@yes\nJUMP c=@loop\nyes:\nJUMP c=@loop\n"), bytes},
  };
  ExpectFusionEqualsPlain(cases);
}

// Steps that choose where to go on hold their targets as byte offsets from themselves: a
// comparison or condition whose way on lies beyond the steps a 16-bit offset reaches (65535 / 24)
// runs as its plain steps, one just inside runs as one step, either way it goes; a loop's way in
// and a copy's jump forward reach any step.
TEST(CpuFusion, FarTargetsEqualPlainExecution) {
  const std::string read = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::string after = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  auto filler = [](int n) {
    std::string code;
    for (int i = 0; i < n; ++i) code += "REG_INC 2\n";
    return code;
  };
  const std::vector<std::pair<std::string, std::string>> conditions = {
      {"a range test", "IE_GT 10 1\n"},
      {"a comparison of two values", "IE_LT 10 11\n"},
      {"two range tests joined", "IE_EQ 10 1\nIE_EQ 11 2\nLAND\n"},
      {"three range tests joined", "IE_EQ 10 1\nIE_EQ 11 2\nLAND\nIE_GT 11 1\nLOR\n"},
  };
  const std::vector<std::vector<uint8_t>> frames = {{1, 8, 5}, {3, 2, 5}};
  std::vector<FusionCase> cases;
  std::deque<std::string> names;
  for (int n : {2700, 2722, 2723, 2760, 3000}) {
    const std::string far = filler(n) + "far:\n" + after;
    for (const auto& [what, condition] : conditions) {
      const std::string name = what + " after " + std::to_string(n) + " steps";
      for (const auto& frame : frames) {
        cases.push_back({names.emplace_back(name + ", taken").c_str(),
                         Layer(read + condition + "JUMP_TRUE c=@far\n" + far), frame});
        cases.push_back({names.emplace_back(name + ", otherwise").c_str(),
                         Layer(read + condition + "JUMP_TRUE c=@near\nJUMP c=@far\nnear:\n" + after + far),
                         frame});
      }
    }
    cases.push_back({names.emplace_back("a copy's jump over " + std::to_string(n) + " steps").c_str(),
                     Layer(read + "IE_BEGIN 13\nIE_COPY_PUSH 13 10\nPOP\nJUMP c=@far\n" + far),
                     {1, 8, 5}});
    // R4 = 8: the loop runs while fewer than 8 bits have gone since R3 was set.
    const std::string bound = "REG_BITS_LEFT 3\nPUSH_IE 2\nPOP_REG 4\n";
    cases.push_back(
        {names.emplace_back("a loop's way in over " + std::to_string(n) + " steps").c_str(),
         Layer(bound + "LOOP_WITHIN 3 4 c=@body\nJUMP c=@out\nbody:\n" + read + filler(n) + "out:\n" + after),
         {1, 8, 5}});
    cases.push_back({names.emplace_back("a loop's way back over " + std::to_string(n) + " steps").c_str(),
                     Layer(bound + "body:\n" + read + filler(n) + "LOOP_WITHIN 3 4 c=@body\n" + after),
                     {1, 8, 5}});
  }
  ExpectFusionEqualsPlain(cases);
}

// Steps of values certainly begun in the instance hold their IEs' slots as byte offsets: a
// comparison or condition of an IE beyond the slots a 16-bit offset reaches (65535 / 16) runs as
// the general step, one just inside as the step of begun values, either way it goes.
TEST(CpuFusion, FarIesEqualPlainExecution) {
  std::vector<FusionCase> cases;
  std::deque<std::string> names;
  for (const uint32_t x : {4094u, 4095u, 4096u, 4100u}) {
    const std::string a = std::to_string(x);
    const std::string b = std::to_string(x + 1);
    const std::string values =
        "IE_BEGIN " + a + "\nREAD_MSB " + a + " 1 8\nIE_BEGIN " + b + "\nREAD_MSB " + b + " 1 8\nNOP\n";
    const std::string tail =
        "JUMP_TRUE c=@done\nIE_BEGIN 10\nREAD_MSB 10 1 8\ndone:\nIE_BEGIN 11\nREAD_MSB 11 1 8\n";
    for (const auto& [what, test] : std::vector<std::pair<std::string, std::string>>{
             {"a range test of IE ", "IE_GT " + a + " 1\n"},
             {"a comparison of IEs ", "IE_LT " + a + " " + b + "\n"},
             {"a comparison of IEs, the second ", "IE_LT 12 " + b + "\n"},
             {"two range tests joined of IEs ", "IE_EQ " + a + " 1\nIE_GT " + b + " 1\nLAND\n"},
             {"two range tests joined, the second of IE ", "IE_EQ 12 1\nIE_GT " + b + " 1\nLOR\n"}}) {
      for (const std::vector<uint8_t>& frame : {std::vector<uint8_t>{1, 2, 3, 4}, {5, 2, 3, 4}}) {
        cases.push_back({names.emplace_back(what + a + ", first " + std::to_string(frame[0])).c_str(),
                         Layer("IE_BEGIN 12\nREAD_MSB 12 1 8\n" + values + test + tail),
                         {frame[0], 9, frame[1], frame[2], frame[3]},
                         1,
                         {},
                         UINT32_MAX,
                         x + 8});
      }
    }
  }
  ExpectFusionEqualsPlain(cases);
}

// A jump to the instruction after it is dropped before the steps fuse: jumps to it lead on, a run of
// ends around it runs as one, a loop's way out falls through where it stood. Before a payload mark
// it stays, so that a read cut short before it still ends the run. A comparison of constants the
// program never writes decides its jump forward, and what no path reaches then goes too.
TEST(CpuFusion, IdleInstructionsEqualPlainExecution) {
  const std::string read = "IE_BEGIN 10\nREAD_MSB 10 1 8\n";
  const std::string after = "IE_BEGIN 11\nREAD_MSB 11 1 8\n";
  // The shape of a header with options: a loop over the bits a length counts, its way out a jump
  // to the next instruction, the ends of the option list and the header around a further one.
  const std::string options =
      "LAYER_BEGIN\nCOMP_BEGIN 20\nCOMP_BEGIN 21\nIE_BEGIN 12\nREAD_MSB 12 1 8\nREG_BITS_LEFT 0\n"
      "REG_FROM_IE 12 1\nIE_EQ 12 0\nJUMP_TRUE c=@none\nbody:\nIE_BEGIN 13\nREAD_MSB 13 1 8\n"
      "LOOP_WITHIN 0 1 c=@body\nJUMP c=@out\nout:\nCOMP_END_MSB 21\nJUMP c=@none\nnone:\n"
      "COMP_END_MSB 20\n" +
      after + "LAYER_END_MSB\nEND\n";
  // The same with the test before the body, which the loop jumps back to.
  const std::string testFirst =
      "LAYER_BEGIN\nCOMP_BEGIN 20\nIE_BEGIN 12\nREAD_MSB 12 1 8\nREG_BITS_LEFT 0\nREG_FROM_IE 12 1\n"
      "test:\nLOOP_WITHIN 0 1 c=@body\nJUMP c=@out\nbody:\nIE_BEGIN 13\nREAD_MSB 13 1 8\nJUMP c=@test\n"
      "out:\nJUMP c=@end\nend:\nCOMP_END_MSB 20\nLAYER_END_MSB\nEND\n";
  const std::string stuck = "loop:\nJUMP c=@step\nstep:\nREG_INC 2\nIE_FROM_REG 2 12\nJUMP c=@loop\n";
  const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
  const std::vector<FusionCase> cases = {
      {"a chain of them", Layer("JUMP c=@a\na:\nJUMP c=@b\nb:\n" + read + "JUMP c=@c\nc:\n" + after), bytes},
      {"one that jumps land on, forward and back",
       Layer("JUMP c=@mid\n" + read + "mid:\nJUMP c=@next\nnext:\n" + after +
             "IE_GT 11 0\n"
             "JUMP_TRUE c=@mid\n"),
       bytes},
      {"one that a jump back lands on, until the loop budget is spent", Layer(stuck), bytes},
      {"one before a payload mark, after a read cut short",
       Layer("IE_BEGIN 10\nREAD_MSB 10 1 40\nJUMP c=@mark\nmark:\nMARK_PAYLOAD 10\n" + after), bytes},
      {"one before a payload mark, after a read",
       Layer(read + "JUMP c=@mark\nmark:\nMARK_PAYLOAD 10\n" + after), bytes},
      {"one between ends, after a cut-short read",
       Layer("COMP_BEGIN 20\nCOMP_BEGIN 21\nIE_BEGIN 10\nREAD_MSB 10 1 40\nCOMP_END_MSB 21\nJUMP c=@e\n"
             "e:\nCOMP_END_MSB 20\n" +
             after),
       bytes},
      {"options", options, {0x10, 1, 2, 0x42}},
      {"options to the frame's end", options, {0x20, 1, 2}},
      {"no options", options, {0x00, 0x42}},
      {"the length loop's test first", testFirst, {0x10, 1, 2, 3}},
      {"the length loop's test first, past the frame's end", testFirst, {0x20, 1}},
  };
  ExpectFusionEqualsPlain(cases);
  // A comparison of constants 0, 1 and 8 (IEs 0, 1, 2) and its conditional jump, before a jump to
  // the instruction after them that the dropped branch leaves next to its target.
  auto decide = [&](const std::string& compare, const std::string& before = "") {
    return Layer(before + compare + "\nJUMP_TRUE c=@yes\nJUMP c=@no\nyes:\n" + read + "JUMP c=@end\nno:\n" +
                 after + "end:\nJUMP c=@last\nlast:\n" + read);
  };
  std::vector<FusionCase> decided;
  for (const char* compare : {"IE_EQ 1 1", "IE_NE 1 1", "IE_LT 0 2", "IE_GE 0 2", "IE_LE 2 1", "IE_GT 2 1",
                              "IE_LAND 1 0", "IE_LAND 1 2", "IE_LOR 0 0", "IE_LOR 0 1"})
    decided.push_back({compare, decide(compare), bytes});
  const std::string pushed =
      Layer(read + "IE_EQ 10 1\nJUMP_TRUE c=@pushed\nIE_EQ 1 0\ntest:\nJUMP_TRUE c=@yes\n" + after +
            "JUMP c=@end\npushed:\nPUSH_IE 1\nJUMP c=@test\nyes:\n" + read + "end:\n");
  const std::vector<FusionCase> kept = {
      // A constant the program writes keeps its test: the bits-left value, 0 as laid out.
      {"a comparison of a constant the program writes", decide("IE_EQ 3 0", "IE3_BITS_LEFT\n"), bytes},
      {"a comparison of a constant the program writes, at the frame's end",
       decide("IE_EQ 3 0", "IE3_BITS_LEFT\n"),
       {}},
      // The conditional jump is also reached from elsewhere, where 1 is pushed when IE 10 holds 1.
      {"a conditional jump another jump reaches", pushed, bytes},
      {"a conditional jump another jump reaches: taken", pushed, {0x01, 0x02, 0x03}},
      {"a comparison of constants whose value is kept",
       Layer("IE_LT 2 1\nPUSH_IE 1\nADD\nPOP_IE 12\nIE_BEGIN 10\nREAD_MSB 10 12 8\n"), bytes},
      {"a comparison whose jump leads back", Layer("loop:\n" + read + "IE_EQ 1 1\nJUMP_TRUE c=@loop\n"),
       bytes},
      {"a comparison whose jump leads back, until the loop budget is spent",
       Layer("loop:\nREG_INC 2\nIE_FROM_REG 2 12\nIE_EQ 1 1\nJUMP_TRUE c=@loop\n"), bytes},
  };
  ExpectFusionEqualsPlain(decided);
  ExpectFusionEqualsPlain(kept);
}

// A read of variable size and the payload mark of its value after it run as one step; the mark
// stays in place for jumps that land on it.
TEST(CpuFusion, PayloadMarksEqualPlainExecution) {
  const std::string sized = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 10 8\nMARK_PAYLOAD 11\n";
  const std::string popped =
      "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nPUSH_IE 10\nREAD_MSB_POP 11 8\nMARK_PAYLOAD 11\n";
  // The size computed with a constant: the step hands it to the read.
  const std::string computed =
      "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nIE_SUB 10 1\nREAD_MSB_POP 11 8\nMARK_PAYLOAD 11\n";
  // The size computed from the bits left.
  const std::string remaining =
      "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nIE3_BITS_LEFT\nIE_DIV 3 2\nREAD_MSB_POP 11 4\nMARK_PAYLOAD "
      "11\n";
  const std::string after = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  std::vector<FusionCase> cases;
  // 65536 values pushed (the machine's whole work stack) before the computed size.
  cases.push_back(
      {"computed size on a full work stack",
       ".const 65536\nLAYER_BEGIN\nREG_BITS_LEFT 0\nPUSH_IE 6\nPOP_REG 1\nloop:\nREAD_MSB 10 1 1\n"
       "PUSH_IE 1\nLOOP_WITHIN 0 1 @loop\n" +
           computed + after + "LAYER_END_MSB\nEND\n",
       std::vector<uint8_t>(8200, 0x03)});
  for (const std::string& read : {sized, popped, computed, remaining}) {
    cases.push_back({"whole", Layer(read + after), {3, 1, 2, 3, 9}});
    cases.push_back({"value cut short at the frame's end", Layer(read + after), {9, 1, 2}});
    cases.push_back({"empty value", Layer(read + after), {0, 7}});
    cases.push_back({"a second mark leaves the first", Layer(read + read + after), {1, 5, 2, 6, 7, 8}});
    cases.push_back({"repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + read + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, 0x01)});
  }
  // Sizes of more than 32 bits: the value is written whole unless its bits are not all there or
  // its size in bits passes INT32_MAX.
  const std::string wide = "IE_BEGIN 10\nREAD_MSB 10 1 32\nIE_BEGIN 11\nREAD_MSB 11 10 8\nMARK_PAYLOAD 11\n";
  const std::vector<FusionCase> longs = {
      {"long value", Layer(sized + after), {6, 1, 2, 3, 4, 5, 6, 9}},
      {"long value up to the frame's end", Layer(sized), {5, 1, 2, 3, 4, 5}},
      {"long value one byte short", Layer(sized), {6, 1, 2, 3, 4, 5}},
      {"long values repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + sized + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0x05)},
      {"size in bits past INT32_MAX", Layer(wide), {0x10, 0, 0, 1, 1, 2, 3, 4, 5, 6}},
      {"size in bits of 2^32", Layer(wide), {0x20, 0, 0, 0, 1, 2, 3, 4, 5, 6}},
  };
  cases.insert(cases.end(), longs.begin(), longs.end());
  cases.push_back(
      {"the mark of another value",
       Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 10 8\nMARK_PAYLOAD 10\n" + after),
       {2, 1, 2, 3}});
  cases.push_back({"jump onto the mark",
                   Layer("IE_BEGIN 11\nREAD_MSB 11 1 8\nJUMP c=@mark\n" +
                         sized.substr(0, sized.find("MARK")) + "mark:\nMARK_PAYLOAD 11\n" + after),
                   {2, 1, 2, 3}});
  ExpectFusionEqualsPlain(cases);
}

// A condition of comparisons with constants pushes two entries where the plain steps run: on a
// machine whose work stack has room for one more, the second push ends the run either way (a work
// stack of one entry, or of two with a value pushed before the condition).
TEST(CpuFusion, ConditionsOnANearlyFullWorkStackEqualPlainExecution) {
  auto decode = [&](const std::string& condition, int entries, bool pushed, bool fusion) {
    CDinProgram::SetFusion(fusion);
    Program p(
        Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n" +
              std::string(pushed ? "PUSH_IE 10\n" : "") + condition +
              "JUMP_TRUE c=@taken\nIE_BEGIN 12\nREAD_MSB 12 1 8\ntaken:\nIE_BEGIN 13\nREAD_MSB 13 1 8\n" +
              (pushed ? "POP\n" : "")));
    Machine m(p);
    CDinProgram::SetFusion(true);
    std::unique_ptr<CPU> small(CPU::CreateInstance(entries));
    if (!m.Ok() || small == nullptr) return std::string("no machine");
    m.Decode({1, 0, 5, 6});
    m.Res()->Reset(&m.Ctxt());
    m.Ctxt().bitPos = 0;
    const int bits = small->Run(&m.Ctxt(), m.Prog());
    return "bits " + std::to_string(bits) + "\n" + testing_support::DecodeDigest(m.Res(), m.Frame());
  };
  for (const char* condition : {"IE_EQ 10 1\nIE_EQ 11 0\nLAND\n", "IE_EQ 10 1\nIE_EQ 11 0\nLOR\n",
                                "IE_EQ 10 1\nIE_EQ 11 0\nLAND\nIE_EQ 11 1\nLOR\n"}) {
    for (const bool pushed : {false, true}) {
      SCOPED_TRACE(std::string(condition) + (pushed ? "after a push" : ""));
      const int entries = pushed ? 2 : 1;
      const std::string fused = decode(condition, entries, pushed, true);
      EXPECT_EQ(fused, decode(condition, entries, pushed, false));
      EXPECT_EQ(fused.substr(0, 7), "bits 8\n");
    }
  }
}

// The same on a machine whose work stack holds one entry, where an IE less arithmetic pushes two
// and the run ends before the read: the begin has written the node by then.
TEST(CpuFusion, SizedBeginsOnAOneEntryWorkStackEqualPlainExecution) {
  const std::string head = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 12\n";
  const std::string mark = "READ_MSB_POP 12 8\nMARK_PAYLOAD 12\n";
  auto decode = [&](const std::string& size, bool fusion) {
    CDinProgram::SetFusion(fusion);
    Program p(".const 4\n" + Layer(head + size + mark));
    Machine m(p);
    CDinProgram::SetFusion(true);
    std::unique_ptr<CPU> one(CPU::CreateInstance(1));
    if (!m.Ok() || one == nullptr) return std::string("no machine");
    m.Decode({13, 1, 1, 2, 3, 4, 5, 6});
    m.Res()->Reset(&m.Ctxt());
    m.Ctxt().bitPos = 0;
    m.Ctxt().payload = {};
    const int bits = one->Run(&m.Ctxt(), m.Prog());
    return "bits " + std::to_string(bits) + "\n" + testing_support::DecodeDigest(m.Res(), m.Frame());
  };
  for (const char* size :
       {"IE_SUB 10 2\n", "IE3_BITS_LEFT\nIE_DIV 3 2\n", "PUSH_IE 10\nIE_MUL 11 6\nSUB\n"}) {
    SCOPED_TRACE(size);
    EXPECT_EQ(decode(size, true), decode(size, false));
  }
  EXPECT_EQ(decode("PUSH_IE 10\nIE_MUL 11 6\nSUB\n", true).substr(0, 7), "bits 8\n");
}

// A copy between values certainly begun in the instance writes the copy without testing either;
// where one of them is not, on some path, or the run has moved on to a further instance, the general
// step runs.
TEST(CpuFusion, CopiesOfBegunValuesEqualPlainExecution) {
  const std::string values = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 10 8\n";
  const std::string copy = "IE_COPY_PUSH 11 10\nPOP\n";
  const std::string copyOn = "IE_COPY_PUSH 11 10\nPOP\nJUMP c=@on\nNOP\non:\n";
  const std::string after = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  std::vector<FusionCase> cases;
  for (const std::string& step : {copy, copyOn}) {
    cases.push_back({"both begun", Layer(values + step + after), {2, 0xA1, 0xB2, 7}});
    cases.push_back({"the copy an empty value", Layer(values + step + after), {0, 7}});
    cases.push_back({"the copy a byte value",
                     Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nDELIM_TAKE 11 4\n" + step + after),
                     {2, 'a', 'b', '\r', '\n', 7}});
    cases.push_back({"a second value of each", Layer(values + values + step + after), {1, 5, 2, 6, 7}});
    cases.push_back(
        {"the copy begun on one path only",
         Layer("IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@skip\nIE_BEGIN 11\nskip:\n" + step +
               after),
         {1, 7}});
    // The frame before gives the value copied a value, which this frame's path does not begin.
    cases.push_back(
        {"the value copied not begun in the instance",
         Layer("IE_BEGIN 11\nREAD_MSB 11 1 8\nIE_EQ 11 1\nJUMP_TRUE c=@copy\nIE_BEGIN 10\nREAD_MSB "
               "10 1 8\ncopy:\n" +
               step + after),
         {1, 7},
         1,
         {2, 5, 7}});
    cases.push_back({"a further instance", Layer(values + step + after), {1, 5, 7, 1, 6, 8}, 2});
    cases.push_back(
        {"a further instance begun between",
         "LAYER_BEGIN\n" + values + "LAYER_END_MSB\nLAYER_BEGIN\n" + step + after + "LAYER_END_MSB\nEND\n",
         {1, 5, 7}});
  }
  ExpectFusionEqualsPlain(cases);
}

// A condition of range tests of values certainly begun in the instance reads them without testing
// them; where one of them is not, on some path, or the run has moved on to a further instance, the
// general step runs. IE 12 decides each condition where the others leave it open.
TEST(CpuFusion, ConditionsOfBegunValuesEqualPlainExecution) {
  const std::string values = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::string third = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  const std::string after =
      "JUMP_TRUE c=@taken\nIE_BEGIN 13\nREAD_MSB 13 1 8\ntaken:\nIE_BEGIN 14\nREAD_MSB 14 1 8\n";
  std::vector<FusionCase> cases;
  for (const char* condition : {"IE_EQ 10 1\nIE_NE 12 1\nLAND\n", "IE_LT 11 2\nIE_NE 12 1\nLOR\n",
                                "IE_EQ 10 1\nIE_LT 11 2\nLAND\nIE_NE 12 1\nLOR\n"}) {
    const std::string chain = condition + after;
    cases.push_back({"all begun: true", Layer(values + third + chain), {1, 7, 0, 5, 6}});
    cases.push_back({"all begun: false", Layer(values + third + chain), {2, 9, 1, 5, 6}});
    cases.push_back({"all begun: decided by the last", Layer(values + third + chain), {1, 9, 1, 5, 6}});
    cases.push_back(
        {"all begun, the frame ending after the test", Layer(values + third + chain), {1, 9, 0, 5}});
    // The frame before gives the third value a value, which this frame's path does not begin.
    cases.push_back({"one begun on one path only",
                     Layer(values + "IE_EQ 10 1\nJUMP_TRUE c=@skip\n" + third + "skip:\n" + chain),
                     {1, 9, 5, 6},
                     1,
                     {2, 7, 1, 5, 6}});
    cases.push_back(
        {"one begun in the instance before only",
         "LAYER_BEGIN\n" + third + "LAYER_END_MSB\nLAYER_BEGIN\n" + values + chain + "LAYER_END_MSB\nEND\n",
         {1, 1, 9, 5, 6}});
    cases.push_back({"a second instance", Layer(values + third + chain), {2, 7, 1, 5, 6, 1, 9, 0, 5, 6}, 2});
    cases.push_back(
        {"a second value of each", Layer(values + third + values + third + chain), {1, 1, 1, 1, 9, 0, 5, 6}});
    // The general step where the work stack is not empty there, or the condition's jump leads back.
    cases.push_back({"all begun, on a value pushed before",
                     Layer(values + third + "PUSH_IE 10\n" + chain + "POP\n"),
                     {1, 7, 0, 5, 6}});
    cases.push_back({"all begun, the jump leading back",
                     Layer("loop:\n" + values + third + condition + "JUMP_TRUE c=@loop\n" + third),
                     {1, 7, 0, 1, 7, 0, 2, 9, 1, 5, 6}});
  }
  ExpectFusionEqualsPlain(cases);
}

// A value begin followed by the computation of its size and its read with a payload mark leaves
// the node to the read, which writes it whole; the general steps run where the value is not the
// IE's first in the instance, a result bit is set, the size does not fit the bits left, or a jump
// lands among the steps.
TEST(CpuFusion, SizedBeginsEqualPlainExecution) {
  const std::string head = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::string mark = "READ_MSB_POP 12 8\nMARK_PAYLOAD 12\n";
  // The size in bytes as IE 10 less 8, as the bits left over 8, and as IE 10 less 4 times IE 11.
  const std::vector<std::string> sizes = {"IE_SUB 10 2\n", "IE3_BITS_LEFT\nIE_DIV 3 2\n",
                                          "PUSH_IE 10\nIE_MUL 11 6\nSUB\n"};
  const std::string after = "IE_BEGIN 13\nREAD_MSB 13 1 8\n";
  // A read cut short whose mark lets the run go on with the result bit set.
  const std::string cut = "IE_BEGIN 14\nREAD_MSB 14 1 32\nMARK_PAYLOAD 14\n";
  std::vector<FusionCase> cases;
  for (const std::string& size : sizes) {
    const std::string read = "IE_BEGIN 12\n" + size + mark;
    const std::string body = head + read + after;
    cases.push_back({"more than 32 bits", Layer(body), {13, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
    cases.push_back({"at most 32 bits", Layer(body), {10, 1, 0xA1, 0xB2, 9}});
    cases.push_back({"32 bits", Layer(body), {12, 1, 0xA1, 0xB2, 0xC3, 0xD4, 9}});
    cases.push_back({"empty", Layer(body), {8, 2, 9}});
    cases.push_back({"past the frame's end", Layer(body), {40, 1, 1, 2}});
    cases.push_back({"negative", Layer(body), {0, 5, 1, 2}});
    cases.push_back({"a second value of the IE", Layer(head + read + read + after), {9, 0, 1, 2, 3, 4}});
    cases.push_back(
        {"an empty first value, then another", Layer(head + read + head + read), {8, 2, 9, 1, 7, 8}});
    cases.push_back({"a result bit set before", Layer(cut + head + read + after), {12, 1, 1, 2}});
    // The frame before gives the size's values values, which this frame's path does not begin.
    cases.push_back({"the size's values begun on one path only",
                     Layer("IE_BEGIN 13\nREAD_MSB 13 1 8\nIE_EQ 13 1\nJUMP_TRUE c=@skip\n" + head +
                           "skip:\n" + read + after),
                     {1, 9, 9, 9, 9},
                     1,
                     {2, 9, 1, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13}});
    // The bits left the size was computed from, as IE 3 keeps them, sizing a read after.
    cases.push_back({"the bits left read again",
                     Layer(head + read + "IE_BEGIN 13\nREAD_MSB 13 3 1\n"),
                     {10, 1, 0xA1, 0xB2, 9}});
    cases.push_back({"inside a composite",
                     Layer("COMP_BEGIN 20\nCOMP_BEGIN 21\n" + body + "COMP_END_MSB 21\nCOMP_END_MSB 20\n"),
                     {11, 1, 1, 2, 3, 4}});
    cases.push_back({"a second instance", Layer(body), {9, 1, 1, 2, 3, 9, 1, 4, 5, 6}, 2});
    cases.push_back({"after a frame", Layer(body), {10, 1, 1, 2, 9}, 1, {12, 2, 5, 6, 7, 8}});
    cases.push_back({"repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + body + "JUMP c=@loop\n",
                     std::vector<uint8_t>(40000, 0x09)});
    // A jump past the begin, onto the size and onto the read: the read follows no begin there.
    const std::string past = "IE_EQ 11 1\nJUMP_TRUE c=@";
    cases.push_back({"a jump past the begin onto the size",
                     Layer(head + past + "size\nIE_BEGIN 12\nsize:\n" + size + mark + after),
                     {13, 1, 1, 2, 3, 4, 5, 6}});
    cases.push_back({"a jump past the begin onto the read",
                     Layer(head + past + "other\nIE_BEGIN 12\n" + size + "read:\n" + mark + after +
                           "JUMP c=@end\nother:\nPUSH_IE 11\nJUMP c=@read\nend:\n"),
                     {13, 1, 1, 2, 3, 4, 5, 6}});
  }
  // IE 6 holds 4.
  for (FusionCase& c : cases) c.code = ".const 4\n" + c.code;
  ExpectFusionEqualsPlain(cases);
}

// A value begin and the name read into it run as one step; the read stays in place for jumps
// that land on it.
TEST(CpuFusion, NamesEqualPlainExecution) {
  const std::string name = "IE_BEGIN 10\nREAD_NAME 10\n";
  const std::string after = "IE_BEGIN 11\nREAD_MSB 11 1 8\n";
  const std::vector<uint8_t> labels = {3, 'w', 'w', 'w', 2, 'a', 'b', 0, 0xC0, 0x0C, 7};
  const std::vector<FusionCase> cases = {
      {"labels, then a pointer", Layer(name + name + after), labels},
      {"labels running past the frame's end", Layer(name + after), {5, 'a', 'b'}},
      {"no bits left", Layer(after + name), {1}},
      {"repeated until the arena is full", "LAYER_BEGIN\nloop:\n" + name + "JUMP c=@loop\n",
       std::vector<uint8_t>(40000, 0)},
      {"jump onto the read", Layer("IE_BEGIN 10\nJUMP c=@read\n" + name + "read:\nREAD_NAME 10\n" + after),
       labels},
  };
  ExpectFusionEqualsPlain(cases);
  // Records of composites around a name and two fields, each turn a further value of every IE, as
  // a question section: the turns end inside a name, inside the fields, at the nesting depth or
  // when the arena is full.
  const std::string records = "LAYER_BEGIN\nloop:\nCOMP_BEGIN 20\nCOMP_BEGIN 21\n" + name +
                              "IE_BEGIN 11\nREAD_MSB 11 1 16\nIE_BEGIN 12\nREAD_MSB 12 1 16\n";
  const std::string ended = "COMP_END_MSB 21\nCOMP_END_MSB 20\n";
  const std::string question = "COMP_BEGIN 20\nCOMP_BEGIN 21\n" + name +
                               "IE_BEGIN 11\nREAD_MSB 11 1 16\nIE_BEGIN 12\nREAD_MSB 12 1 16\n" + ended;
  const std::string records3 = question + question + question + "IE_BEGIN 13\nREAD_MSB 13 1 8\n";
  std::vector<uint8_t> many;
  for (int turn = 0; turn < 20000; ++turn) many.insert(many.end(), {2, 'a', 'b', 0, 0, 1, 0, uint8_t(turn)});
  std::vector<uint8_t> named = {2, 'a', 'b', 0};
  for (int turn = 0; turn < 4; ++turn) named.insert(named.end(), {0xC0, 0x0C, 1, 0, 1, uint8_t(turn)});
  named.resize(named.size() + 8, 0);
  std::vector<uint8_t> cutInName = many;
  cutInName.resize(8 * 3 + 2);
  std::vector<uint8_t> cutInFields = many;
  cutInFields.resize(8 * 3 + 6);
  const std::vector<FusionCase> turns = {
      {"records until the frame ends inside a name", records + ended + "JUMP c=@loop\n", cutInName},
      {"records until the frame ends inside the fields", records + ended + "JUMP c=@loop\n", cutInFields},
      {"records until the arena is full", records + ended + "JUMP c=@loop\n", many},
      {"records never ended, beyond the nesting depth", records + "JUMP c=@loop\n", many},
      {"records, then a name after the section",
       Layer("COMP_BEGIN 20\nCOMP_BEGIN 21\n" + name + ended + name), labels},
      {"records after a value of the name's IE", Layer(name + question + question + question), named},
      {"records in two instances of the layer",
       "LAYER_BEGIN\n" + records3 + "LAYER_END_MSB\nLAYER_BEGIN\n" + records3 + "LAYER_END_MSB\nEND\n", many},
  };
  ExpectFusionEqualsPlain(turns);
  // The records at every bit offset within a byte (after a read of 4 or 7 bits), with fields of up to
  // 57 bits together; and records at the last levels of the nesting depth, or one level beyond it
  // (most of it taken before the section).
  const std::string shifted = "LAYER_BEGIN\nIE_BEGIN 13\nREAD_MSB 13 1 ";
  auto fields = [&](int n1, int n2) {
    return "loop:\nCOMP_BEGIN 20\nCOMP_BEGIN 21\n" + name + "IE_BEGIN 11\nREAD_MSB 11 1 " +
           std::to_string(n1) + "\nIE_BEGIN 12\nREAD_MSB 12 1 " + std::to_string(n2) + "\n" + ended +
           "JUMP c=@loop\n";
  };
  std::vector<uint8_t> pointers;
  for (int turn = 0; turn < 400; ++turn)
    pointers.insert(pointers.end(), {0xC0, 0x0C, 1, 0, 1, uint8_t(turn)});
  auto deep = [&](int levels) {
    std::string code = "LAYER_BEGIN\n";
    for (int level = 0; level < levels; ++level) code += "COMP_BEGIN 30\n";
    return code + "IE_BEGIN 13\nREAD_MSB 13 1 8\nloop:\n" + question + "JUMP c=@loop\n";
  };
  const std::vector<FusionCase> offsets = {
      {"records 4 bits into a byte", shifted + "4\n" + fields(16, 16), pointers},
      {"records of 25 and 32 bits from 7 bits into a byte", shifted + "7\n" + fields(25, 32),
       std::vector<uint8_t>(600, 0xC5)},
      {"records of 1 and 8 bits from 7 bits into a byte", shifted + "7\n" + fields(1, 8),
       std::vector<uint8_t>(600, 0xC5)},
      {"records at the last levels of the nesting depth", deep(int(CPU::kNestingDepth) - 3), pointers},
      {"records one level beyond the nesting depth", deep(int(CPU::kNestingDepth) - 2), pointers},
  };
  ExpectFusionEqualsPlain(offsets);
  // A section of as many records as a count before it says (its loop test in the record's step):
  // none, some, more than the frame holds, the frame ending inside the fields, more than the arena
  // holds; and a section whose test reads the record's own second field, each turn's value.
  auto section = [&](const std::string& test, int countIe = 14, int countBits = 8) {
    const std::string ie = std::to_string(countIe);
    return Layer("IE_BEGIN " + ie + "\nREAD_MSB " + ie + " 1 " + std::to_string(countBits) +
                 "\nREG_FROM_IE 0 0\nloop:\n" + test + " " + ie + " 0\nJUMP_TRUE c=@done\n" + question +
                 "REG_INC 0\nJUMP c=@loop\ndone:\nIE_BEGIN 13\nREAD_MSB 13 1 8\n");
  };
  auto counted = [&](uint8_t count, size_t bytes) {
    std::vector<uint8_t> f = {count};
    f.insert(f.end(), pointers.begin(), pointers.begin() + bytes);
    return f;
  };
  std::vector<uint8_t> full = {0xFF, 0xFF};
  for (int turn = 0; turn < 20000; ++turn) full.insert(full.end(), {0xC0, 0x0C, 1, 0, 1, uint8_t(turn)});
  // The second field's values 9, 9, 9, 4, 9, ...: the test holds after the fourth turn.
  std::vector<uint8_t> own = {9};
  for (int turn = 0; turn < 10; ++turn)
    own.insert(own.end(), {0xC0, 0x0C, 1, 0, 0, uint8_t(turn == 3 ? 4 : 9)});
  own.push_back(7);
  // Records of 9 bytes: the first one's fields are read with one load, the second's end past the frame.
  std::vector<uint8_t> second = {5};
  for (int turn = 0; turn < 2; ++turn) second.insert(second.end(), {3, 'a', 'b', 'c', 0, 0, 1, 0, 1});
  second.resize(1 + 9 + 7);
  // Records of 9 bytes up to a name whose labels run past the frame's end: after some records, and
  // after the first.
  std::vector<uint8_t> cutName = {9};
  for (int turn = 0; turn < 4; ++turn)
    cutName.insert(cutName.end(), {3, 'a', 'b', 'c', 0, 0, 1, 0, uint8_t(turn)});
  std::vector<uint8_t> secondName(cutName.begin(), cutName.begin() + 10);
  for (std::vector<uint8_t>* f : {&cutName, &secondName}) f->insert(f->end(), {60, 1, 2, 3, 4, 5, 6, 7});
  std::vector<FusionCase> sections;
  for (const char* test : {"IE_REG_EQ", "IE_REG_LE"}) {
    sections.push_back({"no record", section(test), counted(0, 60)});
    sections.push_back({"one record", section(test), counted(1, 60)});
    sections.push_back({"some records, then a byte after them", section(test), counted(5, 60)});
    sections.push_back({"more records than the frame holds", section(test), counted(200, 60)});
    sections.push_back({"the frame ending inside the fields", section(test), counted(5, 6 * 3 + 4)});
    sections.push_back({"the frame ending inside the second record", section(test), second});
    sections.push_back({"the frame ending inside a name", section(test), cutName});
    sections.push_back(
        {"some records after a frame of more", section(test), counted(3, 60), 1, counted(9, 60)});
    sections.push_back(
        {"a name past the frame's end after a frame of more", section(test), cutName, 1, counted(9, 60)});
    sections.push_back({"the frame ending inside the second record's name", section(test), secondName});
    sections.push_back({"the window ending before a name that runs past the frame",
                        section(test),
                        cutName,
                        1,
                        {},
                        uint32_t(cutName.size() - 8)});
    sections.push_back({"more records than the arena holds", section(test, 14, 16), full});
    sections.push_back({"a count in the record's own field", section(test, 12), own});
  }
  ExpectFusionEqualsPlain(sections);
  // A section that ends in a name past the frame's end just as the arena runs out: the records
  // that fill it are counted without fusion, and before the section 0 to 4 further values of
  // another IE take the arena's remainder round every size a record's nodes leave.
  std::vector<uint8_t> filling = {0xFF, 0xFF};
  for (int turn = 0; turn < 2000; ++turn) filling.insert(filling.end(), {1, 'a', 0, 0, 1, 0, uint8_t(turn)});
  // The section after `taken` + 1 values of another IE, and how many of filling's records fill the
  // arena after them, counted without fusion.
  const auto afterValues = [&](int taken) {
    std::string code = "IE_BEGIN 14\nREAD_MSB 14 1 16\n";
    for (int value = 0; value <= taken; ++value) code += "IE_BEGIN 13\n";
    code = Layer(code + "REG_FROM_IE 0 0\nloop:\nIE_REG_EQ 14 0\nJUMP_TRUE c=@done\n" + question +
                 "REG_INC 0\nJUMP c=@loop\ndone:\n");
    CDinProgram::SetFusion(false);
    Program p(code);
    Machine m(p);
    m.Decode(filling);
    CDinProgram::SetFusion(true);
    return std::pair{code, m.Chain(20).size()};
  };
  std::vector<FusionCase> arenaEnds;
  for (int taken = 0; taken < 5; ++taken) {
    const auto [code, filled] = afterValues(taken);
    for (size_t fit = filled - 1; fit <= filled + 1; ++fit) {
      std::vector<uint8_t> frame(filling.begin(), filling.begin() + long(2 + 7 * fit));
      frame.insert(frame.end(), {60, 1, 2, 3, 4, 5, 6, 7});
      arenaEnds.push_back({"a name past the frame's end as the arena runs out", code, frame});
    }
  }
  ExpectFusionEqualsPlain(arenaEnds);
  // Sections whose last record's name lies inside the frame and whose fields do not: the frame (or
  // the window) ending at the fields' first bit, inside the first, at its end, inside the second, at
  // its end and just after it, on the first record, after one and after several; after a larger
  // frame's nodes, and with the arena running out on that record.
  std::vector<uint8_t> lastRecords = {200};
  for (int turn = 0; turn < 6; ++turn)
    lastRecords.insert(lastRecords.end(), {3, 'a', 'b', 'c', 0, 0, 1, 0, uint8_t(turn)});
  std::deque<std::string> names;  // the cases' names, which stay where they are as more are added
  std::vector<FusionCase> lastFields;
  for (const char* test : {"IE_REG_EQ", "IE_REG_LE"}) {
    for (const size_t done : {0, 1, 4}) {
      for (size_t into = 5; into <= 10; ++into) {
        const size_t size = 1 + 9 * done + into;
        const std::vector<uint8_t> cut(lastRecords.begin(), lastRecords.begin() + long(size));
        const std::string& where = names.emplace_back(std::to_string(done) + " records, then " +
                                                      std::to_string(into) + " bytes of the next");
        lastFields.push_back({where.c_str(), section(test), cut});
        lastFields.push_back({where.c_str(), section(test), cut, 1, counted(200, 120)});
        lastFields.push_back({where.c_str(), section(test), lastRecords, 1, {}, uint32_t(size)});
      }
    }
  }
  ExpectFusionEqualsPlain(lastFields);
  // The records that fill the arena counted without fusion, as for a name past the frame's end; the
  // frame ends inside the last record's first or second field, or just after its fields.
  std::vector<FusionCase> lastArena;
  for (int taken = 0; taken < 5; ++taken) {
    const auto [code, filled] = afterValues(taken);
    for (size_t fit = filled - 1; fit <= filled + 1; ++fit) {
      for (const size_t into : {3, 5, 6}) {
        const std::vector<uint8_t> frame(filling.begin(), filling.begin() + long(2 + 7 * fit + into));
        lastArena.push_back({"fields past the frame's end as the arena runs out", code, frame});
      }
    }
  }
  ExpectFusionEqualsPlain(lastArena);
  // The loop test of a section against every comparison, its counting register starting below,
  // at and above a count of 32 bits, which is near the top where the register wraps round: the
  // turns end where the test first holds, or with the frame.
  auto counting = [&](const std::string& test, const std::string& start) {
    return Layer("IE_BEGIN 14\nREAD_MSB 14 1 32\n" + start + "loop:\n" + test + " 14 0\nJUMP_TRUE c=@done\n" +
                 question + "REG_INC 0\nJUMP c=@loop\ndone:\nIE_BEGIN 13\nREAD_MSB 13 1 8\n");
  };
  const std::vector<std::pair<const char*, std::string>> starts = {
      {"the register from 0", "REG_FROM_IE 0 0\n"},
      {"the register at the count", "REG_FROM_IE 14 0\n"},
      {"the register two below the count", "REG_FROM_IE 14 0\nREG_DEC 0\nREG_DEC 0\n"},
      {"the register one above the count", "REG_FROM_IE 14 0\nREG_INC 0\n"},
  };
  std::vector<FusionCase> countedTurns;
  for (const char* test : {"IE_REG_EQ", "IE_REG_NE", "IE_REG_LT", "IE_REG_GT", "IE_REG_LE", "IE_REG_GE"}) {
    for (const auto& [name, start] : starts) {
      for (const uint32_t count : {0u, 4u, 0xFFFFFFFDu, 0xFFFFFFFFu}) {
        std::vector<uint8_t> frame = {uint8_t(count >> 24), uint8_t(count >> 16), uint8_t(count >> 8),
                                      uint8_t(count)};
        frame.insert(frame.end(), pointers.begin(), pointers.begin() + 60);
        countedTurns.push_back({name, counting(test, start), frame});
      }
    }
  }
  ExpectFusionEqualsPlain(countedTurns);
}

// A single read (a header field outside a block) reads its bits with one load only where the eight
// bytes from its first byte on lie inside the frame: every size of frame around that, from several
// bits of a byte on, alone and with a comparison of the value after it.
TEST(CpuFusion, SingleReadsAtTheFrameEndEqualPlainExecution) {
  std::vector<uint8_t> bytes(16);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0x9D * (i + 1));
  std::vector<FusionCase> cases;
  std::deque<std::string> names;  // the cases' names, which stay where they are as more are added
  for (const int lead : {1, 3, 8, 13, 40}) {
    for (const int n : {1, 8, 17, 32}) {
      // The lead's NOP and the one after the read keep each read a step of its own.
      const std::string read = "IE_BEGIN 6\nREAD_MSB 6 1 " + std::to_string(lead) +
                               "\nNOP\nIE_BEGIN 10\nREAD_MSB 10 1 " + std::to_string(n) + "\n";
      const std::string alone = Layer(read + "NOP\nIE_BEGIN 11\nREAD_MSB 11 1 3\n");
      const std::string compared =
          Layer(read + "IE_EQ 10 1\nJUMP_TRUE c=@one\nIE_BEGIN 11\nREAD_MSB 11 1 1\none:\n");
      for (size_t size = 1; size <= bytes.size(); ++size) {
        const std::vector<uint8_t> frame(bytes.begin(), bytes.begin() + long(size));
        const std::string& where =
            names.emplace_back(std::to_string(n) + " bits after " + std::to_string(lead) + " in " +
                               std::to_string(size) + " bytes");
        cases.push_back({where.c_str(), alone, frame});
        cases.push_back({where.c_str(), compared, frame});
      }
    }
  }
  ExpectFusionEqualsPlain(cases);
}

// Each form of a single read (either bit order; 1, 32, 40, 48 and 64 bits; a sized value with
// its payload mark) ends as the plain steps do: with the frame ending anywhere around it, with a
// value already there (the read twice in a run, the second mark leaving the first), and repeated
// until the arena is full.
TEST(CpuFusion, SingleReadsOfEachFormEqualPlainExecution) {
  // IE 6 holds 40, IE 7 48 and IE 8 64; IE 10 is the size of the sized values, in bytes.
  const std::string consts = ".const 40\n.const 48\n.const 64\n";
  const std::vector<std::pair<const char*, std::string>> reads = {
      {"1-bit MSB", "IE_BEGIN 12\nREAD_MSB 12 1 1\n"},
      {"1-bit LSB", "IE_BEGIN 12\nREAD_LSB 12 1 1\n"},
      {"32-bit MSB", "IE_BEGIN 12\nREAD_MSB 12 2 4\n"},
      {"32-bit LSB", "IE_BEGIN 12\nREAD_LSB 12 2 4\n"},
      {"40-bit LSB", "IE_BEGIN 12\nREAD_LSB 12 6 1\n"},
      {"48-bit MSB", "IE_BEGIN 12\nREAD_MSB 12 7 1\n"},
      {"64-bit MSB", "IE_BEGIN 12\nREAD_MSB 12 8 1\n"},
      {"sized MSB with its mark", "IE_BEGIN 12\nREAD_MSB 12 10 8\nMARK_PAYLOAD 12\n"},
      {"sized LSB with its mark", "IE_BEGIN 12\nREAD_LSB 12 10 8\nMARK_PAYLOAD 12\n"},
  };
  std::vector<uint8_t> bytes(24);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(0xA7 * (i + 5));
  bytes[0] = 5;  // the sized values' bytes
  std::vector<FusionCase> cases;
  std::deque<std::string> names;  // the cases' names, which stay where they are as more are added
  for (const auto& [what, read] : reads) {
    const std::string lead = "IE_BEGIN 10\nREAD_MSB 10 1 8\nNOP\nIE_BEGIN 11\nREAD_MSB 11 1 3\nNOP\n";
    const std::string after = "NOP\nIE_BEGIN 13\nREAD_MSB 13 1 5\n";
    const std::string once = consts + Layer(lead + read + after);
    const std::string twice = consts + Layer(lead + read + after + read + after);
    for (size_t size = 1; size <= bytes.size(); ++size) {
      const std::vector<uint8_t> frame(bytes.begin(), bytes.begin() + long(size));
      const std::string& where =
          names.emplace_back(std::string(what) + " in " + std::to_string(size) + " bytes");
      cases.push_back({where.c_str(), once, frame});
      cases.push_back({where.c_str(), twice, frame});
    }
    cases.push_back({what, consts + "LAYER_BEGIN\nloop:\n" + lead + read + "JUMP c=@loop\n",
                     std::vector<uint8_t>(60000, 0x02)});
  }
  ExpectFusionEqualsPlain(cases);
}

// A fixed read with a range test of its value after it leads straight to the test's targets, near
// or too far ahead for the test's short targets (then the plain steps run), with either outcome;
// also after a block's reads, and after a read repeated.
TEST(CpuFusion, ReadsWithTheirTestEqualPlainExecution) {
  std::string farBody;
  for (int i = 0; i < 2800; ++i) farBody += "IE_BEGIN 11\nREAD_MSB 11 1 1\n";
  const std::vector<std::pair<const char*, std::string>> bodies = {{"near", "IE_BEGIN 11\nREAD_MSB 11 1 1\n"},
                                                                   {"far", farBody}};
  const std::vector<std::pair<const char*, std::string>> tests = {
      {"equal", "IE_EQ 10 1\nJUMP_TRUE c=@taken\n"},
      {"greater, with an else", "IE_GT 10 1\nJUMP_TRUE c=@taken\nJUMP c=@other\n"},
  };
  const std::vector<std::pair<const char*, std::string>> reads = {
      {"a single read", "IE_BEGIN 10\nREAD_MSB 10 1 8\n"},
      {"a block's last read", "IE_BEGIN 9\nREAD_MSB 9 1 4\nIE_BEGIN 10\nREAD_MSB 10 1 8\n"},
      {"a read repeated", "IE_BEGIN 10\nREAD_MSB 10 1 2\nNOP\nIE_BEGIN 10\nREAD_MSB 10 1 8\n"},
  };
  std::vector<FusionCase> cases;
  std::deque<std::string> names;  // the cases' names, which stay where they are as more are added
  for (const auto& [body, skipped] : bodies)
    for (const auto& [test, jump] : tests)
      for (const auto& [read, fields] : reads) {
        const std::string code = Layer(fields + jump + skipped +
                                       "JUMP c=@end\nother:\nIE_BEGIN 12\nREAD_MSB 12 1 "
                                       "3\nJUMP c=@end\ntaken:\nIE_BEGIN 13\nREAD_MSB 13 1 5\nend:\n");
        const std::string& what = names.emplace_back(std::string(read) + ", " + test + ", " + body);
        // The value 1, 2 and 0 (at bit 0, 4 or 2 as the read's place has it), and a frame without it.
        for (const std::vector<uint8_t>& frame :
             std::vector<std::vector<uint8_t>>{std::vector<uint8_t>(400, 0x00),
                                               std::vector<uint8_t>(400, 0x01),
                                               {0x00, 0x10, 0x40, 0, 0, 0, 0, 0, 0, 0x40, 1, 2},
                                               {0x01, 0x10, 0x04, 0, 0, 0, 0, 0, 0, 1, 1, 2},
                                               {0x02, 0x20, 0x08, 0, 0, 0, 0, 0, 0, 2, 2, 2},
                                               {0x01}})
          cases.push_back({what.c_str(), code, frame});
      }
  ExpectFusionEqualsPlain(cases);
}

// A read cut short with a payload mark after it lets the run go on with the result bit set: every
// single read after it, of any size, ends as the plain step does, also where the frame holds more
// bytes than the window (the window ends where the cut-short value would).
TEST(CpuFusion, ReadsAfterAReadCutShortEqualPlainExecution) {
  const std::string cut = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 10 8\nMARK_PAYLOAD 11\n";
  const std::vector<std::pair<const char*, std::string>> reads = {
      {"a 1-bit read", "IE_BEGIN 12\nREAD_MSB 12 1 1\n"},
      {"an 8-bit read", "IE_BEGIN 12\nREAD_MSB 12 1 8\n"},
      {"a 32-bit read", "IE_BEGIN 12\nREAD_MSB 12 2 4\n"},
      {"an LSB read", "IE_BEGIN 12\nREAD_LSB 12 1 5\n"},
      {"a 48-bit read", "IE_BEGIN 12\nREAD_MSB 12 6 1\n"},
      {"an LSB 64-bit read", "IE_BEGIN 12\nREAD_LSB 12 7 1\n"},
      {"a sized read with its mark", "IE_BEGIN 12\nREAD_MSB 12 10 8\nMARK_PAYLOAD 12\n"},
      {"a read of the same value", "IE_BEGIN 11\nREAD_MSB 11 1 8\n"},
  };
  std::vector<uint8_t> frame(40);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = uint8_t(0x5B * (i + 3));
  frame[0] = 30;  // the cut-short value's size in bytes
  std::vector<FusionCase> cases;
  for (const auto& [what, read] : reads) {
    // IE 6 holds 48 and IE 7 64.
    const std::string code = ".const 48\n.const 64\n" + Layer(cut + read + "IE_BEGIN 13\nREAD_MSB 13 1 8\n");
    for (const uint32_t window : {4u, 16u, 31u}) cases.push_back({what, code, frame, 1, {}, window});
    // The window ends with the frame, one byte short of the cut-short value's end, or at it.
    for (const size_t size : {5u, 30u, 31u})
      cases.push_back({what, code, std::vector<uint8_t>(frame.begin(), frame.begin() + long(size))});
  }
  ExpectFusionEqualsPlain(cases);
}

// A single end of a composite certainly begun in the instance, at a depth known at load, ends its
// node without testing it (a header's flags inside the header); where a result bit is set, the
// composite is not begun on every path or the run has moved on, the general step runs.
TEST(CpuFusion, SingleCompositeEndsEqualPlainExecution) {
  const std::string fields = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 4\n";
  const std::string after = "IE_BEGIN 12\nREAD_MSB 12 1 8\n";
  const std::string flags = "COMP_BEGIN 20\n" + fields + "COMP_END_MSB 20\n" + after;
  const std::vector<FusionCase> cases = {
      {"whole", Layer(flags), {1, 2, 3}},
      {"the frame ending inside the composite", Layer(flags), {1}},
      {"a cut-short value the payload mark lets through",
       Layer("COMP_BEGIN 20\nIE_BEGIN 6\nREAD_MSB 6 1 200\nMARK_PAYLOAD 6\nCOMP_END_MSB 20\n" + after),
       {1, 2, 3}},
      {"the end followed by a payload mark",
       Layer("COMP_BEGIN 20\nIE_BEGIN 6\nREAD_MSB 6 1 200\nMARK_PAYLOAD 6\nCOMP_END_MSB 20\nMARK_PAYLOAD "
             "20\n" +
             after),
       {1, 2, 3}},
      {"a second value of the composite", Layer(flags + flags), {1, 2, 3, 4, 5, 6}},
      {"inside a composite run",
       Layer("COMP_BEGIN 21\nCOMP_BEGIN 22\n" + flags + "COMP_END_MSB 22\nCOMP_END_MSB 21\n"),
       {1, 2, 3, 4}},
      // The frame before gives the composite a second value, from the arena, whose node this frame
      // gives to a second value of a field on a path that does not begin the composite.
      {"the composite begun on one path only",
       Layer("IE_BEGIN 13\nREAD_MSB 13 1 8\nIE_EQ 13 1\nJUMP_TRUE c=@other\nCOMP_BEGIN 20\nCOMP_END_MSB "
             "20\nCOMP_BEGIN 20\nJUMP c=@end\nother:\nCOMP_BEGIN 21\n" +
             fields + fields + "end:\nCOMP_END_MSB 20\n" + after),
       {1, 2, 3, 4, 5, 6},
       1,
       {2, 5, 6, 7}},
      {"a jump onto the end",
       Layer("COMP_BEGIN 20\nJUMP c=@end\n" + fields + "end:\nCOMP_END_MSB 20\n" + after),
       {1, 2}},
      {"a second instance", Layer(flags), {1, 2, 3, 4, 5, 6}, 2},
      {"begun in the instance before only",
       "LAYER_BEGIN\nCOMP_BEGIN 20\nLAYER_END_MSB\nLAYER_BEGIN\nCOMP_BEGIN 21\n" + fields +
           "COMP_END_MSB 20\n" + after + "LAYER_END_MSB\nEND\n",
       {1, 2, 3}},
  };
  ExpectFusionEqualsPlain(cases);
}

// A program that ends with its composites' ends writes the presence words back as two or three
// pairs of words, or the general way, as the program's range of words says: from one word to
// seven, with a constant written or none, in a second instance and after a frame before.
TEST(CpuFusion, ProgramEndsAfterCompositesEqualPlainExecution) {
  const std::string begins = "COMP_BEGIN 20\nCOMP_BEGIN 21\nCOMP_BEGIN 22\n";
  const std::string closes = "COMP_END_MSB 22\nCOMP_END_MSB 21\nCOMP_END_MSB 20\n";
  std::deque<std::string> names;  // the cases' names, which stay where they are
  std::vector<FusionCase> cases;
  for (uint32_t lastWord = 2; lastWord <= 8; ++lastWord)
    for (const std::string written : {"", "IE3_BITS_LEFT\n"}) {
      // A field's IE in each word from 1 to lastWord: each word's last IE.
      std::string fields;
      for (uint32_t w = 1; w <= lastWord; ++w) {
        const std::string ie = std::to_string(8 * w + 7);
        fields += "IE_BEGIN " + ie + "\nREAD_MSB " + ie + " 1 4\n";
      }
      const std::string code = ".ieids 80\n" + Layer(begins + fields + written + closes);
      const std::string name =
          "words 1 to " + std::to_string(lastWord) + (written.empty() ? "" : ", a constant written");
      names.push_back(name);
      cases.push_back({names.back().c_str(), code, std::vector<uint8_t>(4, 0x5A)});
      names.push_back(name + ", a second instance");
      cases.push_back({names.back().c_str(), code, std::vector<uint8_t>(6, 0xC3), 2});
      names.push_back(name + ", after a frame before");
      cases.push_back(
          {names.back().c_str(), code, std::vector<uint8_t>(4, 0x5A), 1, std::vector<uint8_t>(2, 0xA5)});
    }
  ExpectFusionEqualsPlain(cases);
}

// Nested composites that begin or end one after the other run as one step, each begin and end as
// it would on its own: the stop rule, the nesting bounds and jumps into the run included.
TEST(CpuFusion, CompositeRunsEqualPlainExecution) {
  const std::string begins = "COMP_BEGIN 20\nCOMP_BEGIN 21\nCOMP_BEGIN 22\n";
  const std::string fields = "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n";
  std::vector<FusionCase> cases;
  // Ends of one bit order, which run as one step, and of both, which do not.
  for (const std::string ends : {"COMP_END_MSB 22\nCOMP_END_MSB 21\nCOMP_END_MSB 20\n",
                                 "COMP_END_MSB 22\nCOMP_END_LSB 21\nCOMP_END_MSB 20\n"}) {
    const std::vector<FusionCase> some = {
        {"nested header", Layer(begins + fields + ends), std::vector<uint8_t>(4, 0x5A)},
        {"the same header twice", Layer(begins + fields + ends + begins + fields + ends),
         std::vector<uint8_t>(8, 0xC3)},
        {"ends after a cut-short value the payload mark lets through",
         Layer(begins + "IE_BEGIN 6\nREAD_MSB 6 1 200\nMARK_PAYLOAD 6\n" + ends),
         std::vector<uint8_t>(6, 0x11)},
        {"more ends than begins", Layer("COMP_BEGIN 20\n" + ends), std::vector<uint8_t>(2, 0x01)},
        {"begins beyond the nesting depth", "LAYER_BEGIN\nloop:\n" + begins + "JUMP c=@loop\n",
         std::vector<uint8_t>(2, 0x01)},
        {"jump into the middle of the ends",
         "LAYER_BEGIN\n" + begins +
             "JUMP c=@mid\nCOMP_END_MSB 22\nmid:\nCOMP_END_MSB 21\nCOMP_END_MSB 20\n"
             "LAYER_END_LSB\nEND\n",
         std::vector<uint8_t>(2, 0x01)},
    };
    cases.insert(cases.end(), some.begin(), some.end());
  }
  // The layer begin that starts a program runs with the composite begins after it as one step.
  std::string deep;  // as many begins after it as the nesting depth leaves room for, and one more
  for (uint32_t i = 0; i < CPU::kNestingDepth; ++i) deep += "COMP_BEGIN " + std::to_string(100 + i) + "\n";
  const std::string ieIds = ".ieids " + std::to_string(100 + CPU::kNestingDepth) + "\n";
  const std::string header = fields + "COMP_END_MSB 22\nCOMP_END_MSB 21\nCOMP_END_MSB 20\n";
  const std::vector<FusionCase> starts = {
      {"a composite with a value already among them",
       Layer("COMP_BEGIN 20\nCOMP_BEGIN 21\nCOMP_BEGIN 20\nCOMP_BEGIN 22\n" + header),
       std::vector<uint8_t>(4, 0x5A)},
      {"the first of them with a value already", Layer("COMP_BEGIN 20\nCOMP_BEGIN 20\nCOMP_END_MSB 20\n"),
       std::vector<uint8_t>(2, 0x01)},
      {"a second instance of the protocol", Layer(begins + header), std::vector<uint8_t>(8, 0xC3), 2},
      {"a jump back to the program's start",
       "start:\nLAYER_BEGIN\n" + begins + header + "LAYER_END_MSB\nJUMP c=@start\n",
       std::vector<uint8_t>(9, 0x3C)},
      {"begins up to the nesting depth",
       ieIds + "LAYER_BEGIN\n" + deep.substr(0, deep.rfind("COMP_BEGIN")) + "LAYER_END_MSB\nEND\n",
       std::vector<uint8_t>(2, 0x01)},
      {"begins beyond the nesting depth", ieIds + "LAYER_BEGIN\n" + deep + "LAYER_END_MSB\nEND\n",
       std::vector<uint8_t>(2, 0x01)},
  };
  cases.insert(cases.end(), starts.begin(), starts.end());
  // A run behind a field, at a depth known at load: with room for all of its begins it tests the
  // depth for none of them. Filling the nesting stack exactly, one begin more than it holds, with a
  // composite that has a value already, again after a frame before, in a second instance, and
  // repeated in a loop until the frame's end or the arena is full.
  const std::string field = "IE_BEGIN 10\nREAD_MSB 10 1 8\n";
  const std::string closes = "COMP_END_MSB 22\nCOMP_END_MSB 21\nCOMP_END_MSB 20\n";
  const std::string toFull = deep.substr(0, deep.rfind("COMP_BEGIN"));  // from depth 1 to the last
  const std::vector<FusionCase> behind = {
      {"a run behind a field", Layer(field + begins + fields + closes), std::vector<uint8_t>(3, 0x5A)},
      {"a run behind a field at the frame's end", Layer(field + begins + fields + closes), {0x5A}},
      {"a run behind a field, a composite with a value already",
       Layer(field + "COMP_BEGIN 20\nCOMP_BEGIN 21\nCOMP_BEGIN 20\n" + fields + closes),
       std::vector<uint8_t>(3, 0x5A)},
      {"a run behind a field after a frame decoded before", Layer(field + begins + fields + closes),
       std::vector<uint8_t>(3, 0x5A), 1, std::vector<uint8_t>(3, 0xA5)},
      {"a run behind a field in a second instance", Layer(field + begins + fields + closes),
       std::vector<uint8_t>(6, 0xC3), 2},
      {"a run behind a field that fills the nesting stack",
       ieIds + "LAYER_BEGIN\n" + field + toFull + "LAYER_END_MSB\nEND\n", std::vector<uint8_t>(2, 0x01)},
      {"a run behind a field one begin beyond the nesting stack",
       ieIds + "LAYER_BEGIN\n" + field + deep + "LAYER_END_MSB\nEND\n", std::vector<uint8_t>(2, 0x01)},
      {"a run behind a field in a loop to the frame's end",
       Layer("loop:\n" + field + begins + closes + "JUMP c=@loop\n"), std::vector<uint8_t>(9, 0x77)},
      {"a run behind a field in a loop until the arena is full",
       Layer("loop:\n" + field + begins + closes + "JUMP c=@loop\n"), std::vector<uint8_t>(8000, 0x77)},
  };
  cases.insert(cases.end(), behind.begin(), behind.end());
  // Up to seven distinct composites, the first run of the protocol after a Reset writes without
  // testing them; more take the tests. Each run with a composite begun inside them, alone, after
  // a frame decoded before and as the protocol's second instance in the frame.
  for (uint32_t n : {1u, 2u, 7u, 8u, 9u}) {
    std::string opened, closed;
    for (uint32_t i = 0; i < n; ++i) {
      opened += "COMP_BEGIN " + std::to_string(20 + i) + "\n";
      closed = "COMP_END_MSB " + std::to_string(20 + i) + "\n" + closed;
    }
    const std::string code =
        ieIds + Layer(opened +
                      "IE_BEGIN 10\nREAD_MSB 10 1 8\nCOMP_BEGIN 90\nIE_BEGIN 11\nREAD_MSB 11 1 8\n"
                      "COMP_END_MSB 90\n" +
                      closed);
    cases.push_back({"distinct composites after the layer begin", code, {0x12, 0x34}});
    cases.push_back({"distinct composites at the frame's end", code, {}});
    cases.push_back({"distinct composites after a frame decoded before", code, {0x56, 0x78}, 1, {0x9A}});
    cases.push_back({"distinct composites in a second instance", code, {0x12, 0x34, 0x56, 0x78}, 2});
  }
  // Ends of composites begun on every path before them, or not: on one path only, in an earlier
  // instance of the protocol.
  const std::string oneWay =
      "LAYER_BEGIN\nCOMP_BEGIN 20\nIE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@past\n"
      "COMP_BEGIN 21\npast:\nCOMP_END_MSB 21\nCOMP_END_MSB 20\nLAYER_END_MSB\nEND\n";
  // In the frame before, IE 21's second value takes a node that IE 11's second value takes here.
  const std::string twoValues =
      "LAYER_BEGIN\nCOMP_BEGIN 20\nIE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@past\n"
      "COMP_BEGIN 21\nCOMP_BEGIN 21\npast:\nIE_BEGIN 11\nREAD_MSB 11 1 8\nIE_BEGIN 11\nREAD_MSB 11 1 8\n"
      "COMP_END_MSB 21\nCOMP_END_MSB 20\nLAYER_END_MSB\nEND\n";
  // One path begins the composite once more: where the paths meet, the depth is not known.
  const std::string deeperOneWay =
      "LAYER_BEGIN\nCOMP_BEGIN 20\nIE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@past\n"
      "COMP_BEGIN 20\npast:\nCOMP_END_MSB 20\nCOMP_END_MSB 20\nCOMP_END_MSB 20\nIE_BEGIN 11\n"
      "READ_MSB 11 1 8\nLAYER_END_MSB\nEND\n";
  const std::vector<FusionCase> ends = {
      {"ends of composites begun on one path: taken", oneWay, {0x01, 0x00}},
      {"ends of composites begun on one path: not taken", oneWay, {0x02, 0x00}},
      {"ends of composites begun in the instance before",
       "LAYER_BEGIN\nCOMP_BEGIN 21\nCOMP_BEGIN 20\nLAYER_BEGIN\nCOMP_END_MSB 20\nCOMP_END_MSB 21\n"
       "LAYER_END_MSB\nLAYER_END_MSB\nEND\n",
       {0x01, 0x00}},
      {"ends of composites begun on one path, after a frame that took the other",
       twoValues,
       {0x01, 0xAA, 0xBB},
       1,
       {0x02, 0xCC, 0xDD}},
      {"ends that end the run, one composite ended twice",
       "LAYER_BEGIN\nCOMP_BEGIN 20\nCOMP_END_MSB 20\nCOMP_END_MSB 20\nLAYER_END_MSB\nEND\n",
       {0x01}},
      {"more ends than the depth on one path: taken", deeperOneWay, {0x01, 0x02}},
      {"more ends than the depth on one path: not taken", deeperOneWay, {0x02, 0x02}},
      {"ends that end the run, without a layer begin",
       "COMP_BEGIN 20\nCOMP_BEGIN 21\nCOMP_END_MSB 21\nCOMP_END_MSB 20\nLAYER_END_MSB\nEND\n",
       {0x01}},
      {"ends that end the run, a layer begin on one path only",
       "IE_BEGIN 10\nREAD_MSB 10 1 8\nIE_EQ 10 1\nJUMP_TRUE c=@past\nLAYER_BEGIN\npast:\nCOMP_BEGIN 20\n"
       "COMP_END_MSB 20\nLAYER_END_MSB\nEND\n",
       {0x01}},
      {"ends of composites begun in a loop", Layer("loop:\n" + begins + header + "JUMP c=@loop\n"),
       std::vector<uint8_t>(6, 0x99)},
  };
  cases.insert(cases.end(), ends.begin(), ends.end());
  ExpectFusionEqualsPlain(cases);
}
