#include "formula_check.h"

#include <algorithm>

namespace kpi_formula {
namespace {

constexpr int kFirstNamedOperand = 8;
constexpr int kMaxNesting = 100;

// A recursive descent over the grammar that the evaluator's precedence walk assumes. For each
// expression it works out how many temporaries are alive at most while it is evaluated, and
// whether its result is one: the walk evaluates left operands first and keeps them alive while
// the right one is evaluated, exactly in the order of this descent.
class Checker {
 public:
  Checker(const std::vector<_SFormulaToken>& tokens, int firstLiteral, int operandCount)
      : m_tokens(tokens), m_firstLiteral(firstLiteral), m_count(operandCount) {}

  std::string Run() {
    if (m_tokens.empty()) return {};
    if (m_tokens.size() >= 2 && IsNumber(0) && IsOperator(1, '=')) {
      const int target = m_tokens[0].value;
      if (target < kFirstNamedOperand || target >= m_firstLiteral) return "the target of \"=\" is not a name";
      m_pos = 2;
      if (IsOperator(m_pos, 0)) return "nothing is assigned";
    }
    const Result result = Expression(0);
    if (!m_error.empty()) return m_error;
    if (IsOperator(m_pos, '=')) return "the target of \"=\" is not a name";
    if (IsOperator(m_pos, ')')) return "a \")\" has no \"(\"";
    if (!IsOperator(m_pos, 0)) return "an operand is followed by an operand or \"(\"";
    if (result.peak > CFormulaEvaluator::kTemporaries) return "more than eight intermediate results at once";
    return {};
  }

 private:
  struct Result {
    int peak = 0;       // temporaries alive at most
    bool temp = false;  // the result is a temporary
  };

  bool IsNumber(size_t at) const { return at < m_tokens.size() && m_tokens[at].kind == 1; }
  bool IsOperator(size_t at, int op) const {
    return at < m_tokens.size() && m_tokens[at].kind == 0 && m_tokens[at].value == op;
  }

  Result Expression(int depth) { return Chain(depth, '+', '-'); }

  // Operands of one precedence level joined left to right by op1 or op2.
  Result Chain(int depth, int op1, int op2) {
    Result left = op1 == '+' ? Chain(depth, '*', '/') : Operand(depth);
    while (m_error.empty() && (IsOperator(m_pos, op1) || IsOperator(m_pos, op2))) {
      ++m_pos;
      const Result right = op1 == '+' ? Chain(depth, '*', '/') : Operand(depth);
      left.peak = std::max({left.peak, (left.temp ? 1 : 0) + right.peak, 1});
      left.temp = true;
    }
    return left;
  }

  Result Operand(int depth) {
    if (!m_error.empty()) return {};
    if (IsNumber(m_pos)) {
      const int number = m_tokens[m_pos].value;
      if (number < kFirstNamedOperand || number >= m_count) m_error = "an operand number outside the table";
      ++m_pos;
      return {};
    }
    if (IsOperator(m_pos, '(')) {
      if (depth >= kMaxNesting) {
        m_error = "parentheses nested too deeply";
        return {};
      }
      ++m_pos;
      const Result inner = Expression(depth + 1);
      if (m_error.empty() && !IsOperator(m_pos, ')')) m_error = "a \"(\" has no \")\"";
      ++m_pos;
      return inner;
    }
    if (m_pos >= m_tokens.size() || IsOperator(m_pos, 0))
      m_error = "an operand is missing at the end";
    else
      m_error = std::string("an operand is missing before \"") + char(m_tokens[m_pos].value) + "\"";
    return {};
  }

  const std::vector<_SFormulaToken>& m_tokens;
  const int m_firstLiteral;
  const int m_count;
  size_t m_pos = 0;
  std::string m_error;
};

}  // namespace

std::string CheckTokens(const std::vector<_SFormulaToken>& tokens, int firstLiteral, int operandCount) {
  return Checker(tokens, firstLiteral, operandCount).Run();
}

}  // namespace kpi_formula
