#pragma once

#include <string>
#include <vector>

#include "metrics/formula.h"

namespace kpi_formula {

/// Checks that the tokens of a compiled formula are "expression" or "name = expression", where an
/// expression is operands joined by + - * / with balanced parentheses, every operand number lies
/// in [8, operandCount) and a target is a name (below firstLiteral), and that the evaluation
/// never needs more intermediate results at once than there are temporaries. Empty when they do;
/// otherwise why not.
std::string CheckTokens(const std::vector<_SFormulaToken>& tokens, int firstLiteral, int operandCount);

}  // namespace kpi_formula
