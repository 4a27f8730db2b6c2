/*
 * Turns a formula's tokens into a flat list of steps by an operator-precedence walk over operand
 * numbers, then looks for the common shape that can run without the list. The constructor calls
 * Walk, which fills m_steps and m_result, and then Split, which derives the other forms from them;
 * the queries after that only read. Operand numbers below kTemporaries mean temporaries, the
 * others table cells.
 */
#include "program.h"

#include <algorithm>

#include "metrics/formula.h"

CFormulaProgram::CFormulaProgram(const CFormulaMem& formula) {
  Walk(formula);
  Split();
}

void CFormulaProgram::Walk(const CFormulaMem& formula) {
  // The evaluator's walk (evaluator.cpp), step by step, with operand numbers for values.
  if (formula.GetFormula().empty()) return;
  const std::vector<_SFormulaToken>& tokens = formula.GetTokens();
  const int count = formula.GetOperandCount();
  if (tokens.empty()) return;
  // Stays -1 on each early return below, so a run performs the steps recorded up to there and then
  // reports failure.
  m_result = -1;
  if (!formula.GetOperandTable() || count < kTemporaries) return;

  int free[kTemporaries];
  for (int i = 0; i < kTemporaries; ++i) free[i] = i;
  int freeTop = kTemporaries - 1;
  auto giveBack = [&](int operand) {
    // Operands that are table cells pass through here too and are ignored.
    if (operand >= 0 && operand < kTemporaries && freeTop < kTemporaries - 1) free[++freeTop] = operand;
  };
  // Temporaries get numbers in the order they first hold a result, so that a run starts only
  // those it uses; the checks name the table entries the evaluator would use.
  int dense[kTemporaries];
  std::fill(std::begin(dense), std::end(dense), -1);
  auto operand = [&](int n) { return n < kTemporaries && dense[n] >= 0 ? dense[n] : n; };
  std::vector<int> operators{0};
  std::vector<int> operands;
  const size_t limit = 2 * tokens.size() + 2;
  size_t steps = 0;
  for (size_t i = 0; i < tokens.size();) {
    if (++steps > limit) return;
    const _SFormulaToken& token = tokens[i];
    if (token.kind == 1) {
      if (token.value < 0 || token.value >= count) return;
      m_steps.push_back({kCheck, 0, token.value, 0, 0});
      if (token.value < kTemporaries) m_needsEvaluator = true;
      operands.push_back(token.value);
      ++i;
      continue;
    }
    if (operators.empty()) return;
    const int top = operators.back();
    switch (CFormulaEvaluator::Relation(top, token.value)) {
      case '<':
        operators.push_back(token.value);
        ++i;
        break;
      case '=':
        operators.pop_back();
        ++i;
        break;
      // The stacked operator is reduced now and i stays, so the same token meets the operator
      // beneath next. For 8=8+9 the end mark first reduces the plus: entry 7 is taken from the
      // free stack and checked, and its result is numbered 0. Then it reduces the assignment of
      // temporary 0 to entry 8.
      case '>': {
        if (operands.size() < 2) return;
        const int right = operands.back();
        operands.pop_back();
        const int left = operands.back();
        operands.pop_back();
        operators.pop_back();
        giveBack(right);
        if (top == '=') {
          m_steps.push_back({kAssign, 0, operand(left), operand(right), 0});
          operands.push_back(left);
          break;
        }
        // Giving the operands back before taking a result lets 8+9+10 use one temporary
        // throughout.
        giveBack(left);
        if (freeTop < 0) return;
        const int result = free[freeTop--];
        m_steps.push_back({kCheck, 0, result, 0, 0});
        const int l = operand(left), r = operand(right);
        if (dense[result] < 0) dense[result] = m_temporaries++;
        m_steps.push_back({kArithmetic, char(top), l, r, dense[result]});
        operands.push_back(result);
        break;
      }
      default:
        return;
    }
  }
  m_result = 0;
}

void CFormulaProgram::Split() {
  for (const Step& step : m_steps) {
    if (step.kind != kCheck)
      m_operations.push_back(step);
    else if (std::find(m_checked.begin(), m_checked.end(), step.left) == m_checked.end())
      m_checked.push_back(step.left);
  }
  // Fits 8=8+9, but not 8=9 with its single operation or 8=8+9*10 with three.
  if (m_operations.size() != 2 || m_operations[0].kind != kArithmetic ||
      m_operations[0].left < kTemporaries || m_operations[0].right < kTemporaries ||
      m_operations[1].kind != kAssign || m_operations[1].left < kTemporaries ||
      m_operations[1].right != m_operations[0].result)
    return;
  // The walk checks the two operands, the target and one temporary, nothing else.
  const Step combine{kArithmetic, m_operations[0].op, m_operations[0].left, m_operations[0].right,
                     m_operations[1].left};
  int temporaries = 0;
  for (int entry : m_checked) {
    if (entry < kTemporaries) {
      m_combineTemporary = entry;
      ++temporaries;
    } else if (entry != combine.left && entry != combine.right && entry != combine.result) {
      // The combined path tests four entries only, so another checked entry would go untested
      // there.
      return;
    }
  }
  if (temporaries != 1) return;
  m_shape = kCombine;
  m_combine = combine;
}

// Either order counts: for target 8, both 8=8+9 and 8=9+8 give 9. 8=8+8 gives -1, as no entry
// other than the target is added.
int CFormulaProgram::AddendTo(int target) const {
  if (m_shape != kCombine || m_combine.op != '+' || m_combine.result != target) return -1;
  if (m_combine.left == target && m_combine.right != target) return m_combine.right;
  if (m_combine.right == target && m_combine.left != target) return m_combine.left;
  return -1;
}

// Also true for a formula that assigns nothing.
bool CFormulaProgram::AssignsOnlyTo(int target) const {
  if (m_needsEvaluator) return false;
  return std::all_of(m_steps.begin(), m_steps.end(), [&](const Step& step) {
    return step.kind != kAssign || step.left == target || step.left < kTemporaries;
  });
}
