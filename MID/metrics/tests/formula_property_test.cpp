// Random formulas: each is refused at compilation or evaluates, in a bounded number of steps, to
// what a plain recursive evaluation of the same text gives. Random token lists that no compiler
// made are abandoned or evaluated without touching anything outside the operand table. Compiled
// programs leave every cell as the evaluator leaves it.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "cells.h"
#include "formula/cellmath.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"

namespace {

using namespace metrics_test;

// The formula language over int32 values, evaluated by recursive descent: the same precedence,
// wrap-around, "no value" for a zero divisor, and an assignment of no value that writes nothing.
class Reference {
 public:
  Reference(const std::vector<std::string>& tokens, std::map<std::string, int32_t>& vars)
      : m_tokens(tokens), m_vars(vars) {}
  void Run() {
    if (m_tokens.empty()) return;
    if (m_tokens.size() >= 2 && m_tokens[1] == "=") {
      m_pos = 2;
      if (auto v = Sum()) m_vars[m_tokens[0]] = *v;
    } else {
      Sum();
    }
  }

 private:
  using Value = std::optional<int32_t>;
  static Value Apply(char op, Value l, Value r) {
    if (!l || !r) return std::nullopt;
    const uint32_t a = uint32_t(*l), b = uint32_t(*r);
    switch (op) {
      case '+':
        return int32_t(a + b);
      case '-':
        return int32_t(a - b);
      case '*':
        return int32_t(a * b);
      default:
        if (*r == 0) return std::nullopt;
        if (*l == INT32_MIN && *r == -1) return INT32_MIN;
        return *l / *r;
    }
  }
  Value Sum() {
    Value v = Product();
    while (m_pos < m_tokens.size() && (m_tokens[m_pos] == "+" || m_tokens[m_pos] == "-")) {
      const char op = m_tokens[m_pos++][0];
      v = Apply(op, v, Product());
    }
    return v;
  }
  Value Product() {
    Value v = Factor();
    while (m_pos < m_tokens.size() && (m_tokens[m_pos] == "*" || m_tokens[m_pos] == "/")) {
      const char op = m_tokens[m_pos++][0];
      v = Apply(op, v, Factor());
    }
    return v;
  }
  Value Factor() {
    const std::string& t = m_tokens[m_pos++];
    if (t == "(") {
      Value v = Sum();
      ++m_pos;
      return v;
    }
    if (auto it = m_vars.find(t); it != m_vars.end()) return it->second;
    return int32_t(std::stol(t));
  }

  const std::vector<std::string>& m_tokens;
  std::map<std::string, int32_t>& m_vars;
  size_t m_pos = 0;
};

TEST(FormulaProperty, RandomFormulasAreRefusedOrAgreeWithAPlainEvaluation) {
  const char* vocabulary[] = {"x", "a", "b", "0", "1", "7", "2147483647", "+",
                              "-", "*", "/", "(", ")", "=", "(",          ")"};
  std::mt19937 random(20240229);
  int compiled = 0;
  for (int round = 0; round < 20000; ++round) {
    std::vector<std::string> tokens;
    // Often start with an assignment, so that many formulas compile.
    if (random() % 2) tokens = {"x", "="};
    if (round % 2) {
      const int length = int(random() % 24);
      for (int i = 0; i < length; ++i) tokens.push_back(vocabulary[random() % std::size(vocabulary)]);
    } else {
      // A well-formed expression, deep enough now and then to need more than eight temporaries.
      std::function<void(int)> expression = [&](int depth) {
        const unsigned pick = depth > 6 ? 0 : random() % 4;
        if (pick == 0) {
          tokens.push_back(vocabulary[random() % 7]);
        } else if (pick == 1) {
          tokens.push_back("(");
          expression(depth + 1);
          tokens.push_back(")");
        } else {
          expression(depth + 1);
          tokens.push_back(vocabulary[7 + random() % 4]);
          expression(depth + 1);
        }
      };
      expression(0);
    }
    std::string text;
    for (const auto& t : tokens) text += t + " ";

    CKpiItem item;
    item.SetItemName("x");
    std::vector<CMeasValue*> values{new CMeasValue, new CMeasValue};
    values[0]->setColumnName("a");
    values[1]->setColumnName("b");
    item.AddMeasValues(&values);
    SetInt32(*item.getKpiMeasValue()->getValue(), 11);
    SetInt32(*values[0]->getValue(), -5);
    SetInt32(*values[1]->getValue(), 3);
    item.AddMidFormula(text);
    if (item.CompileFormula() != 0) continue;
    ++compiled;

    CFormulaMem* formula = item.GetMidFormulas().front().get();
    ASSERT_EQ(item.GetFormulaEvaluator()->Evaluate(formula), 0) << text;
    EXPECT_LE(item.GetFormulaEvaluator()->GetLastStepCount(), 2 * formula->GetTokens().size()) << text;

    std::map<std::string, int32_t> vars{{"x", 11}, {"a", -5}, {"b", 3}};
    Reference(tokens, vars).Run();
    ASSERT_EQ(Text(*item.getKpiMeasValue()->getValue()), "4:" + std::to_string(vars["x"])) << text;
    ASSERT_EQ(Text(*values[0]->getValue()), "4:" + std::to_string(vars["a"])) << text;
  }
  EXPECT_GT(compiled, 8000) << "the vocabulary makes enough valid formulas to mean something";
}

TEST(FormulaProperty, ArbitraryTokenListsNeverRunAwayOrOutOfTheTable) {
  const char alphabet[] = "0123456789+-*/()==()8899";
  std::mt19937 random(7);
  std::vector<CAppRecordColumn> cells(12);
  std::vector<CAppRecordColumn*> table;
  for (auto& c : cells) table.push_back(&c);
  for (size_t i = 8; i < cells.size(); ++i) SetInt32(cells[i], int32_t(i));
  CFormulaEvaluator evaluator;
  for (int round = 0; round < 50000; ++round) {
    std::string text;
    const int length = 1 + int(random() % 30);
    for (int i = 0; i < length; ++i) text += alphabet[random() % (sizeof alphabet - 1)];
    CFormulaMem formula(text);
    if (formula.Tokenize() != 0) continue;
    formula.SetOperandTable(table.data(), int(table.size()));
    const int result = evaluator.Evaluate(&formula);
    ASSERT_TRUE(result == 0 || result == -1) << text;
    ASSERT_LE(evaluator.GetLastStepCount(), 2 * formula.GetTokens().size() + 2) << text;
  }
}

TEST(FormulaProperty, ProgramsLeaveTheCellsTheEvaluatorLeaves) {
  // Operand texts over a table of 14 cells (0-7 the temporaries), values of every kind the
  // arithmetic tells apart; the same random table twice, one evaluated, one run as a program.
  // "3" reads a temporary, which leaves the text to the evaluator.
  const char* vocabulary[] = {"8", "9", "10", "11", "12", "13", "+", "-", "*", "/", "(", ")", "=", "8=", "3"};
  const _eAppRecordDataType types[] = {
      APP_RECORD_DATA_NONE,   APP_RECORD_DATA_CHAR,   APP_RECORD_DATA_INT16,     APP_RECORD_DATA_UINT16,
      APP_RECORD_DATA_INT32,  APP_RECORD_DATA_UINT32, APP_RECORD_DATA_INT64,     APP_RECORD_DATA_UINT64,
      APP_RECORD_DATA_DOUBLE, APP_RECORD_DATA_IPV4,   APP_RECORD_DATA_TIMESTAMP, APP_RECORD_DATA_DURATION};
  const uint64_t bits[] = {0,
                           1,
                           7,
                           0xffffffffull,
                           0x80000000ull,
                           0x8000000000000000ull,
                           0x4059000000000000ull,
                           0x000f424000000003ull,
                           0xfffffffffffffffbull};
  std::mt19937 random(99);
  int programs = 0;
  for (int round = 0; round < 30000; ++round) {
    std::string text;
    const int length = 1 + int(random() % 16);
    for (int i = 0; i < length; ++i) text += vocabulary[random() % std::size(vocabulary)];
    std::vector<CAppRecordColumn> plainCells(14), programCells(14);
    for (size_t i = 8; i < plainCells.size(); ++i) {
      _unRecordColumnValue value = Zero();
      value.u64 = bits[random() % std::size(bits)];
      Set(plainCells[i], types[random() % std::size(types)], value);
      programCells[i] = plainCells[i];
    }
    std::vector<CAppRecordColumn*> plainTable, programTable;
    for (auto& c : plainCells) plainTable.push_back(&c);
    for (auto& c : programCells) programTable.push_back(&c);
    // Now and then an entry without a cell, where both give up at the same step.
    if (round % 5 == 0) {
      const size_t gap = 8 + random() % 6;
      plainTable[gap] = programTable[gap] = nullptr;
    }
    CFormulaMem plain(text), program(text);
    if (plain.Tokenize() != 0 || program.Tokenize() != 0) continue;
    plain.SetOperandTable(plainTable.data(), int(plainTable.size()));
    program.SetOperandTable(programTable.data(), int(programTable.size()));
    CFormulaEvaluator evaluator, unused;
    // Twice: the second run starts from what the first one left.
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(program.Run(unused), evaluator.Evaluate(&plain)) << text;
      for (size_t i = 8; i < plainCells.size(); ++i) {
        if (!plainTable[i]) continue;
        ASSERT_EQ(programCells[i].GetType(), plainCells[i].GetType()) << text << " cell " << i;
        ASSERT_EQ(programCells[i].GetValue().u64, plainCells[i].GetValue().u64) << text << " cell " << i;
      }
    }
    programs += text.find('3') == std::string::npos;
  }
  EXPECT_GT(programs, 10000) << "most texts run as programs, not through the evaluator";
}

}  // namespace
