#pragma once

#include <cstdint>
#include <string>

#include "recordstore/recordcolumn.h"

namespace metrics_test {

/// Value cells of the types the formulas compute with, and a text of a cell for messages. Every
/// value starts from all zero bits: a braced "{}" of the union zeroes only its first member.
inline _unRecordColumnValue Zero() {
  _unRecordColumnValue v;
  v.u64 = 0;
  return v;
}
inline void Set(CAppRecordColumn& cell, _eAppRecordDataType type, _unRecordColumnValue value) {
  _unRecordColumnData data;
  data.value = value;
  data.data = nullptr;
  cell.copyData(type, data);
}
inline void SetInt32(CAppRecordColumn& cell, int32_t v) {
  _unRecordColumnValue value = Zero();
  value.i32 = v;
  Set(cell, APP_RECORD_DATA_INT32, value);
}
inline void SetUint32(CAppRecordColumn& cell, uint32_t v) {
  _unRecordColumnValue value = Zero();
  value.u32 = v;
  Set(cell, APP_RECORD_DATA_UINT32, value);
}
inline void SetInt64(CAppRecordColumn& cell, int64_t v) {
  _unRecordColumnValue value = Zero();
  value.i64 = v;
  Set(cell, APP_RECORD_DATA_INT64, value);
}
inline void SetDouble(CAppRecordColumn& cell, double v) {
  _unRecordColumnValue value = Zero();
  value.dbl = v;
  Set(cell, APP_RECORD_DATA_DOUBLE, value);
}
inline void SetTime(CAppRecordColumn& cell, _eAppRecordDataType type, uint32_t sec, uint32_t usec) {
  _unRecordColumnValue value = Zero();
  value.time = {usec, sec};
  Set(cell, type, value);
}

/// "type:value" of a cell, the value as the type reads it.
inline std::string Text(const CAppRecordColumn& cell) {
  const _unRecordColumnValue& v = cell.GetValue();
  const std::string type = std::to_string(cell.GetType()) + ":";
  switch (cell.GetType()) {
    case APP_RECORD_DATA_NONE:
      return "none";
    case APP_RECORD_DATA_INT32:
      return type + std::to_string(v.i32);
    case APP_RECORD_DATA_UINT32:
    case APP_RECORD_DATA_IPV4:
      return type + std::to_string(v.u32);
    case APP_RECORD_DATA_INT64:
      return type + std::to_string(v.i64);
    case APP_RECORD_DATA_UINT64:
      return type + std::to_string(v.u64);
    case APP_RECORD_DATA_DOUBLE:
      return type + std::to_string(v.dbl);
    case APP_RECORD_DATA_TIMESTAMP:
    case APP_RECORD_DATA_DURATION:
      return type + std::to_string(v.time.sec) + "s" + std::to_string(v.time.usec) + "us";
    default:
      return type + "?";
  }
}

}  // namespace metrics_test
