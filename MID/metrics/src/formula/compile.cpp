/*
 * Compiles an item's formulas from text into tokens that refer to operands by number.
 * CompileFormula lays out one operand table shared by all the item's formulas, then
 * AssistCompileFormula rewrites each text, adds cells for literals at the end of the table,
 * tokenizes the result and has it checked. The table is handed to the formulas only once all of
 * them are compiled.
 */
#include <cerrno>
#include <cstdlib>

#include "cellmath.h"
#include "formula_check.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"
#include "recordstore/recordcolumn.h"

namespace {

// Slots below this one hold the evaluator's temporaries, this one the item's own value, and the
// following ones the measured values, then the literals. The checker's kFirstNamedOperand has to
// match it.
constexpr int kKpiValueOperand = 8;

bool IsSeparator(char c) {
  switch (c) {
    case '+':
    case '-':
    case '*':
    case '/':
    case '=':
    case '(':
    case ')':
    case ' ':
      return true;
    default:
      return false;
  }
}

// An empty word or a lone "." passes too; LiteralCell refuses those for lack of a digit.
bool IsLiteralText(const std::string& word) {
  for (char c : word)
    if ((c < '0' || c > '9') && c != '.') return false;
  return true;
}

// The cell of a literal: type 9 with a decimal point, else type 4. Empty with why not for two
// points, no digit or an integer beyond int32.
std::unique_ptr<CAppRecordColumn> LiteralCell(const std::string& word, std::string& error) {
  size_t points = 0, digits = 0;
  for (char c : word) (c == '.' ? points : digits) += 1;
  if (points > 1) {
    error = "the number \"" + word + "\" has more than one \".\"";
    return nullptr;
  }
  if (digits == 0) {
    error = "\"" + word + "\" is not a number";
    return nullptr;
  }
  auto cell = std::make_unique<CAppRecordColumn>();
  _unRecordColumnData data;
  data.value = kpi_cell::ZeroValue();
  data.data = nullptr;
  if (points) {
    data.value.dbl = std::strtod(word.c_str(), nullptr);
    cell->copyData(APP_RECORD_DATA_DOUBLE, data);
    return cell;
  }
  // strtoll sets errno on overflow but does not reset it on success, so an older ERANGE would
  // otherwise refuse a good number.
  errno = 0;
  const long long value = std::strtoll(word.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT32_MAX) {
    error = "the number " + word + " is beyond the 32-bit range";
    return nullptr;
  }
  data.value.i32 = int32_t(value);
  cell->copyData(APP_RECORD_DATA_INT32, data);
  return cell;
}

}  // namespace

int CKpiItem::CompileFormula() {
  m_compileError.clear();
  m_compiledCells.clear();
  m_operands.assign(m_measValues.size() + kKpiValueOperand + 1, nullptr);
  for (int i = 0; i < CFormulaEvaluator::kTemporaries; ++i) {
    m_compiledCells.push_back(std::make_unique<CAppRecordColumn>());
    m_operands[i] = m_compiledCells.back().get();
  }
  std::map<std::string, int> names;
  m_operands[kKpiValueOperand] = m_kpiValue.getValue();
  names[m_name] = kKpiValueOperand;
  int number = kKpiValueOperand + 1;
  // These entries are written after the item's, so a measured value that bears the item's name
  // takes that name over.
  for (auto& [name, value] : m_measValues) {
    m_operands[number] = value->getValue();
    names[name] = number++;
  }

  // One failure makes the result -1 and it stays so, yet the remaining formulas are still
  // compiled.
  int result = 0;
  for (auto& formula : m_midFormulas) result |= AssistCompileFormula(formula.get(), &names);
  if (m_finalFormula) result |= AssistCompileFormula(m_finalFormula.get(), &names);

  // Literals grew the table while compiling: every formula gets the final one.
  for (auto& formula : m_midFormulas) formula->SetOperandTable(m_operands.data(), GetOperandCount());
  if (m_finalFormula) m_finalFormula->SetOperandTable(m_operands.data(), GetOperandCount());
  return result;
}

int CKpiItem::AssistCompileFormula(CFormulaMem* formula, std::map<std::string, int>* names) {
  if (!formula || !names) return -1;
  const std::string& text = formula->GetFormula();
  // Keeps only the first error of the item, and empties the compiled text so that a refused one
  // does not stay in the formula.
  auto fail = [&](const std::string& why) {
    if (m_compileError.empty()) m_compileError = "formula \"" + text + "\": " + why;
    formula->SetCompiledText({});
    formula->Tokenize();
    return -1;
  };

  // Names and literals are replaced by their operand numbers token by token, never inside another
  // token. Blanks are dropped, so two operands side by side would run together into one number:
  // they are refused.
  std::string compiled;
  bool operandLast = false;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == ' ') {
      ++i;
      continue;
    }
    if (IsSeparator(text[i])) {
      compiled += text[i++];
      operandLast = false;
      continue;
    }
    size_t end = i;
    while (end < text.size() && !IsSeparator(text[end])) ++end;
    const std::string word = text.substr(i, end - i);
    i = end;
    if (operandLast) return fail("two operands stand side by side");
    // Names are tried before literals. With a and b numbered 9 and 10, the item kpi set by "kpi =
    // a + b * 2" compiles to "8=9+10*11", the literal taking slot 11.
    auto known = names->find(word);
    if (known == names->end()) {
      if (!IsLiteralText(word)) return fail("\"" + word + "\" is neither a measured value nor the item");
      std::string why;
      auto cell = LiteralCell(word, why);
      if (!cell) return fail(why);
      m_operands.push_back(cell.get());
      m_compiledCells.push_back(std::move(cell));
      // Remembering the literal by its text lets later uses, in other formulas as well, share its
      // cell; "2" and "2.0" remain separate operands.
      known = names->emplace(word, GetOperandCount() - 1).first;
    }
    compiled += std::to_string(known->second);
    operandLast = true;
  }

  formula->SetCompiledText(compiled);
  if (formula->Tokenize() != 0) return fail("it holds a character that is no operator");
  // Literals begin right after the measured values, at 11 when there are two. The checker needs
  // this border to refuse an assignment to a literal.
  const int firstLiteral = kKpiValueOperand + 1 + int(m_measValues.size());
  const std::string why = kpi_formula::CheckTokens(formula->GetTokens(), firstLiteral, GetOperandCount());
  if (!why.empty()) return fail(why);
  return 0;
}
