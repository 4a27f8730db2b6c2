#pragma once

#include "recordstore/recordcolumn.h"

/// The typed arithmetic of formulas over value cells. A cell of type 0 holds no value; so does
/// every result that cannot be computed.
namespace kpi_cell {

/// result := left op right for op + - * /: two int32 in int32, other integers (types 1-7) in
/// 64 bits (result int64), an integer or a double with a double in double, a duration plus a
/// duration, and time stamps or durations minus time stamps or durations (result duration).
/// Integers wrap; a zero divisor, a missing value and every other pair (texts, addresses, times
/// with numbers) give no value. result may be left or right.
void Arithmetic(char op, const CAppRecordColumn& left, const CAppRecordColumn& right,
                CAppRecordColumn& result);

/// target := source converted to the target's type: between every integer and double type
/// (integers wrap to the target's width; doubles truncate toward zero and clamp to its range,
/// NaN gives 0), and between time stamps and durations (the target takes the source's type).
/// Nothing is written for a source without a value or a target of another type.
void Assign(CAppRecordColumn& target, const CAppRecordColumn& source);

/// Makes the cell hold no value (type 0).
void Clear(CAppRecordColumn& cell);

/// True when the cell is as Clear leaves it.
inline bool IsClear(const CAppRecordColumn& cell) {
  return cell.GetType() == APP_RECORD_DATA_NONE && cell.GetValue().u64 == 0 && !cell.GetText() &&
         !cell.GetData() && !cell.IsBorrowed();
}

/// A value of all zero bits. (A braced "{}" of the value union zeroes only its first member.)
_unRecordColumnValue ZeroValue();

/// Gives the cell a type and a zero value (words 1 and 2 zero).
void SetType(CAppRecordColumn& cell, _eAppRecordDataType type);

}  // namespace kpi_cell
