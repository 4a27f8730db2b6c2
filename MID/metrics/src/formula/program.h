#pragma once

#include <cstdint>
#include <vector>

#include "cellmath.h"

class CAppRecordColumn;
class CFormulaMem;

/// A formula as the fixed list of cell operations its evaluation performs. The evaluator's
/// precedence walk depends on the tokens alone, never on the values, so one walk without values
/// finds every operation, its operands and where the walk gives up; running the list then does
/// what the evaluator does, with the intermediate results held as plain values instead of in the
/// temporaries' cells. The operand table is read at every run: entry 8 may point elsewhere each
/// time.
class CFormulaProgram {
 public:
  /// The program of the formula's tokens over its operand table.
  explicit CFormulaProgram(const CFormulaMem& formula);

  /// True when the formula reads a temporary's cell as an operand, which only the evaluator
  /// gives the value it has there (no compiled formula does).
  bool NeedsEvaluator() const { return m_needsEvaluator; }
  /// The table entry added to target when the formula is target = target + entry (or entry +
  /// target) over table cells; -1 for any other formula.
  int AddendTo(int target) const;
  /// True when the formula assigns to nothing but target and the temporaries.
  bool AssignsOnlyTo(int target) const;
  /// Evaluates over the table as CFormulaEvaluator::Evaluate does: 0, or -1 where the walk is
  /// abandoned (what was assigned before stays).
  int Run(CAppRecordColumn* const* table) const {
    // With every entry the walk checks in place the checks are left out; otherwise each is made
    // where the walk makes it.
    if (m_shape == kCombine) {
      // target = left op right, the shape of nearly every formula; its checks are of these three
      // entries and of the temporary's.
      CAppRecordColumn* left = table[m_combine.left];
      CAppRecordColumn* right = table[m_combine.right];
      CAppRecordColumn* target = table[m_combine.result];
      if (!left || !right || !target || !table[m_combineTemporary]) return Steps(m_steps, table);
      AssignCell(*target,
                 kpi_cell::Arithmetic(m_combine.op, kpi_cell::ValueOf(*left), kpi_cell::ValueOf(*right)));
      return m_result;
    }
    for (int entry : m_checked)
      if (!table[entry]) return Steps(m_steps, table);
    return Steps(m_operations, table);
  }

 private:
  static constexpr int kTemporaries = 8;
  enum Kind : uint8_t {
    kCheck,       ///< the table entry left must not be NULL
    kArithmetic,  ///< temporary result := left op right
    kAssign,      ///< left := right
  };
  struct Step {
    Kind kind;
    char op;
    int left, right, result;
  };

  // The evaluator's walk over the formula's tokens, into m_steps and m_result.
  void Walk(const CFormulaMem& formula);
  // m_operations and m_checked from m_steps.
  void Split();
  static void AssignCell(CAppRecordColumn& cell, const kpi_cell::Value& source) {
    kpi_cell::Value target = kpi_cell::ValueOf(cell);
    if (kpi_cell::Assign(target, source)) kpi_cell::Store(cell, target);
  }
  // Runs the steps; -1 at a check that fails, else m_result.
  int Steps(const std::vector<Step>& steps, CAppRecordColumn* const* table) const {
    kpi_cell::Value temps[kTemporaries];
    for (int i = 0; i < m_temporaries; ++i) temps[i] = kpi_cell::NoValue();
    auto read = [&](int n) { return n < kTemporaries ? temps[n] : kpi_cell::ValueOf(*table[n]); };
    for (const Step& step : steps) {
      switch (step.kind) {
        case kCheck:
          if (!table[step.left]) return -1;
          break;
        case kArithmetic:
          temps[step.result] = kpi_cell::Arithmetic(step.op, read(step.left), read(step.right));
          break;
        case kAssign:
          if (step.left < kTemporaries) {
            kpi_cell::Assign(temps[step.left], read(step.right));
          } else {
            AssignCell(*table[step.left], read(step.right));
          }
          break;
      }
    }
    return m_result;
  }

  std::vector<Step> m_steps;       // the walk's operations and checks, in order
  std::vector<Step> m_operations;  // the same without the checks
  std::vector<int> m_checked;      // every table entry the walk checks, once
  enum Shape : uint8_t { kGeneral, kCombine };
  Shape m_shape = kGeneral;    // kCombine: one operation on two table cells, assigned to a third
  Step m_combine{};            // kCombine: op, left, right and the target as result
  int m_combineTemporary = 0;  // kCombine: the table entry of the temporary the evaluator uses
  int m_result = 0;
  int m_temporaries = 0;  // temporaries 0 .. m_temporaries - 1 hold results, numbered by first use
  bool m_needsEvaluator = false;
};
