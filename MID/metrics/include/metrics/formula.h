#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

class CAppRecordColumn;
class CFormulaProgram;

/// One token of a compiled formula.
struct _SFormulaToken {
  int kind;   ///< 1 an operand number, 0 an operator
  int value;  ///< the operand number, or the operator character (0: the end token)
};

class CFormulaEvaluator;

/// One formula of an item: its text and, once compiled, the same formula over operand numbers of
/// the item's operand table ("rate = bytes / pkts" becomes "8=9/10").
class TALVEX_EXPORT CFormulaMem {
 public:
  explicit CFormulaMem(std::string text = {});
  ~CFormulaMem();
  CFormulaMem(const CFormulaMem&) = delete;
  CFormulaMem& operator=(const CFormulaMem&) = delete;

  /// The definition's text; setting it drops what was compiled.
  void SetFormula(std::string text);
  const std::string& GetFormula() const { return m_formula; }
  /// The text over operand numbers: the formula text until it is compiled.
  void SetCompiledText(std::string text);
  const std::string& GetCompiledText() const { return m_compiled; }

  /// Splits the compiled text into tokens: each run of digits an operand number, each of
  /// + - * / ( ) = an operator, then the end token (none at all for an empty text). -1, leaving
  /// no token, for any other character or an operand number beyond the int range.
  int Tokenize();
  /// The tokens of the last Tokenize.
  const std::vector<_SFormulaToken>& GetTokens() const { return m_tokens; }

  /// The item's operand table that the tokens' numbers index; count entries.
  void SetOperandTable(CAppRecordColumn** table, int count);
  CAppRecordColumn** GetOperandTable() const { return m_operands; }
  int GetOperandCount() const { return m_operandCount; }

  /// Evaluates the formula as evaluator does (0 or -1), through the list of cell operations made
  /// from the tokens and the operand table on first use; the evaluator itself runs only a formula
  /// that reads a temporary as an operand.
  int Run(CFormulaEvaluator& evaluator);
  /// The list of cell operations that Run runs without the evaluator, once Run has made it; NULL
  /// before, and for a formula that needs the evaluator. Its Run over GetOperandTable() is Run.
  const CFormulaProgram* Direct() const { return m_direct; }

 private:
  std::string m_formula;
  std::string m_compiled;
  std::vector<_SFormulaToken> m_tokens;
  CAppRecordColumn** m_operands = nullptr;  // the item's table, not owned
  int m_operandCount = 0;
  std::unique_ptr<CFormulaProgram> m_program;  // made by Run; dropped by every change above
  const CFormulaProgram* m_direct = nullptr;   // m_program when it runs without the evaluator
};

/// Runs compiled formulas with an operator-precedence walk over an operator stack and an operand
/// stack, computing intermediate results in the eight temporaries 0-7 of the operand table.
/// One per item; not shared between threads.
class TALVEX_EXPORT CFormulaEvaluator {
 public:
  static constexpr int kTemporaries = 8;

  CFormulaEvaluator();
  ~CFormulaEvaluator();
  CFormulaEvaluator(const CFormulaEvaluator&) = delete;
  CFormulaEvaluator& operator=(const CFormulaEvaluator&) = delete;

  /// Evaluates formula once: the temporaries start without a value, and only its assignments
  /// change cells of the item. Nothing happens for an empty formula. 0; -1 when the walk had to
  /// be abandoned (tokens no compiled formula has: no relation between two operators, a missing
  /// operand, a number outside the table, no free temporary); what was assigned before stays.
  int Evaluate(CFormulaMem* formula);
  /// Steps the last Evaluate took: one per token pushed or matched and one per operation.
  size_t GetLastStepCount() const { return m_steps; }

  /// How the operator on top of the stack relates to the current token's operator (0 = end):
  /// '<' push the current one, '=' pop the top, '>' apply the top, 0 no relation.
  static char Relation(int top, int current);

 private:
  int TakeTemporary();
  void GiveBack(int operand);

  std::vector<int> m_operatorStack;
  std::vector<int> m_operandStack;
  int m_free[kTemporaries];  // operand numbers of free temporaries, 0..m_freeTop
  int m_freeTop = kTemporaries - 1;
  size_t m_steps = 0;
  CAppRecordColumn** m_lastTable = nullptr;  // the operand table of the last evaluation
  uint32_t m_taken = 0;                      // its temporaries handed out since they were cleared
};
