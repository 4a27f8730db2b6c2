#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/cpu.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "install_tree.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/decode_digest.h"
#include "testing/protocols/din_assembler.h"

namespace {

using namespace testing_support;
using install_tree::Tree;

constexpr const char* kPrelude = ".const 0\n.const 1\n.const 8\n.const 0\n";

// "Sel" reads three 32-bit values of IE 5 ("Sel.v"), then one byte (IE 6, "Sel.p"), which it
// marks as the payload, then one more byte (IE 7); its selectors test Sel.v. IE 8 ("Sel.absent")
// is never decoded.
constexpr const char* kSelProgram = R"(.ieids 9
LAYER_BEGIN
IE_BEGIN 5
READ_MSB 5 1 32
IE_BEGIN 5
READ_MSB 5 1 32
IE_BEGIN 5
READ_MSB 5 1 32
IE_BEGIN 6
READ_MSB 6 1 8
MARK_PAYLOAD 6
IE_BEGIN 7
READ_MSB 7 1 8
LAYER_END_MSB
END
)";

// A protocol that records where it starts: IE 5 begins at its position and holds its bits left.
constexpr const char* kWindowProgram = R"(.ieids 6
LAYER_BEGIN
IE3_BITS_LEFT
IE_BEGIN 5
IE_COPY_PUSH 5 3
POP
LAYER_END_MSB
END
)";

void AddProtocol(Tree& tree, const std::string& name, const char* program, uint32_t ieCount,
                 std::vector<CtiNode> fields) {
  CtiBuilder catalogue;
  catalogue.NodeCount(ieCount)
      .Constant(NumberConstant(0, "zero", 0))
      .Constant(NumberConstant(1, "one", 1))
      .Constant(NumberConstant(2, "eight", 8))
      .Constant(NumberConstant(3, "bits_left", 0))
      .Root(Compound(4, name, std::move(fields)));
  DinBuilder din = AssembleDin(std::string(kPrelude) + program);
  tree.AddProtocol(name, catalogue, &din);
}

std::string Stack(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>" + body +
         "</protocol_stack>";
}

std::string Protocol(const std::string& name, int pid, const std::string& next = "",
                     const char* type = "din") {
  return "<protocol name=\"" + name + "\" pid=\"" + std::to_string(pid) + "\" protocol_type=\"" + type +
         "\">" + next + "</protocol>";
}

std::string Next(const std::string& name, int pid, const std::string& conditions, bool isDefault = false) {
  return "<next_protocol default=\"" + std::string(isDefault ? "1" : "0") + "\" name=\"" + name +
         "\" pid=\"" + std::to_string(pid) + "\">" + conditions + "</next_protocol>";
}

std::string Condition(const std::string& alg, const std::string& values, const std::string& ie = "Sel.v") {
  return "<condition alg=\"" + alg + "\" ie_id=\"0\" ie_name=\"" + ie + "\" values=\"" + values + "\"/>";
}

// A tree with Sel, A, B and D (A, B and D record their window) and the stack of `stackText` as
// stk/t.stk; decodes frames from Sel with a machine of its own.
class ChainFixture {
 public:
  explicit ChainFixture(const std::string& stackText, int reasmMode = -1) {
    AddProtocol(tree_, "Sel", kSelProgram, 9,
                {Field(4, 5, "Sel.v", 32), Field(4, 6, "Sel.p", 8), Field(4, 7, "Sel.q", 8),
                 Field(4, 8, "Sel.absent", 8)});
    for (const char* name : {"A", "B", "D"})
      AddProtocol(tree_, name, kWindowProgram, 6, {Field(4, 5, std::string(name) + ".w", 0)});
    AddProtocol(tree_, "Z", ".ieids 5\nLAYER_BEGIN\nLAYER_END_MSB\nEND\n", 5, {});
    AddProtocol(tree_, "Y", ".ieids 6\nLAYER_BEGIN\nIE_BEGIN 5\nREAD_MSB 5 1 8\nLAYER_END_MSB\nEND\n", 6,
                {Field(4, 5, "Y.v", 8)});
    // W reads its window's first byte and marks it as the payload.
    AddProtocol(tree_, "W",
                ".ieids 6\nLAYER_BEGIN\nIE_BEGIN 5\nREAD_MSB 5 1 8\nMARK_PAYLOAD 5\nLAYER_END_MSB\nEND\n", 6,
                {Field(4, 5, "W.v", 8)});
    // F reads one byte inside a composite: a layer whose composite begins with it (at the first
    // step of an untouched run, which marks the composite begun in the bytes the run starts from).
    AddProtocol(tree_, "F",
                ".ieids 7\nLAYER_BEGIN\nCOMP_BEGIN 5\nIE_BEGIN 6\nREAD_MSB 6 1 8\nCOMP_END_MSB 5\n"
                "LAYER_END_MSB\nEND\n",
                7, {Compound(5, "F.h", {Field(4, 6, "F.v", 8)})});
    if (reasmMode >= 0) tree_.AddModule(reasmMode, "R");
    tree_.AddStack("stk/t.stk", stackText);
    protocols_ = tree_.MakeProtocolCatalogue();
    stacks_ = std::make_unique<install_tree::StackCatalogue>(tree_.dirs(), protocols_.get());
    stk_ = stacks_->CreateStkInstanceByName("t.stk");
    if (stk_) res_ = CDecRes::CreateInstance(stk_, 65536);
    cpu_ = CPU::CreateInstance(65536);
  }
  ~ChainFixture() {
    CDecRes::DeleteInstance(res_);
    if (stk_) stk_->DeleteInstance();
    delete cpu_;
  }

  bool Ok() const { return stk_ && res_ && cpu_; }

  // Decodes a frame of Sel's three values, then the bytes 0xAA 0xBB, from the root.
  int Decode(std::vector<uint32_t> values) { return DecodeWith(res_, cpu_, std::move(values)); }

  // The same into `res` with the machine `cpu` (may be NULL).
  int DecodeWith(CDecRes* res, CPU* cpu, std::vector<uint32_t> values) {
    std::vector<uint8_t> bytes;
    for (uint32_t v : values)
      for (int i = 3; i >= 0; --i) bytes.push_back(uint8_t(v >> (8 * i)));
    bytes.push_back(0xAA);
    bytes.push_back(0xBB);
    return DecodeBytesWith(res, cpu, std::move(bytes), stk_->GetRootProtocol());
  }

  // Decodes the bytes from protocol id `first`.
  int DecodeBytes(std::vector<uint8_t> bytes, uint32_t first) {
    return DecodeBytesWith(res_, cpu_, std::move(bytes), stk_->GetProtocolById(first));
  }

  int DecodeBytesWith(CDecRes* res, CPU* cpu, std::vector<uint8_t> bytes, CProtocol* first) {
    frame_ = std::move(bytes);
    ctxt_.stk = stk_;
    ctxt_.cpu = cpu;
    ctxt_.decRes = res;
    ctxt_.arenaRoot = res->GetRoot();
    ctxt_.frameBytes = frame_.data();
    ctxt_.frameLength = uint32_t(frame_.size());
    ctxt_.bitPos = ctxt_.startBit = 0;
    ctxt_.bitLength = uint32_t(8 * frame_.size());
    ctxt_.payload = {};
    res->Reset(&ctxt_);
    return first->Decode(&ctxt_);
  }

  // The name of the protocol decoded after Sel, "" when none.
  std::string Chosen() {
    CProtocol* next = stk_->GetRootProtocol()->GetNextProtocol();
    return next ? next->GetProtocolName() : "";
  }

  CStk* Stk() { return stk_; }
  CDecRes* Res() { return res_; }
  CDecCtxt& Ctxt() { return ctxt_; }

 private:
  Tree tree_;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols_;
  std::unique_ptr<install_tree::StackCatalogue> stacks_;
  CStk* stk_ = nullptr;
  CDecRes* res_ = nullptr;
  CPU* cpu_ = nullptr;
  CDecCtxt ctxt_;
  std::vector<uint8_t> frame_;
};

// Sel -> A when the condition holds, else -> D (the default).
std::string OneCondition(const std::string& alg, const std::string& values, const std::string& ie = "Sel.v") {
  return Stack(Protocol("Sel", 0, Next("A", 1, Condition(alg, values, ie)) + Next("D", 2, "", true)) +
               Protocol("A", 1) + Protocol("D", 2));
}

TEST(Selection, ConditionTypes) {
  const uint32_t minus1 = 0xFFFFFFFFu;
  struct Case {
    const char* name;
    const char* alg;
    const char* values;
    std::vector<uint32_t> v;
    bool chosen;
  };
  const std::vector<Case> cases = {
      {"EQ listed with a space", "EQ", "1, 2", {9, 2, 9}, true},
      {"EQ not listed", "EQ", "1, 2", {3, 3, 3}, false},
      {"EQ 0 listed", "EQ", "9, 0", {5, 0, 5}, true},
      {"EQ 0 not listed: a table's empty places do not hold it", "EQ", "7, 9", {0, 0, 0}, false},
      {"GT signed: -1 is not above 5", "GT", "5", {minus1, 5, 0}, false},
      {"GT", "GT", "5", {0, 6, 0}, true},
      {"GE", "GE", "5", {5, 0, 0}, true},
      {"LT signed: -1 is below 5", "LT", "5", {minus1, 9, 9}, true},
      {"LE equal", "LE", "5", {5, 9, 9}, true},
      {"LE below", "LE", "5", {4, 9, 9}, true},
      {"LE above", "LE", "5", {6, 6, 6}, false},
      {"NE all equal", "NE", "0", {0, 0, 0}, false},
      {"NE one differs", "NE", "0", {0, 0, 1}, true},
      {"RNG low end", "RNG", "10-20", {10, 0, 0}, true},
      {"RNG high end", "RNG", "10-20", {20, 0, 0}, true},
      {"RNG above", "RNG", "10-20", {21, 0, 0}, false},
      {"RNG unsigned: all ones is above", "RNG", "0-20", {minus1, 99, 99}, false},
      {"RNG ignores what follows the range", "RNG", "5-9,12", {12, 12, 12}, false},
      {"PRES", "PRES", "", {0, 0, 0}, true},
      {"unknown algorithm never holds", "XX", "0", {0, 0, 0}, false},
      // The ends of the signed and unsigned ranges (a number past them reads as the largest).
      {"GT the largest signed value never holds",
       "GT",
       "99999999999",
       {0x7FFFFFFFu, minus1, 0x80000000u},
       false},
      {"GE the largest signed value", "GE", "2147483647", {0x80000000u, 0x7FFFFFFFu, 0}, true},
      {"LT the largest signed value", "LT", "2147483647", {0x7FFFFFFFu, 0x7FFFFFFFu, 0x80000000u}, true},
      {"LE the largest signed value always holds",
       "LE",
       "2147483647",
       {0x7FFFFFFFu, 0x7FFFFFFFu, 0x80000000u},
       true},
      {"GT 0: the smallest signed value is not above", "GT", "0", {0x80000000u, 0, 0}, false},
      {"NE the largest signed value", "NE", "2147483647", {0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu}, false},
      {"RNG up to the largest signed value", "RNG", "0-2147483647", {0x80000000u, minus1, 0x7FFFFFFFu}, true},
      {"RNG low above high never holds", "RNG", "20-10", {15, 10, 20}, false},
      {"RNG of one value", "RNG", "7-7", {6, 8, 7}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ChainFixture f(OneCondition(c.alg, c.values));
    ASSERT_TRUE(f.Ok());
    EXPECT_EQ(f.Decode(c.v), 0);
    EXPECT_EQ(f.Chosen(), c.chosen ? "A" : "D");
    EXPECT_EQ(f.Res()->IsProtocolPresent(1), c.chosen);
    EXPECT_EQ(f.Res()->IsProtocolPresent(2), !c.chosen);
    EXPECT_EQ(f.Ctxt().parentProtocolId, 0u);
  }
}

// The values text of `count` numbers from `first` on, then `last`.
std::string ManyValues(uint32_t first, uint32_t count, uint32_t last) {
  std::string text;
  for (uint32_t i = 0; i < count; ++i) text += std::to_string(first + i) + ",";
  return text + std::to_string(last);
}

TEST(Selection, AlternativesSelectorsAndDefaults) {
  struct Case {
    const char* name;
    std::string stack;
    std::string chosen;
  };
  const std::string tail = Protocol("A", 1) + Protocol("B", 2) + Protocol("D", 3);
  const std::vector<Case> cases = {
      {"second condition of a selector holds",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("EQ", "77") + Condition("EQ", "2"))) + tail), "A"},
      {"two selectors hold: the first wins",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("EQ", "2")) + Next("B", 2, Condition("PRES", ""))) +
             tail),
       "A"},
      {"only the later selector holds",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("EQ", "77")) + Next("B", 2, Condition("EQ", "3"))) +
             tail),
       "B"},
      {"none holds and there is no default: the chain ends",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("EQ", "77"))) + tail), ""},
      {"a selector without conditions never holds",
       Stack(Protocol("Sel", 0, Next("A", 1, "") + Next("D", 3, "", true)) + tail), "D"},
      {"a condition on an IE the catalogue lacks never holds",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("PRES", "", "Sel.none")) + Next("D", 3, "", true)) +
             tail),
       "D"},
      {"PRES holds for a decoded IE",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("PRES", "", "Sel.q")) + Next("D", 3, "", true)) +
             tail),
       "A"},
      {"PRES does not hold for an IE without a value",
       Stack(Protocol("Sel", 0, Next("A", 1, Condition("PRES", "", "Sel.absent")) + Next("D", 3, "", true)) +
             tail),
       "D"},
      // Sel.v holds 1, 2 and 3; Sel.q holds 0xBB.
      {"a later value chooses the earlier selector",
       Stack(Protocol("Sel", 0, Next("B", 2, Condition("EQ", "3")) + Next("A", 1, Condition("EQ", "1"))) +
             tail),
       "B"},
      {"a value listed by two selectors: the first wins",
       Stack(Protocol("Sel", 0, Next("B", 2, Condition("EQ", "9, 2")) + Next("A", 1, Condition("EQ", "2"))) +
             tail),
       "B"},
      {"a comparison before a listed value",
       Stack(Protocol("Sel", 0, Next("B", 2, Condition("GT", "2")) + Next("A", 1, Condition("EQ", "1"))) +
             tail),
       "B"},
      {"listed values of two IEs",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "9")) +
                          Next("B", 2, Condition("EQ", "8") + Condition("EQ", "187", "Sel.q")) +
                          Next("D", 3, Condition("EQ", "1"))) +
             tail),
       "B"},
      // Two IEs listing the same values (a port pair) are looked up in one table.
      {"the same values on two IEs: the second IE's value",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "5, 187") + Condition("EQ", "5, 187", "Sel.q")) +
                          Next("D", 3, "", true)) +
             tail),
       "A"},
      {"the same values on two IEs: the second IE's earlier selector",
       Stack(Protocol("Sel", 0,
                      Next("B", 2, Condition("EQ", "187") + Condition("EQ", "187", "Sel.q")) +
                          Next("A", 1, Condition("EQ", "3") + Condition("EQ", "3", "Sel.q"))) +
             tail),
       "B"},
      {"the same values on two IEs: the first IE's earlier selector",
       Stack(Protocol("Sel", 0,
                      Next("B", 2, Condition("EQ", "3") + Condition("EQ", "3", "Sel.q")) +
                          Next("A", 1, Condition("EQ", "187") + Condition("EQ", "187", "Sel.q"))) +
             tail),
       "B"},
      {"the same values on an absent IE and a present one",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "2, 9", "Sel.absent") + Condition("EQ", "2, 9")) +
                          Next("D", 3, "", true)) +
             tail),
       "A"},
      {"the same values on two IEs, listed by neither",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "7, 9") + Condition("EQ", "7, 9", "Sel.q")) +
                          Next("D", 3, "", true)) +
             tail),
       "D"},
      // Comparisons with one value ahead of a table of several values (a header's fragment fields
      // before its type field). Sel.p holds 0xAA (170).
      {"a comparison with one value before a table holds",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "170", "Sel.q")) + Next("B", 2, Condition("EQ", "1, 2"))) +
             tail),
       "A"},
      {"comparisons with one value before a table fail: the table chooses",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "187", "Sel.q") + Condition("EQ", "99", "Sel.p")) +
                          Next("B", 2, Condition("EQ", "3, 7")) + Next("D", 3, Condition("EQ", "1, 8"))) +
             tail),
       "B"},
      {"the second comparison with one value holds",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "187", "Sel.q") + Condition("EQ", "170", "Sel.p")) +
                          Next("B", 2, Condition("EQ", "1, 2"))) +
             tail),
       "A"},
      {"a comparison with one value holds for a later value",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "3")) + Next("B", 2, Condition("EQ", "187, 5", "Sel.q"))) +
             tail),
       "A"},
      {"NE holds for a later value",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "1")) + Next("B", 2, Condition("EQ", "187, 5", "Sel.q"))) +
             tail),
       "A"},
      {"a comparison with one value on an absent IE before a table",
       Stack(Protocol(
                 "Sel", 0,
                 Next("A", 1, Condition("NE", "0", "Sel.absent")) + Next("B", 2, Condition("EQ", "2, 5"))) +
             tail),
       "B"},
      {"a table on an absent IE after a comparison that fails",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "187", "Sel.q")) +
                          Next("B", 2, Condition("EQ", "2, 5", "Sel.absent")) + Next("D", 3, "", true)) +
             tail),
       "D"},
      {"a comparison after a table's earlier selector",
       Stack(Protocol("Sel", 0,
                      Next("B", 2, Condition("EQ", "1, 9")) + Next("A", 1, Condition("NE", "0", "Sel.q"))) +
             tail),
       "B"},
      {"a comparison between a table's selectors",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "7, 8")) + Next("B", 2, Condition("NE", "0", "Sel.q")) +
                          Next("D", 3, Condition("EQ", "3, 4"))) +
             tail),
       "B"},
      {"a comparison of two values and one value listed",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("GT", "200", "Sel.q")) + Next("B", 2, Condition("EQ", "3")) +
                          Next("D", 3, Condition("EQ", "170", "Sel.p"))) +
             tail),
       "B"},
      {"a value among many listed",
       Stack(Protocol("Sel", 0,
                      Next("B", 2, Condition("EQ", ManyValues(100, 60, 7))) +
                          Next("A", 1, Condition("EQ", ManyValues(200, 60, 3)))) +
             tail),
       "A"},
      // More values than a table holds are searched in order.
      {"a value among thousands listed",
       Stack(Protocol("Sel", 0,
                      Next("B", 2, Condition("EQ", ManyValues(1000, 3000, 99))) +
                          Next("A", 1, Condition("EQ", ManyValues(5000, 3000, 2)))) +
             tail),
       "A"},
      {"none of thousands listed",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", ManyValues(1000, 3000, 99))) + Next("D", 3, "", true)) +
             tail),
       "D"},
  };
  // With fusion off the selectors are walked as they are; on, they are compiled into tables.
  for (bool fusion : {true, false}) {
    CDinProgram::SetFusion(fusion);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fusion ? "" : ", without fusion"));
      ChainFixture f(c.stack);
      ASSERT_TRUE(f.Ok());
      EXPECT_EQ(f.Decode({1, 2, 3}), 0);
      EXPECT_EQ(f.Chosen(), c.chosen);
      EXPECT_EQ(f.Res()->GetLastProtocol()->GetProtocolName(),
                c.chosen.empty() ? std::string("Sel") : c.chosen);
    }
  }
  CDinProgram::SetFusion(true);
}

// The plans for IEs of one value each (a type field, a port pair, a header's fragment fields
// before its type field) over every value of a byte, the unlisted ones among them landing in the
// tables' empty places and in those of other values.
TEST(Selection, IesOfOneValueOverEveryByte) {
  struct Case {
    const char* name;
    std::string stack;
    std::string (*chosen)(uint32_t p, uint32_t q);
  };
  const std::string tail = Protocol("A", 1) + Protocol("B", 2) + Protocol("D", 3) + Protocol("Z", 4);
  const Case cases[] = {
      {"one table",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "1, 3", "Sel.p")) +
                          Next("B", 2, Condition("EQ", "2", "Sel.p")) + Next("D", 3, "", true)) +
             tail),
       [](uint32_t p, uint32_t) -> std::string { return p == 1 || p == 3 ? "A"
                                                        : p == 2         ? "B"
                                                                         : "D"; }},
      {"a pair",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "1, 3", "Sel.p") + Condition("EQ", "1, 3", "Sel.q")) +
                          Next("B", 2, Condition("EQ", "2", "Sel.p") + Condition("EQ", "2", "Sel.q")) +
                          Next("D", 3, "", true)) +
             tail),
       [](uint32_t p, uint32_t q) -> std::string {
         return p == 1 || p == 3 || q == 1 || q == 3 ? "A" : p == 2 || q == 2 ? "B" : "D";
       }},
      {"comparisons with one value before a table",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("NE", "187", "Sel.q") + Condition("EQ", "9", "Sel.q")) +
                          Next("B", 2, Condition("EQ", "1, 2", "Sel.p")) +
                          Next("D", 3, Condition("EQ", "3, 4", "Sel.p")) + Next("Z", 4, "", true)) +
             tail),
       [](uint32_t p, uint32_t q) -> std::string {
         return q != 187 ? "A" : p == 1 || p == 2 ? "B" : p == 3 || p == 4 ? "D" : "Z";
       }},
      {"an equal and a not equal comparison before a table",
       Stack(Protocol("Sel", 0,
                      Next("A", 1, Condition("EQ", "9", "Sel.q")) +
                          Next("B", 2, Condition("NE", "200", "Sel.q")) +
                          Next("D", 3, Condition("EQ", "1, 2", "Sel.p")) + Next("Z", 4, "", true)) +
             tail),
       [](uint32_t p, uint32_t q) -> std::string {
         return q == 9 ? "A" : q != 200 ? "B" : p == 1 || p == 2 ? "D" : "Z";
       }},
  };
  // Every value of one byte against a few of the other: listed by either selector and by none.
  std::vector<std::pair<uint32_t, uint32_t>> grid;
  for (uint32_t few : {0u, 1u, 2u, 3u, 9u, 187u, 200u})
    for (uint32_t every = 0; every < 256; ++every) {
      grid.emplace_back(every, few);
      grid.emplace_back(few, every);
    }
  for (bool fusion : {true, false}) {
    CDinProgram::SetFusion(fusion);
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (fusion ? "" : ", without fusion"));
      ChainFixture f(c.stack);
      ASSERT_TRUE(f.Ok());
      int mismatches = 0;
      for (const auto& [p, q] : grid) {
        std::vector<uint8_t> bytes(12, 0);
        bytes.push_back(uint8_t(p));
        bytes.push_back(uint8_t(q));
        ASSERT_EQ(f.DecodeBytes(bytes, 0), 0);
        if (f.Chosen() == c.chosen(p, q)) continue;
        ADD_FAILURE() << "p " << p << " q " << q << ": " << f.Chosen();
        if (++mismatches == 5) break;
      }
    }
  }
  CDinProgram::SetFusion(true);
}

TEST(Selection, PayloadFieldIsTheNextWindow) {
  ChainFixture f(Stack(Protocol("Sel", 0, Next("A", 1, "", true)) + Protocol("A", 1)));
  ASSERT_TRUE(f.Ok());
  EXPECT_EQ(f.Decode({1, 2, 3}), 0);
  _SIE_Value* w = nullptr;
  ASSERT_EQ(f.Res()->GetIeValue(1, 5, w), 0);
  EXPECT_EQ(w->begin_bit, 96u);  // Sel.p, the payload byte
  EXPECT_EQ(w->value, 8u);       // exactly its bits are left
  EXPECT_FALSE(f.Ctxt().payload.set);
}

TEST(Selection, WithoutPayloadTheNextProtocolContinues) {
  // Z marks no payload, so A continues where Z stopped within the same window.
  ChainFixture f(Stack(Protocol("Sel", 0, Next("Z", 1, "", true)) + Protocol("Z", 1, Next("A", 2, "", true)) +
                       Protocol("A", 2)));
  ASSERT_TRUE(f.Ok());
  EXPECT_EQ(f.Decode({1, 2, 3}), 0);
  _SIE_Value* w = nullptr;
  ASSERT_EQ(f.Res()->GetIeValue(2, 5, w), 0);
  EXPECT_EQ(w->begin_bit, 96u);  // Sel's payload window, where Z left the position
  EXPECT_EQ(w->value, 8u);
}

TEST(Selection, CycleWithoutConsumingEndsWithDataEnded) {
  // Z consumes nothing; W makes its first byte the next window, which from the second hop on is
  // the window it started with.
  for (const char* cycling : {"Z", "W"}) {
    SCOPED_TRACE(cycling);
    ChainFixture f(Stack(Protocol("Sel", 0, Next(cycling, 1, "", true)) +
                         Protocol(cycling, 1, Next(cycling, 1, "", true))));
    ASSERT_TRUE(f.Ok());
    EXPECT_EQ(f.Decode({1, 2, 3}), DEC_RES_DATA_ENDED);
    ASSERT_NE(f.Res()->GetLastProtocol(), nullptr);
    EXPECT_STREQ(f.Res()->GetLastProtocol()->GetProtocolName(), cycling);
    _SProtocol_Value* inst = nullptr;
    ASSERT_EQ(f.Res()->GetProtocolValue(1, inst), 0);
    int instances = 1;
    while (CDecRes::GetNextProtocolValue(inst) == 0) ++instances;
    EXPECT_GT(instances, 1);
    EXPECT_LE(instances, 64);
  }
}

// A protocol that follows itself: each instance's own value chooses what comes after it. Z (which
// consumes nothing) leads to Y over the frame's bytes 1, 1, 2: Y, Y, Y and then A.
TEST(Selection, RepeatedProtocolSelectsByItsLatestInstance) {
  ChainFixture f(
      Stack(Protocol("Z", 0, Next("Y", 1, "", true)) +
            Protocol("Y", 1,
                     Next("Y", 1, Condition("EQ", "1", "Y.v")) + Next("A", 2, Condition("EQ", "2", "Y.v"))) +
            Protocol("A", 2)));
  ASSERT_TRUE(f.Ok());
  EXPECT_EQ(f.Decode({0x01010200}), 0);
  _SProtocol_Value* inst = nullptr;
  ASSERT_EQ(f.Res()->GetProtocolValue(1, inst), 0);
  std::vector<uint32_t> values;
  do values.push_back(inst->slots[5].first->value);
  while (CDecRes::GetNextProtocolValue(inst) == 0);
  EXPECT_EQ(values, (std::vector<uint32_t>{1, 1, 2}));
  EXPECT_TRUE(f.Res()->IsProtocolPresent(2));
}

TEST(Selection, ReassemblyProtocol) {
  const std::string stack = Stack(Protocol("Sel", 0, Next("R", 1, "", true)) +
                                  Protocol("R", 1, Next("A", 2, "", true), "reasm") + Protocol("A", 2));
  // A bound module's result is the protocol's result, and nothing is selected after it.
  {
    ChainFixture f(stack, 3);
    ASSERT_TRUE(f.Ok());
    ASSERT_NE(f.Stk()->GetProtocolById(1)->GetReassembleObject(), nullptr);
    EXPECT_EQ(f.Decode({1, 2, 3}), 0);
    EXPECT_EQ(f.Res()->GetLastProtocol(), f.Stk()->GetProtocolById(1));
    EXPECT_FALSE(f.Res()->IsProtocolPresent(2));
  }
  // Without a module the protocol is decoded by selection alone.
  {
    ChainFixture f(stack);
    ASSERT_TRUE(f.Ok());
    EXPECT_EQ(f.Decode({1, 2, 3}), 0);
    EXPECT_TRUE(f.Res()->IsProtocolPresent(2));
    EXPECT_EQ(f.Ctxt().parentProtocolId, 1u);
  }
}

TEST(Selection, TruncationShowsInTheResultWhileSelectionGoesOn) {
  ChainFixture f(OneCondition("EQ", "1"));
  ASSERT_TRUE(f.Ok());
  // Two values only: the third read is cut short, but the first value already selects A.
  EXPECT_EQ(f.Decode({1}) & DEC_RES_DATA_ENDED, DEC_RES_DATA_ENDED);
  EXPECT_EQ(f.Chosen(), "A");
  EXPECT_EQ(f.Res()->GetResultBits() & DEC_RES_DATA_ENDED, DEC_RES_DATA_ENDED);
}

// A program runs only on a result that lays out its protocol with the program's IE count, also
// between decodes into results that do (which the protocol remembers having checked).
TEST(Selection, ProgramRunsOnlyOnAResultLaidOutForIt) {
  ChainFixture f(Stack(Protocol("Sel", 0)));
  ASSERT_TRUE(f.Ok());
  std::unique_ptr<CPU> cpu(CPU::CreateInstance(65536));
  const _SDecResProtocolShape fewerIes{8, nullptr, 0};
  const _SDecResProtocolShape sameIes{9, nullptr, 0};
  struct Case {
    const char* name;
    const _SDecResProtocolShape* shapes;
    uint32_t count;
    bool machine;
    bool runs;
  };
  const Case cases[] = {
      {"the program's IE count", &sameIes, 1, true, true},
      {"another IE count", &fewerIes, 1, true, false},
      {"no protocols", nullptr, 0, true, false},
      {"no machine", &sameIes, 1, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDecRes* other = CDecRes::CreateInstanceForShapes(c.shapes, c.count, 65536);
    ASSERT_NE(other, nullptr);
    for (int round = 0; round < 2; ++round) {
      ASSERT_EQ(f.Decode({1, 2, 3}), 0);
      ASSERT_TRUE(f.Res()->IsIePresent(0, 5));
      EXPECT_EQ(f.DecodeWith(other, c.machine ? cpu.get() : nullptr, {1, 2, 3}),
                c.runs ? 0 : DEC_RES_DATA_ENDED);
      EXPECT_EQ(other->IsIePresent(0, 5), c.runs);
      // The run marked the result it wrote into: its Reset clears the instance again.
      other->Reset(nullptr);
      if (c.count != 0) {
        EXPECT_EQ(other->GetRoot()->headers[0].first->ie_bits[0], 0);
      }
    }
    CDecRes::DeleteInstance(other);
  }
}

// The protocol remembers where its values lie in the result it last ran on: decodes that move
// between two results of the stack select by the values of the one they decode into. The result
// not decoded into is reset first, so that values read from it would select otherwise.
TEST(Selection, SelectsByTheResultDecodedInto) {
  ChainFixture f(OneCondition("EQ", "1"));
  ASSERT_TRUE(f.Ok());
  CDecRes* other = CDecRes::CreateInstance(f.Stk(), 65536);
  ASSERT_NE(other, nullptr);
  std::unique_ptr<CPU> cpu(CPU::CreateInstance(65536));
  struct Step {
    const char* name;
    bool intoOther;
    uint32_t value;
    const char* chosen;
  };
  const Step steps[] = {
      {"the fixture's result", false, 1, "A"},
      {"the other result, another value", true, 2, "D"},
      {"the fixture's result again", false, 2, "D"},
      {"the other result, the selecting value", true, 1, "A"},
      {"the fixture's result, the selecting value", false, 1, "A"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    (step.intoOther ? f.Res() : other)->Reset(nullptr);
    if (step.intoOther)
      f.DecodeWith(other, cpu.get(), {step.value, 2, 3});
    else
      f.Decode({step.value, 2, 3});
    EXPECT_EQ(f.Chosen(), step.chosen);
  }
  CDecRes::DeleteInstance(other);
}

// A protocol is present once a run of it has begun its layer, however often it is entered in a
// frame, whether its runs end early, and whether it ran in the frame before: the decodes with
// fused steps give the whole result of plain execution, frame after frame into the same result.
TEST(Selection, PresenceOfAProtocolFrameAfterFrame) {
  // Z, which consumes nothing, leads to F.
  const std::string stack =
      Stack(Protocol("Z", 0, Next("F", 1, "", true)) +
            Protocol("F", 1, Next("F", 1, Condition("EQ", "1", "F.v")) + Next("A", 2, "", true)) +
            Protocol("A", 2));
  CDinProgram::SetFusion(false);
  ChainFixture plain(stack);
  CDinProgram::SetFusion(true);
  ChainFixture fused(stack);
  ASSERT_TRUE(plain.Ok() && fused.Ok());
  ASSERT_TRUE(fused.Stk()->GetProtocolById(1)->GetProgram()->BeginsFresh());
  struct Frame {
    const char* name;
    std::vector<uint8_t> bytes;
    uint32_t first;  // the protocol the decode starts with
    int bits;
    int instances;  // of F; 0: absent
  };
  const Frame frames[] = {
      {"F once, then A", {2, 0}, 0, 0, 1},
      {"F entered three times", {1, 1, 2}, 0, 0, 3},
      {"F's second run ends before its value", {1}, 0, DEC_RES_DATA_ENDED, 2},
      {"F's only run ends before its value", {}, 0, DEC_RES_DATA_ENDED, 1},
      {"F absent: the decode starts after it", {2}, 2, 0, 0},
      {"F twice after a frame without it", {1, 2}, 0, 0, 2},
      {"F once after a frame with it twice", {2}, 0, 0, 1},
  };
  for (const Frame& frame : frames) {
    SCOPED_TRACE(frame.name);
    EXPECT_EQ(plain.DecodeBytes(frame.bytes, frame.first), frame.bits);
    EXPECT_EQ(fused.DecodeBytes(frame.bytes, frame.first), frame.bits);
    int instances = 0;
    _SProtocol_Value* inst = nullptr;
    if (fused.Res()->GetProtocolValue(1, inst) == 0)
      for (instances = 1; CDecRes::GetNextProtocolValue(inst) == 0;) ++instances;
    EXPECT_EQ(instances, frame.instances);
    EXPECT_EQ(DecodeDigest(fused.Res(), frame.bytes), DecodeDigest(plain.Res(), frame.bytes));
    if (instances != 0) continue;
    // Absent, it keeps nothing of the frame before: its first instance is as laid out.
    for (ChainFixture* f : {&plain, &fused}) {
      const _SProtocol_Hdr& hdr = f->Res()->GetRoot()->headers[1];
      EXPECT_EQ(hdr.current, hdr.first);
      EXPECT_EQ(hdr.first->next, nullptr);
      EXPECT_EQ(hdr.first->begin_bit, 0u);
      EXPECT_EQ(hdr.first->end_bit, 0u);
      EXPECT_EQ(hdr.first->ie_bits[0], 0);
    }
  }
}

TEST(Selection, RefusedProgramFailsTheStackLoad) {
  Tree tree;
  // Reads into IE 9 of a program with 8 IE ids.
  AddProtocol(tree, "Sel", "LAYER_BEGIN\nIE_BEGIN 9\nLAYER_END_MSB\nEND\n", 8, {});
  CtiBuilder catalogue;
  catalogue.NodeCount(10).Root(Compound(4, "Sel", {}));
  DinBuilder din = AssembleDin(".ieids 10\n.const 0\nLAYER_BEGIN\nIE_BEGIN 9\nLAYER_END_MSB\nEND\n");
  tree.AddProtocol("Ok", catalogue, &din);
  tree.AddStack("stk/bad.stk", Stack(Protocol("Sel", 0)));
  tree.AddStack("stk/good.stk", Stack(Protocol("Ok", 0)));
  auto protocols = tree.MakeProtocolCatalogue();
  install_tree::StackCatalogue stacks(tree.dirs(), protocols.get());
  EXPECT_EQ(stacks.CreateStkInstanceByName("bad.stk"), nullptr);
  CStk* good = stacks.CreateStkInstanceByName("good.stk");
  ASSERT_NE(good, nullptr);
  EXPECT_NE(good->GetRootProtocol()->GetProgram(), nullptr);
  good->DeleteInstance();
}

}  // namespace
