#include "cellmath.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "recordstore/recordcolumn.h"

namespace kpi_cell {
namespace {

enum class Kind { None, Integer, Double, Time, Other };

constexpr uint32_t kMicros = 1000000;

Kind KindOf(const CAppRecordColumn& cell) {
  switch (cell.GetType()) {
    case APP_RECORD_DATA_NONE:
      return Kind::None;
    case APP_RECORD_DATA_CHAR:
    case APP_RECORD_DATA_INT16:
    case APP_RECORD_DATA_UINT16:
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
      return Kind::Integer;
    case APP_RECORD_DATA_DOUBLE:
      return Kind::Double;
    case APP_RECORD_DATA_TIMESTAMP:
    case APP_RECORD_DATA_DURATION:
      return Kind::Time;
    default:
      return Kind::Other;
  }
}

// An integer cell's value; a uint64 above the int64 range keeps its bits.
int64_t IntegerOf(const CAppRecordColumn& cell) {
  const _unRecordColumnValue& v = cell.GetValue();
  switch (cell.GetType()) {
    case APP_RECORD_DATA_CHAR:
      return int8_t(v.chr);
    case APP_RECORD_DATA_INT16:
      return v.i16;
    case APP_RECORD_DATA_UINT16:
      return v.u16;
    case APP_RECORD_DATA_INT32:
      return v.i32;
    case APP_RECORD_DATA_UINT32:
      return v.u32;
    case APP_RECORD_DATA_INT64:
      return v.i64;
    case APP_RECORD_DATA_UINT64:
      return int64_t(v.u64);
    default:
      return 0;
  }
}

double DoubleOf(const CAppRecordColumn& cell) {
  if (cell.GetType() == APP_RECORD_DATA_DOUBLE) return cell.GetValue().dbl;
  if (cell.GetType() == APP_RECORD_DATA_UINT64) return double(cell.GetValue().u64);
  return double(IntegerOf(cell));
}

void Write(CAppRecordColumn& cell, _eAppRecordDataType type, const _unRecordColumnValue& value) {
  _unRecordColumnData data;
  data.value = value;
  data.data = nullptr;
  cell.copyData(type, data);
}

// Stores value in an integer type, keeping the low bits the type holds.
void WriteInteger(CAppRecordColumn& cell, _eAppRecordDataType type, uint64_t bits) {
  _unRecordColumnValue v = ZeroValue();
  switch (type) {
    case APP_RECORD_DATA_CHAR:
      v.chr = char(uint8_t(bits));
      break;
    case APP_RECORD_DATA_INT16:
      v.i16 = int16_t(uint16_t(bits));
      break;
    case APP_RECORD_DATA_UINT16:
      v.u16 = uint16_t(bits);
      break;
    case APP_RECORD_DATA_INT32:
      v.i32 = int32_t(uint32_t(bits));
      break;
    case APP_RECORD_DATA_UINT32:
      v.u32 = uint32_t(bits);
      break;
    default:
      v.u64 = bits;
      break;
  }
  Write(cell, type, v);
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

void WriteClamped(CAppRecordColumn& cell, _eAppRecordDataType type, double d) {
  switch (type) {
    case APP_RECORD_DATA_CHAR:
      return WriteInteger(cell, type, uint64_t(int64_t(Clamped<int8_t>(d))));
    case APP_RECORD_DATA_INT16:
      return WriteInteger(cell, type, uint64_t(int64_t(Clamped<int16_t>(d))));
    case APP_RECORD_DATA_UINT16:
      return WriteInteger(cell, type, Clamped<uint16_t>(d));
    case APP_RECORD_DATA_INT32:
      return WriteInteger(cell, type, uint64_t(int64_t(Clamped<int32_t>(d))));
    case APP_RECORD_DATA_UINT32:
      return WriteInteger(cell, type, Clamped<uint32_t>(d));
    case APP_RECORD_DATA_INT64:
      return WriteInteger(cell, type, uint64_t(Clamped<int64_t>(d)));
    default:
      return WriteInteger(cell, type, Clamped<uint64_t>(d));
  }
}

// Integer arithmetic that wraps at the width of T (int32_t or int64_t); false for a zero divisor.
template <typename T>
bool IntegerOp(char op, T l, T r, T& out) {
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

bool DoubleOp(char op, double l, double r, double& out) {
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
bool TimeOp(char op, const CAppRecordColumn& left, const CAppRecordColumn& right, _SRecordTime& out) {
  const _SRecordTime l = left.GetValue().time;
  const _SRecordTime r = right.GetValue().time;
  int64_t micros;
  uint32_t seconds;
  if (op == '+') {
    if (left.GetType() != APP_RECORD_DATA_DURATION || right.GetType() != APP_RECORD_DATA_DURATION)
      return false;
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

}  // namespace

_unRecordColumnValue ZeroValue() {
  _unRecordColumnValue v;
  v.u64 = 0;
  return v;
}

void SetType(CAppRecordColumn& cell, _eAppRecordDataType type) { Write(cell, type, ZeroValue()); }

void Clear(CAppRecordColumn& cell) {
  if (!IsClear(cell)) SetType(cell, APP_RECORD_DATA_NONE);
}

void Arithmetic(char op, const CAppRecordColumn& left, const CAppRecordColumn& right,
                CAppRecordColumn& result) {
  const Kind kl = KindOf(left);
  const Kind kr = KindOf(right);
  _unRecordColumnValue v = ZeroValue();
  if (kl == Kind::Integer && kr == Kind::Integer) {
    if (left.GetType() == APP_RECORD_DATA_INT32 && right.GetType() == APP_RECORD_DATA_INT32) {
      if (IntegerOp<int32_t>(op, left.GetValue().i32, right.GetValue().i32, v.i32))
        return Write(result, APP_RECORD_DATA_INT32, v);
    } else if (IntegerOp<int64_t>(op, IntegerOf(left), IntegerOf(right), v.i64)) {
      return Write(result, APP_RECORD_DATA_INT64, v);
    }
  } else if ((kl == Kind::Integer || kl == Kind::Double) && (kr == Kind::Integer || kr == Kind::Double)) {
    if (DoubleOp(op, DoubleOf(left), DoubleOf(right), v.dbl)) return Write(result, APP_RECORD_DATA_DOUBLE, v);
  } else if (kl == Kind::Time && kr == Kind::Time) {
    if (TimeOp(op, left, right, v.time)) return Write(result, APP_RECORD_DATA_DURATION, v);
  }
  Clear(result);
}

void Assign(CAppRecordColumn& target, const CAppRecordColumn& source) {
  const Kind kt = KindOf(target);
  const Kind ks = KindOf(source);
  const _eAppRecordDataType type = target.GetType();
  if (kt == Kind::Integer) {
    if (ks == Kind::Integer) WriteInteger(target, type, uint64_t(IntegerOf(source)));
    if (ks == Kind::Double) WriteClamped(target, type, source.GetValue().dbl);
  } else if (kt == Kind::Double) {
    if (ks == Kind::Integer || ks == Kind::Double) {
      _unRecordColumnValue v = ZeroValue();
      v.dbl = DoubleOf(source);
      Write(target, type, v);
    }
  } else if (kt == Kind::Time && ks == Kind::Time) {
    Write(target, source.GetType(), source.GetValue());
  }
}

}  // namespace kpi_cell
