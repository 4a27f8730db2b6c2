#include <algorithm>

#include "cellmath.h"
#include "metrics/formula.h"
#include "recordstore/recordcolumn.h"

namespace {
constexpr size_t kStackRoom = 100;
}

CFormulaEvaluator::CFormulaEvaluator() {
  m_operatorStack.reserve(kStackRoom);
  m_operandStack.reserve(kStackRoom);
  for (int i = 0; i < kTemporaries; ++i) m_free[i] = i;
}

CFormulaEvaluator::~CFormulaEvaluator() = default;

char CFormulaEvaluator::Relation(int top, int current) {
  switch (top) {
    case '+':
    case '-':
      return (current == '(' || current == '*' || current == '/') ? '<' : current == '=' ? '=' : '>';
    case '*':
    case '/':
      return current == '(' ? '<' : current == '=' ? '=' : '>';
    case '(':
      return current == 0 ? 0 : (current == ')' || current == '=') ? '=' : '<';
    case '=':
      return current == 0 ? '>' : current == '=' ? '=' : '<';
    case 0:
      return current == 0 ? '=' : current == ')' ? 0 : '<';
    default:  // ')' is never an operator that waits on the stack
      return 0;
  }
}

int CFormulaEvaluator::TakeTemporary() {
  if (m_freeTop < 0) return -1;
  const int operand = m_free[m_freeTop--];
  m_taken |= 1u << operand;
  return operand;
}

void CFormulaEvaluator::GiveBack(int operand) {
  if (operand >= 0 && operand < kTemporaries && m_freeTop < kTemporaries - 1) m_free[++m_freeTop] = operand;
}

int CFormulaEvaluator::Evaluate(CFormulaMem* formula) {
  m_steps = 0;
  if (!formula || formula->GetFormula().empty()) return 0;
  const std::vector<_SFormulaToken>& tokens = formula->GetTokens();
  CAppRecordColumn** table = formula->GetOperandTable();
  const int count = formula->GetOperandCount();
  if (tokens.empty()) return 0;
  if (!table || count < kTemporaries) return -1;

  // Every evaluation starts from empty temporaries, so no result of an earlier one is read. Over
  // the table of the last evaluation only the temporaries handed out since can hold one.
  const uint32_t dirty = table == m_lastTable ? m_taken : (1u << kTemporaries) - 1;
  for (int i = 0; i < kTemporaries; ++i) {
    m_free[i] = i;
    if ((dirty >> i & 1u) && table[i]) kpi_cell::Clear(*table[i]);
  }
  m_lastTable = table;
  m_taken = 0;
  m_freeTop = kTemporaries - 1;
  m_operatorStack.clear();
  m_operandStack.clear();
  m_operatorStack.push_back(0);

  // Each token is pushed or matched once and each operation removes an operator, so a walk over
  // n tokens takes at most 2n steps; the bound only guards against a fault here.
  const size_t limit = 2 * tokens.size() + 2;
  for (size_t i = 0; i < tokens.size();) {
    if (++m_steps > limit) return -1;
    const _SFormulaToken& token = tokens[i];
    if (token.kind == 1) {
      if (token.value < 0 || token.value >= count || !table[token.value]) return -1;
      m_operandStack.push_back(token.value);
      ++i;
      continue;
    }
    if (m_operatorStack.empty()) return -1;
    const int top = m_operatorStack.back();
    switch (Relation(top, token.value)) {
      case '<':
        m_operatorStack.push_back(token.value);
        ++i;
        break;
      case '=':
        m_operatorStack.pop_back();
        ++i;
        break;
      case '>': {
        if (m_operandStack.size() < 2) return -1;
        const int right = m_operandStack.back();
        m_operandStack.pop_back();
        const int left = m_operandStack.back();
        m_operandStack.pop_back();
        m_operatorStack.pop_back();
        GiveBack(right);
        if (top == '=') {
          kpi_cell::Assign(*table[left], *table[right]);
          m_operandStack.push_back(left);  // still in use: not given back
          break;
        }
        GiveBack(left);
        const int result = TakeTemporary();
        if (result < 0 || !table[result]) return -1;
        kpi_cell::Arithmetic(char(top), *table[left], *table[right], *table[result]);
        m_operandStack.push_back(result);
        break;
      }
      default:
        return -1;
    }
  }
  return 0;
}
