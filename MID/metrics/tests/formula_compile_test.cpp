// Compiling formulas into operand numbers: the numbering of names and literals, and the formulas
// that are refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "metrics/formula.h"
#include "metrics/kpiitem.h"

namespace {

// An item with measured values of the given names (added in that order) and formulas.
std::unique_ptr<CKpiItem> MakeItem(const std::string& name, const std::vector<std::string>& measured) {
  auto item = std::make_unique<CKpiItem>();
  // The item's own name is an operand too: a formula may read it or assign to it, while a name
  // that is neither this nor a measured one is refused at compilation.
  item->SetItemName(name);
  std::vector<CMeasValue*> values;
  for (const auto& m : measured) {
    values.push_back(new CMeasValue);
    values.back()->setColumnName(m);
  }
  // The order of this vector has no effect on the numbering, which goes by name: adding pkts
  // before bytes still makes bytes 9 and pkts 10.
  item->AddMeasValues(&values);
  return item;
}

// Nested right operands that each keep one intermediate result alive: needs depth temporaries.
std::string Nested(int depth) { return depth == 1 ? "a*a" : "a*a+(" + Nested(depth - 1) + ")"; }

// Numbers 0 to 7 are kept for temporaries, 8 is the item, measured values follow from 9 and
// literals come after them in order of first use. In "x = a * 2 + b * 2", a is 9, b is 10 and both
// 2s are 11, which gives "8=9*11+10*11".
TEST(FormulaCompile, NamesAndLiteralsBecomeOperandNumbers) {
  struct Case {
    const char* what;
    std::string item;
    std::vector<std::string> measured;
    std::vector<std::string> mid;  // mid formulas, then the final formula last
    // The expected texts, in the same order as mid. An empty list means that only successful
    // compilation is checked, as for the deeply nested case; {""} is a list of one and does expect
    // an empty text.
    std::vector<std::string> compiled;
  } cases[] = {
      {"the item at 8, measured values from 9",
       "rate",
       {"bytes", "pkts"},
       {"rate = bytes / pkts"},
       {"8=9/10"}},
      {"measured values in name order, not in the order added",
       "rate",
       {"pkts", "bytes"},
       {"rate = bytes / pkts"},
       {"8=9/10"}},
      {"a repeated literal keeps its number", "x", {"a", "b"}, {"x = a * 2 + b * 2"}, {"8=9*11+10*11"}},
      {"a literal holding another's digits", "x", {"a"}, {"x = a * 1 + 12"}, {"8=9*10+11"}},
      {"a literal equal to an operand number", "x", {"a"}, {"x = a + 8"}, {"8=9+10"}},
      {"a name holding a literal and a name holding the item's name",
       "x",
       {"a1", "xx"},
       {"x = xx + a1 + 1"},
       {"8=10+9+11"}},
      {"decimal literals", "x", {"a"}, {"x = .5 * 3. + 0.25"}, {"8=10*11+12"}},
      {"literals are numbered across the formulas of an item",
       "x",
       {"a"},
       {"x = x + 1", "x = a / 1 + 2"},
       {"8=8+10", "8=9/10+11"}},
      {"parentheses and no blanks", "x", {"a", "b"}, {"x=(a+b)*(a-b)"}, {"8=(9+10)*(9-10)"}},
      {"no assignment", "x", {"a"}, {"a + 1"}, {"9+10"}},
      {"an empty formula", "x", {"a"}, {""}, {""}},
      {"blanks only", "x", {"a"}, {"   "}, {""}},
      {"eight intermediate results at once", "x", {"a"}, {"x = " + Nested(8)}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto item = MakeItem(c.item, c.measured);
    // Every entry but the last is a mid formula. Each case needs at least one entry, because
    // back() is read right after the loop.
    for (size_t i = 0; i + 1 < c.mid.size(); ++i) item->AddMidFormula(c.mid[i]);
    item->SetFinalFormula(c.mid.back());
    ASSERT_EQ(item->CompileFormula(), 0) << item->GetCompileError();
    EXPECT_EQ(item->GetCompileError(), "");
    std::vector<std::string> compiled;
    for (const auto& f : item->GetMidFormulas()) compiled.push_back(f->GetCompiledText());
    compiled.push_back(item->GetFinalFormulaMem()->GetCompiledText());
    if (!c.compiled.empty()) {
      EXPECT_EQ(compiled, c.compiled);
    }
    // Every formula indexes the item's one table.
    EXPECT_EQ(item->GetFinalFormulaMem()->GetOperandTable(), item->GetOperandTable());
    // The count must agree with the table, since together they tell a formula which operand
    // numbers it may index.
    EXPECT_EQ(item->GetFinalFormulaMem()->GetOperandCount(), item->GetOperandCount());
  }
}

// Each formula breaks one rule, and the whole message is compared, so rewording a message means
// changing this table. Two cases sit just past a limit: 2147483648 is one more than the largest
// int32, and nine nested levels need one temporary more than the eight there are.
TEST(FormulaCompile, RefusesWhatCannotBeEvaluated) {
  struct Case {
    std::string formula;
    const char* why;
  } cases[] = {
      {"x = 1..5", "the number \"1..5\" has more than one \".\""},
      {"x = a + .", "\".\" is not a number"},
      {"x = y", "\"y\" is neither a measured value nor the item"},
      {"x = time", "\"time\" is neither a measured value nor the item"},
      {"x = 99999999999", "the number 99999999999 is beyond the 32-bit range"},
      {"x = 2147483648", "the number 2147483648 is beyond the 32-bit range"},
      {"x =", "nothing is assigned"},
      {"x = + 1", "an operand is missing before \"+\""},
      {"x = a +", "an operand is missing at the end"},
      {"x = ()", "an operand is missing before \")\""},
      {"2 = x", "the target of \"=\" is not a name"},
      {"(x) = 1", "the target of \"=\" is not a name"},
      {"a + b = x", "the target of \"=\" is not a name"},
      {"x = a = b", "the target of \"=\" is not a name"},
      {"x = (a + b", "a \"(\" has no \")\""},
      {"x = a + b)", "a \")\" has no \"(\""},
      {"x = a b", "two operands stand side by side"},
      {"x = a (b)", "an operand is followed by an operand or \"(\""},
      {"x = " + Nested(9), "more than eight intermediate results at once"},
      {"x = " + std::string(101, '(') + "a" + std::string(101, ')'), "parentheses nested too deeply"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.formula);
    auto item = MakeItem("x", {"a", "b"});
    // A valid mid formula comes first, so the failure has to be found in the final formula after
    // another one has compiled.
    item->AddMidFormula("x = x + 1");
    item->SetFinalFormula(c.formula);
    EXPECT_NE(item->CompileFormula(), 0);
    EXPECT_EQ(item->GetCompileError(), "formula \"" + c.formula + "\": " + c.why);
    // A refused formula evaluates to nothing.
    EXPECT_EQ(item->GetFinalFormulaMem()->GetTokens().size(), 0u);
  }
}

// Both "x = q" and "x = r" are invalid. Reporting q shows that mid formulas are compiled before
// the final one, and that neither the valid formula in between nor the later failure replaces the
// message.
TEST(FormulaCompile, TheFirstFailureIsTheOneReported) {
  auto item = MakeItem("x", {"a"});
  item->AddMidFormula("x = q");
  item->AddMidFormula("x = a");
  item->SetFinalFormula("x = r");
  EXPECT_NE(item->CompileFormula(), 0);
  EXPECT_EQ(item->GetCompileError(), "formula \"x = q\": \"q\" is neither a measured value nor the item");
  // A second compilation starts afresh.
  item = MakeItem("x", {"a"});
  item->AddMidFormula("x = a");
  // No final formula was set here; the mid formula alone is enough to compile.
  EXPECT_EQ(item->CompileFormula(), 0);
  EXPECT_EQ(item->CompileFormula(), 0);
  // Ten is the eight temporaries plus x at 8 and a at 9. If the second compilation added its
  // operands to those of the first, the count would be higher.
  EXPECT_EQ(item->GetOperandCount(), 10);
}

// Tokenize() is called directly on compiled text, without an item or an operand table. In the
// listing, kind 1 is an operand number; other tokens hold the operator's character code, or 0 for
// the end marker.
TEST(FormulaTokens, DigitsAndOperatorsOnly) {
  CFormulaMem formula;
  formula.SetCompiledText("8=(9+10)*11");
  ASSERT_EQ(formula.Tokenize(), 0);
  std::string listing;
  for (const auto& t : formula.GetTokens())
    listing += t.kind == 1 ? std::to_string(t.value) + " "
               : t.value   ? std::string(1, char(t.value)) + " "
                           : "end";
  EXPECT_EQ(listing, "8 = ( 9 + 10 ) * 11 end");

  // A blank, a name, a decimal point and a number too large for an operand are each refused. The
  // formula object is reused, so the tokens of the valid text above must also be gone after a
  // failure.
  for (const char* bad : {"8 = 9", "8=a", "8=9.5", "99999999999"}) {
    formula.SetCompiledText(bad);
    EXPECT_EQ(formula.Tokenize(), -1) << bad;
    EXPECT_TRUE(formula.GetTokens().empty()) << bad;
  }
  formula.SetCompiledText("");
  // Empty text succeeds and gives no tokens, not even the end marker, so only the return value
  // tells it from a refused text.
  EXPECT_EQ(formula.Tokenize(), 0);
  EXPECT_TRUE(formula.GetTokens().empty());
}

}  // namespace
