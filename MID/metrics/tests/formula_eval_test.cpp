// Evaluating compiled formulas: precedence, typed arithmetic and assignment, and that no value of
// an earlier evaluation leaks into a later one.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "cells.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"

namespace {

using namespace metrics_test;
using Setter = std::function<void(CAppRecordColumn&)>;

// Item "x" with measured values a, b, c; x's type and the values are set by the case.
struct Fixture {
  std::unique_ptr<CKpiItem> item = std::make_unique<CKpiItem>();
  // Plain pointers to the measured values handed to the item, kept so that a test can read or
  // change their cells after compilation.
  std::map<std::string, CMeasValue*> values;

  // a, b and c are created for every case, even when the formula doesn't use them, so their
  // operand numbers are the same throughout: 9, 10 and 11. One missing from inputs keeps a cell
  // without a type.
  Fixture(const std::string& formula, const Setter& x,
          const std::vector<std::pair<std::string, Setter>>& inputs) {
    item->SetItemName("x");
    x(*item->getKpiMeasValue()->getValue());
    std::vector<CMeasValue*> list;
    for (const char* name : {"a", "b", "c"}) {
      list.push_back(new CMeasValue);
      list.back()->setColumnName(name);
      values[name] = list.back();
    }
    item->AddMeasValues(&list);
    // The cells are filled after the values were handed over, which relies on the item using these
    // same objects. Input names must be a, b or c: operator[] would add a null pointer for any
    // other name, and it would be dereferenced here.
    for (const auto& [name, set] : inputs) set(*values[name]->getValue());
    item->AddMidFormula(formula);
  }
  int Compile() { return item->CompileFormula(); }
  // Needs a successful Compile() first. It evaluates the mid formula directly, so the final
  // formula, which is never set here, plays no part.
  int Run() { return item->GetFormulaEvaluator()->Evaluate(item->GetMidFormulas().front().get()); }
  // The text is the type number, a colon and the value: 4 is int32, 5 uint32, 6 int64, 9 double,
  // 12 an IPv4 address and 15 a duration. Comparing it therefore checks the type of the result as
  // well as its value.
  std::string X() { return Text(*item->getKpiMeasValue()->getValue()); }
  CAppRecordColumn& Cell(const std::string& name) { return *values[name]->getValue(); }
};

// Each of these setters stores a type along with the value. Used for x, the type decides how a
// result is converted on assignment: 7.0 / 2 becomes 3 in an int32 and 3.5 in a double.
Setter I32(int32_t v) {
  return [v](CAppRecordColumn& c) { SetInt32(c, v); };
}
Setter U32(uint32_t v) {
  return [v](CAppRecordColumn& c) { SetUint32(c, v); };
}
Setter I64(int64_t v) {
  return [v](CAppRecordColumn& c) { SetInt64(c, v); };
}
Setter Dbl(double v) {
  return [v](CAppRecordColumn& c) { SetDouble(c, v); };
}
Setter Dur(uint32_t sec, uint32_t usec) {
  return [=](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_DURATION, sec, usec); };
}
Setter Stamp(uint32_t sec, uint32_t usec) {
  return [=](CAppRecordColumn& c) { SetTime(c, APP_RECORD_DATA_TIMESTAMP, sec, usec); };
}
Setter Address() {
  return [](CAppRecordColumn& c) {
    // As a plain number this address is 167772161, the value expected in the case where assigning
    // to an address must change nothing.
    _unRecordColumnValue v = Zero();
    v.u32 = 0x0A000001;
    Set(c, APP_RECORD_DATA_IPV4, v);
  };
}
Setter Str() {
  return [](CAppRecordColumn& c) {
    _unRecordColumnValue v = Zero();
    // The text looks like a number on purpose: it still must not be converted and used in
    // arithmetic.
    v.text = "12";
    Set(c, APP_RECORD_DATA_STRING, v);
  };
}

// Where no value results, x must keep what it had, so those cases start it at 3 or 5 and a stray
// write of 0 would show. Integer results wrap while doubles clamp: 4000000000 + 1000000000 is
// 5000000000 in 64 bits and 705032704 once stored in a uint32, but 1e12 stored in an int32 becomes
// 2147483647.
TEST(FormulaEval, TypedArithmeticAndAssignment) {
  struct Case {
    const char* what;
    std::string formula;
    // Sets both the type and the starting value of x.
    Setter x;
    std::vector<std::pair<std::string, Setter>> inputs;
    std::string expected;  // x afterwards
  } cases[] = {
      {"* before +", "x = a + b * c", I32(0), {{"a", I32(2)}, {"b", I32(3)}, {"c", I32(4)}}, "4:14"},
      {"parentheses first", "x = (a + b) * c", I32(0), {{"a", I32(2)}, {"b", I32(3)}, {"c", I32(4)}}, "4:20"},
      {"- is left-associative",
       "x = a - b - c",
       I32(0),
       {{"a", I32(10)}, {"b", I32(3)}, {"c", I32(4)}},
       "4:3"},
      {"/ is left-associative",
       "x = a / b / c",
       I32(0),
       {{"a", I32(100)}, {"b", I32(5)}, {"c", I32(2)}},
       "4:10"},
      {"a parenthesised right operand",
       "x = a - (b - c)",
       I32(0),
       {{"a", I32(10)}, {"b", I32(3)}, {"c", I32(4)}},
       "4:11"},
      {"= takes everything to its right",
       "x = a * b + c * a",
       I32(0),
       {{"a", I32(2)}, {"b", I32(3)}, {"c", I32(5)}},
       "4:16"},
      {"int32 division truncates", "x = 7 / 2", I32(0), {}, "4:3"},
      {"toward zero", "x = a / 2", I32(0), {{"a", I32(-7)}}, "4:-3"},
      {"a double quotient truncated into int32", "x = 7.0 / 2", I32(0), {}, "4:3"},
      {"the same quotient into a double", "x = 7.0 / 2", Dbl(0), {}, "9:3.500000"},
      {"int32 into a double", "x = a", Dbl(0), {{"a", I32(-3)}}, "9:-3.000000"},
      {"INT_MIN / -1 wraps", "x = a / b", I32(0), {{"a", I32(INT_MIN)}, {"b", I32(-1)}}, "4:-2147483648"},
      {"int32 overflow wraps", "x = a + 1", I32(0), {{"a", I32(INT_MAX)}}, "4:-2147483648"},
      {"int32 product wraps", "x = a * a", I32(0), {{"a", I32(65536)}}, "4:0"},
      {"uint32 operands compute in 64 bits",
       "x = a + b",
       I64(0),
       {{"a", U32(4000000000u)}, {"b", U32(1000000000u)}},
       "6:5000000000"},
      {"an int64 result wraps into a uint32 target",
       "x = a + b",
       U32(0),
       {{"a", U32(4000000000u)}, {"b", U32(1000000000u)}},
       "5:705032704"},
      {"int64 with an int32 literal", "x = a * 2", I64(0), {{"a", I64(int64_t(1) << 40)}}, "6:2199023255552"},
      {"int64 INT_MIN / -1 wraps",
       "x = a / b",
       I64(0),
       {{"a", I64(INT64_MIN)}, {"b", I32(-1)}},
       "6:-9223372036854775808"},
      {"uint32 with a double", "x = a / 2.0", Dbl(0), {{"a", U32(3)}}, "9:1.500000"},
      {"a double above int32 clamps", "x = a", I32(0), {{"a", Dbl(1e12)}}, "4:2147483647"},
      {"a double below int32 clamps", "x = a", I32(0), {{"a", Dbl(-1e12)}}, "4:-2147483648"},
      {"a negative double into uint32 clamps at 0", "x = a", U32(7), {{"a", Dbl(-2.5)}}, "5:0"},
      {"NaN gives 0", "x = a", I32(7), {{"a", Dbl(std::nan(""))}}, "4:0"},
      {"a double into int64", "x = a * 1.5", I64(0), {{"a", I64(int64_t(1) << 40)}}, "6:1649267441664"},
      {"duration + duration carries",
       "x = a + b",
       Dur(0, 0),
       {{"a", Dur(0, 600000)}, {"b", Dur(0, 400000)}},
       "15:1s0us"},
      {"duration - duration borrows",
       "x = a - b",
       Dur(0, 0),
       {{"a", Dur(2, 100000)}, {"b", Dur(1, 200000)}},
       "15:0s900000us"},
      {"time stamp - time stamp is a duration",
       "x = a - b",
       Dur(0, 0),
       {{"a", Stamp(1000, 5)}, {"b", Stamp(990, 10)}},
       "15:9s999995us"},
      {"a duration assigned to a time stamp takes its type",
       "x = a - b",
       Stamp(0, 0),
       {{"a", Stamp(1000, 5)}, {"b", Dur(1, 0)}},
       "15:999s5us"},
      {"time stamp + time stamp is nothing",
       "x = a + b",
       Dur(3, 0),
       {{"a", Stamp(1, 0)}, {"b", Stamp(2, 0)}},
       "15:3s0us"},
      {"a time with a number is nothing", "x = a + 1", Dur(3, 0), {{"a", Dur(1, 0)}}, "15:3s0us"},
      {"division by zero gives no value", "x = a / b", I32(5), {{"a", I32(1)}, {"b", I32(0)}}, "4:5"},
      {"division by 0.0 gives no value", "x = a / 0.0", Dbl(5), {{"a", Dbl(1)}}, "9:5.000000"},
      {"no value computes to no value",
       "x = a / b + c",
       I32(5),
       {{"a", I32(1)}, {"b", I32(0)}, {"c", I32(9)}},
       "4:5"},
      {"an address computes nothing", "x = a + 1", I32(5), {{"a", Address()}}, "4:5"},
      {"a text computes nothing", "x = a + 1", I32(5), {{"a", Str()}}, "4:5"},
      {"an empty measured value computes nothing", "x = a + 1", I32(5), {}, "4:5"},
      {"nothing is assigned to an address", "x = a", Address(), {{"a", I32(1)}}, "12:167772161"},
      {"nothing is assigned to a KPI value without a type",
       "x = a",
       [](CAppRecordColumn&) {},
       {{"a", I32(1)}},
       "none"},
      {"no assignment changes nothing", "a + b", I32(5), {{"a", I32(1)}, {"b", I32(2)}}, "4:5"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.formula);
    Fixture f(c.formula, c.x, c.inputs);
    ASSERT_EQ(f.Compile(), 0) << f.item->GetCompileError();
    // Evaluation reports 0 even when it yields no value, as for a division by zero; only the
    // unchanged x shows that nothing was assigned.
    EXPECT_EQ(f.Run(), 0);
    EXPECT_EQ(f.X(), c.expected);
  }
}

TEST(FormulaEval, EveryEvaluationStartsWithoutTheLastOnesResults) {
  // A division by zero after a successful one: the quotient of the first evaluation is still in
  // the temporary it was computed in, and must not be added to c the second time.
  Fixture f("x = a / b + c", I32(0), {{"a", I32(10)}, {"b", I32(2)}, {"c", I32(1)}});
  ASSERT_EQ(f.Compile(), 0);
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.X(), "4:6");
  // Cells are changed without compiling again, because a compiled formula refers to the cells and
  // reads their values at each evaluation.
  SetInt32(f.Cell("b"), 0);
  // 100 makes a leak visible: the old quotient 5 would give 105, while the correct outcome leaves
  // x at 6.
  SetInt32(f.Cell("c"), 100);
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.X(), "4:6");
  SetInt32(f.Cell("b"), 5);
  ASSERT_EQ(f.Run(), 0);
  // 10 / 5 + 100: an evaluation without a value doesn't keep the next one from working.
  EXPECT_EQ(f.X(), "4:102");
}

// x is operand and target at once, so each run builds on the last one's result: 0, 1, 2, 3. The
// cell holding the literal 1 must survive every run unchanged.
TEST(FormulaEval, CountsAndAccumulates) {
  Fixture f("x = x + 1", I32(0), {});
  ASSERT_EQ(f.Compile(), 0);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.X(), "4:3");

  // A measured value may be the target too; the KPI value then stays.
  Fixture g("a = a * 2", I32(7), {{"a", I32(3)}});
  ASSERT_EQ(g.Compile(), 0);
  ASSERT_EQ(g.Run(), 0);
  EXPECT_EQ(Text(g.Cell("a")), "4:6");
  EXPECT_EQ(g.X(), "4:7");
}

TEST(FormulaEval, EightIntermediateResultsAtOnce) {
  // a*a+(a*a+(...)) with eight levels keeps eight results alive before the innermost sum.
  std::string nested = "a*a";
  // Seven rounds around the first product make eight products of 3 * 3, so the sum is 72. Each
  // product waits for the parenthesis to its right, which fills all eight temporaries.
  for (int i = 1; i < 8; ++i) nested = "a*a+(" + nested + ")";
  Fixture f("x = " + nested, I32(0), {{"a", I32(3)}});
  ASSERT_EQ(f.Compile(), 0) << f.item->GetCompileError();
  ASSERT_EQ(f.Run(), 0);
  EXPECT_EQ(f.X(), "4:72");
  ASSERT_EQ(f.Run(), 0) << "the temporaries are all free again";
  EXPECT_EQ(f.X(), "4:72");
}

// The table decides precedence and associativity: '>' means the operator on the stack is applied
// first, '<' that the current one goes on top of it. '+' against '*' is '<', so 2 + 3 * 4 is 14;
// '-' against '-' is '>', so 10 - 3 - 4 is 3.
TEST(FormulaEval, RelationTable) {
  // Rows: the operator on the stack; columns: end ( ) * + - / =.
  const int columns[] = {0, '(', ')', '*', '+', '-', '/', '='};
  const struct {
    int top;
    // One character per entry of columns, in that order; a new operator needs a column, a longer
    // string in every row and a higher loop limit.
    const char* relations;
  } rows[] = {{'+', "><><>><="}, {'-', "><><>><="}, {'*', "><>>>>>="}, {'/', "><>>>>>="},
              {'(', ".<=<<<<="}, {'=', "><<<<<<="}, {0, "=<.<<<<<"},   {')', "........"}};
  for (const auto& row : rows)
    for (int i = 0; i < 8; ++i) {
      // A dot stands for "no relation", which Relation() returns as 0, for instance when the end
      // is reached with a "(" still on the stack.
      const char expected = row.relations[i] == '.' ? 0 : row.relations[i];
      EXPECT_EQ(CFormulaEvaluator::Relation(row.top, columns[i]), expected)
          << "top " << row.top << " current " << columns[i];
    }
}

}  // namespace
