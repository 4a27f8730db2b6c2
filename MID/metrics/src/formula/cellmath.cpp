/*
 * Carries out the typed arithmetic and assignment behind the header's inline short paths, and
 * applies both to cells. ArithmeticOf and AssignOf sort the operand types into kinds and choose a
 * rule by the pair; the cell functions read plain values out of the cells, compute on those and
 * write back through copyData. Arithmetic reports failure as a value of type 0, whereas assignment
 * returns false.
 */
#include "cellmath.h"

namespace kpi_cell {

Value ArithmeticOf(char op, const Value& left, const Value& right) {
  using namespace detail;
  const Kind kl = KindOf(left.type);
  const Kind kr = KindOf(right.type);
  Value result{APP_RECORD_DATA_NONE, ZeroValue()};
  if (kl == Kind::Integer && kr == Kind::Integer) {
    // Only a pair of int32 stays 32 bits wide: 2147483647 + 1 wraps to -2147483648 here, while an
    // int32 with an int16 is computed in 64 bits.
    if (left.type == APP_RECORD_DATA_INT32 && right.type == APP_RECORD_DATA_INT32) {
      if (IntegerOp<int32_t>(op, left.value.i32, right.value.i32, result.value.i32))
        result.type = APP_RECORD_DATA_INT32;
    } else if (IntegerOp<int64_t>(op, IntegerOf(left), IntegerOf(right), result.value.i64)) {
      result.type = APP_RECORD_DATA_INT64;
    }
  } else if ((kl == Kind::Integer || kl == Kind::Double) && (kr == Kind::Integer || kr == Kind::Double)) {
    if (DoubleOp(op, DoubleOf(left), DoubleOf(right), result.value.dbl)) result.type = APP_RECORD_DATA_DOUBLE;
  } else if (kl == Kind::Time && kr == Kind::Time) {
    if (TimeOp(op, left, right, result.value.time)) result.type = APP_RECORD_DATA_DURATION;
  }
  // Whatever could not be computed is no value, all bits zero.
  if (result.type == APP_RECORD_DATA_NONE) result.value = ZeroValue();
  return result;
}

bool AssignOf(Value& target, const Value& source) {
  using namespace detail;
  const Kind kt = KindOf(target.type);
  const Kind ks = KindOf(source.type);
  if (kt == Kind::Integer) {
    if (ks == Kind::Integer) {
      // The bits are cut to the target's width, so -1 assigned to a uint16 becomes 65535.
      target = Integer(target.type, uint64_t(IntegerOf(source)));
      return true;
    }
    if (ks == Kind::Double) {
      target = IntegerClamped(target.type, source.value.dbl);
      return true;
    }
  } else if (kt == Kind::Double) {
    if (ks == Kind::Integer || ks == Kind::Double) {
      target.value = ZeroValue();
      target.value.dbl = DoubleOf(source);
      return true;
    }
  } else if (kt == Kind::Time && ks == Kind::Time) {
    target = source;
    return true;
  }
  return false;
}

void SetType(CAppRecordColumn& cell, _eAppRecordDataType type) {
  cell.copyData(type, _unRecordColumnData{ZeroValue(), nullptr});
}

void Clear(CAppRecordColumn& cell) {
  if (!IsClear(cell)) SetType(cell, APP_RECORD_DATA_NONE);
}

void Arithmetic(char op, const CAppRecordColumn& left, const CAppRecordColumn& right,
                CAppRecordColumn& result) {
  // The value is complete before result is touched, which is what lets result be the same cell as
  // left or right.
  const Value v = Arithmetic(op, ValueOf(left), ValueOf(right));
  if (v.type == APP_RECORD_DATA_NONE)
    Clear(result);
  else
    result.copyData(v.type, _unRecordColumnData{v.value, nullptr});
}

void Assign(CAppRecordColumn& target, const CAppRecordColumn& source) {
  Value v = ValueOf(target);
  if (Assign(v, ValueOf(source))) target.copyData(v.type, _unRecordColumnData{v.value, nullptr});
}

}  // namespace kpi_cell
