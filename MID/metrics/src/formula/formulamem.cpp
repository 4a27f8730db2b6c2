/*
 * Keeps a formula's text, its compiled text, the tokens read from that and the program laid out
 * from the tokens. Each change drops the program, so the next Run builds one from the current
 * tokens and operand table. Tokenize has to follow a new compiled text, since Run does not call
 * it.
 */
#include <climits>

#include "metrics/formula.h"
#include "program.h"

CFormulaMem::CFormulaMem(std::string text) : m_formula(std::move(text)), m_compiled(m_formula) {}

CFormulaMem::~CFormulaMem() = default;

void CFormulaMem::SetFormula(std::string text) {
  m_formula = std::move(text);
  m_compiled = m_formula;
  m_tokens.clear();
  m_program.reset();
  m_direct = nullptr;
}

void CFormulaMem::SetCompiledText(std::string text) {
  m_compiled = std::move(text);
  m_program.reset();
  m_direct = nullptr;
}

void CFormulaMem::SetOperandTable(CAppRecordColumn** table, int count) {
  m_operands = table;
  m_operandCount = count;
  m_program.reset();
  m_direct = nullptr;
}

int CFormulaMem::Tokenize() {
  m_tokens.clear();
  m_program.reset();
  m_direct = nullptr;
  std::vector<_SFormulaToken> tokens;
  for (size_t i = 0; i < m_compiled.size();) {
    const char c = m_compiled[i];
    if (c >= '0' && c <= '9') {
      long long number = 0;
      for (; i < m_compiled.size() && m_compiled[i] >= '0' && m_compiled[i] <= '9'; ++i) {
        number = number * 10 + (m_compiled[i] - '0');
        // Tested after each digit, so number cannot overflow: 2147483647 passes, 2147483648 gives
        // -1 and leaves no tokens.
        if (number > INT_MAX) return -1;
      }
      tokens.push_back({1, int(number)});
      continue;
    }
    switch (c) {
      case '+':
      case '-':
      case '*':
      case '/':
      case '(':
      case ')':
      case '=':
        tokens.push_back({0, c});
        ++i;
        continue;
      default:
        return -1;
    }
  }
  // The end mark meets the 0 at the bottom of the walk's operator stack; empty text gets none.
  if (!tokens.empty()) tokens.push_back({0, 0});
  m_tokens = std::move(tokens);
  return 0;
}

int CFormulaMem::Run(CFormulaEvaluator& evaluator) {
  if (!m_program) {
    m_program = std::make_unique<CFormulaProgram>(*this);
    m_direct = m_program->NeedsEvaluator() ? nullptr : m_program.get();
  }
  if (m_program->NeedsEvaluator()) return evaluator.Evaluate(this);
  return m_program->Run(m_operands);
}
