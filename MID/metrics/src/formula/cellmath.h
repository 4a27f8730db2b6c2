#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "recordstore/recordcolumn.h"

/// The typed arithmetic of formulas over value cells. A cell of type 0 holds no value; so does
/// every result that cannot be computed.
///
/// The rules are written once over plain values (a type and the 8-byte value, which is all that
/// a number or a time is), so that compiled formulas keep intermediate results out of cells; the
/// functions over cells apply them to the cells' values.
namespace kpi_cell {

/// A type and an 8-byte value: what the arithmetic reads of a cell and writes into one.
struct Value {
  _eAppRecordDataType type;
  _unRecordColumnValue value;
};

/// A value of all zero bits. (A braced "{}" of the value union zeroes only its first member.)
inline _unRecordColumnValue ZeroValue() {
  _unRecordColumnValue v;
  v.u64 = 0;
  return v;
}

inline Value ValueOf(const CAppRecordColumn& cell) { return {cell.GetType(), cell.GetValue()}; }

/// No value: type 0, zero.
inline Value NoValue() { return {APP_RECORD_DATA_NONE, ZeroValue()}; }

namespace detail {

enum class Kind { None, Integer, Double, Time, Other };

constexpr uint32_t kMicros = 1000000;

inline Kind KindOf(_eAppRecordDataType type) {
  // By type number: 0 none, 1-7 integers, 8 time stamp, 9 double, 15 duration.
  static constexpr Kind kKinds[16] = {Kind::None,    Kind::Integer, Kind::Integer, Kind::Integer,
                                      Kind::Integer, Kind::Integer, Kind::Integer, Kind::Integer,
                                      Kind::Time,    Kind::Double,  Kind::Other,   Kind::Other,
                                      Kind::Other,   Kind::Other,   Kind::Other,   Kind::Time};
  return uint32_t(type) < 16 ? kKinds[type] : Kind::Other;
}

// An integer value; a uint64 above the int64 range keeps its bits. The value's low bits, as
// wide as the type, sign- or zero-extended by the type.
[[gnu::always_inline]] inline int64_t IntegerOf(const Value& v) {
  // By type number 1-7: char, int16, uint16, int32, uint32, int64, uint64.
  static constexpr uint8_t kShift[8] = {0, 56, 48, 48, 32, 32, 0, 0};
  static constexpr bool kSigned[8] = {false, true, true, false, true, false, true, true};
  const uint32_t type = uint32_t(v.type);
  if (type == APP_RECORD_DATA_INT64 || type == APP_RECORD_DATA_UINT64) return int64_t(v.value.u64);
  if (type < 1 || type > 7) return 0;
  const uint64_t up = v.value.u64 << kShift[type];
  return kSigned[type] ? int64_t(up) >> kShift[type] : int64_t(up >> kShift[type]);
}

inline double DoubleOf(const Value& v) {
  if (v.type == APP_RECORD_DATA_DOUBLE) return v.value.dbl;
  if (v.type == APP_RECORD_DATA_UINT64) return double(v.value.u64);
  return double(IntegerOf(v));
}

// The value of an integer type holding the low bits of bits that the type holds.
[[gnu::always_inline]] inline Value Integer(_eAppRecordDataType type, uint64_t bits) {
  // By type number 1-7: char, int16, uint16, int32, uint32, int64, uint64; the rest keep all.
  static constexpr uint64_t kMask[8] = {~0ull,         0xffull,       0xffffull, 0xffffull,
                                        0xffffffffull, 0xffffffffull, ~0ull,     ~0ull};
  _unRecordColumnValue v;
  v.u64 = bits & (uint32_t(type) < 8 ? kMask[type] : ~0ull);
  return {type, v};
}

// A double truncated toward zero into [low, high]; NaN gives 0.
template <typename T>
T Clamped(double d) {
  if (std::isnan(d)) return 0;
  // 2^63 and 2^64 are exact doubles; the largest int64 and uint64 are not.
  constexpr double kAbove = double(std::numeric_limits<T>::max()) + (sizeof(T) == 8 ? 0.0 : 1.0);
  if (d >= kAbove) return std::numeric_limits<T>::max();
  if (d <= double(std::numeric_limits<T>::lowest())) return std::numeric_limits<T>::lowest();
  return T(std::trunc(d));
}

inline Value IntegerClamped(_eAppRecordDataType type, double d) {
  switch (type) {
    case APP_RECORD_DATA_CHAR:
      return Integer(type, uint64_t(int64_t(Clamped<int8_t>(d))));
    case APP_RECORD_DATA_INT16:
      return Integer(type, uint64_t(int64_t(Clamped<int16_t>(d))));
    case APP_RECORD_DATA_UINT16:
      return Integer(type, Clamped<uint16_t>(d));
    case APP_RECORD_DATA_INT32:
      return Integer(type, uint64_t(int64_t(Clamped<int32_t>(d))));
    case APP_RECORD_DATA_UINT32:
      return Integer(type, Clamped<uint32_t>(d));
    case APP_RECORD_DATA_INT64:
      return Integer(type, uint64_t(Clamped<int64_t>(d)));
    default:
      return Integer(type, Clamped<uint64_t>(d));
  }
}

// Integer arithmetic that wraps at the width of T (int32_t or int64_t); false for a zero divisor.
template <typename T>
[[gnu::always_inline]] inline bool IntegerOp(char op, T l, T r, T& out) {
  using U = std::make_unsigned_t<T>;
  switch (op) {
    case '+':
      out = T(U(l) + U(r));
      return true;
    case '-':
      out = T(U(l) - U(r));
      return true;
    case '*':
      out = T(U(l) * U(r));
      return true;
    case '/':
      if (r == 0) return false;
      out = (l == std::numeric_limits<T>::min() && r == -1) ? l : T(l / r);
      return true;
    default:
      return false;
  }
}

inline bool DoubleOp(char op, double l, double r, double& out) {
  switch (op) {
    case '+':
      out = l + r;
      return true;
    case '-':
      out = l - r;
      return true;
    case '*':
      out = l * r;
      return true;
    case '/':
      if (r == 0.0) return false;
      out = l / r;
      return true;
    default:
      return false;
  }
}

// Durations from time stamps or durations: seconds wrap as the record stores them; microseconds
// carry into or borrow from the seconds.
inline bool TimeOp(char op, const Value& left, const Value& right, _SRecordTime& out) {
  const _SRecordTime l = left.value.time;
  const _SRecordTime r = right.value.time;
  int64_t micros;
  uint32_t seconds;
  if (op == '+') {
    if (left.type != APP_RECORD_DATA_DURATION || right.type != APP_RECORD_DATA_DURATION) return false;
    micros = int64_t(l.usec) + r.usec;
    seconds = l.sec + r.sec;
  } else if (op == '-') {
    micros = int64_t(l.usec) - r.usec;
    seconds = l.sec - r.sec;
  } else {
    return false;
  }
  // Floor division keeps the microsecond part in 0..999999.
  int64_t carry = micros / kMicros;
  micros %= kMicros;
  if (micros < 0) {
    micros += kMicros;
    --carry;
  }
  out.sec = seconds + uint32_t(carry);
  out.usec = uint32_t(micros);
  return true;
}

}  // namespace detail

/// left op right for every pair of values (the whole of Arithmetic below).
Value ArithmeticOf(char op, const Value& left, const Value& right);

/// left op right for op + - * /: two int32 in int32, other integers (types 1-7) in 64 bits
/// (result int64), an integer or a double with a double in double, a duration plus a duration,
/// and time stamps or durations minus time stamps or durations (result duration). Integers wrap;
/// a zero divisor, a missing value and every other pair (texts, addresses, times with numbers)
/// give no value.
[[gnu::always_inline]] inline Value Arithmetic(char op, const Value& left, const Value& right) {
  using namespace detail;
  // Integers of types 1-7, not both int32, are added, subtracted and multiplied in 64 bits: the
  // counters and sums of nearly every formula, on a short path.
  if (uint32_t(left.type) - 1u < 7u && uint32_t(right.type) - 1u < 7u && op != '/' &&
      (left.type != APP_RECORD_DATA_INT32 || right.type != APP_RECORD_DATA_INT32)) {
    Value result{APP_RECORD_DATA_INT64, ZeroValue()};
    if (IntegerOp<int64_t>(op, IntegerOf(left), IntegerOf(right), result.value.i64)) return result;
    return NoValue();
  }
  return ArithmeticOf(op, left, right);
}

/// What target becomes when source is assigned to it, converted to the target's type: between
/// every integer and double type (integers wrap to the target's width; doubles truncate toward
/// zero and clamp to its range, NaN gives 0), and between time stamps and durations (the target
/// takes the source's type). False, target unchanged, for a source without a value or a target of
/// another type.
bool AssignOf(Value& target, const Value& source);

[[gnu::always_inline]] inline bool Assign(Value& target, const Value& source) {
  // An integer into an integer: the short path of counters and sums.
  if (uint32_t(target.type) - 1u < 7u && uint32_t(source.type) - 1u < 7u) {
    target = detail::Integer(target.type, uint64_t(detail::IntegerOf(source)));
    return true;
  }
  return AssignOf(target, source);
}

/// Writes a value of a fixed-size type (not 10, 11, 13, 14) into the cell. A cell that already
/// holds exactly that value, owned, is left as it is: writing it again would change nothing.
[[gnu::always_inline]] inline void Store(CAppRecordColumn& cell, const Value& v) {
  if (cell.GetType() == v.type && cell.GetValue().u64 == v.value.u64 && !cell.IsBorrowed() &&
      !cell.GetText() && !cell.GetData())
    return;
  // Text and bytes (10, 11, 13, 14) go through the column's own copy.
  constexpr uint32_t kBuffered = 1u << 10 | 1u << 11 | 1u << 13 | 1u << 14;
  if (uint32_t(v.type) < 32 && !(kBuffered >> uint32_t(v.type) & 1u))
    cell.copyFixed(v.type, v.value);
  else
    cell.copyData(v.type, _unRecordColumnData{v.value, nullptr});
}

/// result := left op right over cells (see the plain Arithmetic); result may be left or right.
void Arithmetic(char op, const CAppRecordColumn& left, const CAppRecordColumn& right,
                CAppRecordColumn& result);

/// target := source over cells (see the plain Assign); nothing is written when it gives false.
void Assign(CAppRecordColumn& target, const CAppRecordColumn& source);

/// Makes the cell hold no value (type 0).
void Clear(CAppRecordColumn& cell);

/// True when the cell is as Clear leaves it.
inline bool IsClear(const CAppRecordColumn& cell) {
  return cell.GetType() == APP_RECORD_DATA_NONE && cell.GetValue().u64 == 0 && !cell.GetText() &&
         !cell.GetData() && !cell.IsBorrowed();
}

/// Gives the cell a type and a zero value (words 1 and 2 zero).
void SetType(CAppRecordColumn& cell, _eAppRecordDataType type);

}  // namespace kpi_cell
