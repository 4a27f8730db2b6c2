#pragma once

#include "Nucleus/timevalue.h"
#include "formula/cellmath.h"
#include "recordstore/recordcolumn.h"

/// Cells of the rows handed to the writer, filled on either thread.
namespace kpi_row {

inline void SetTime(CAppRecordColumn& cell, const _STimeVal& now) {
  _unRecordColumnData data{kpi_cell::ZeroValue(), nullptr};
  data.value.time.sec = uint32_t(now.tv_sec);
  data.value.time.usec = uint32_t(now.tv_usec);
  cell.copyData(APP_RECORD_DATA_TIMESTAMP, data);
}

/// Whether a value of this type is copied in one step, as an 8-byte value.
inline bool FixedSize(_eAppRecordDataType type) {
  switch (type) {
    case APP_RECORD_DATA_NONE:
    case APP_RECORD_DATA_STRING:
    case APP_RECORD_DATA_BYTES:
    case APP_RECORD_DATA_IPV6:
    case APP_RECORD_DATA_BLOB:
      return false;
    default:
      return true;
  }
}

/// A fixed-size value with its mark into a cell. A column that already holds the value (a row of
/// the same value in the same place as the column's last use) is left as it is.
inline void Store(CAppRecordColumn& to, const kpi_cell::Value& value, bool present) {
  kpi_cell::Store(to, value);
  if (to.IsPresent() != present) to.SetPresent(present);
}

/// A copy of the cell: a value of a fixed size is taken in one step.
inline void CopyCell(CAppRecordColumn& to, const CAppRecordColumn& from) {
  if (FixedSize(from.GetType()))
    Store(to, kpi_cell::ValueOf(from), from.IsPresent());
  else
    to = from;
}

/// A zero of the cell's own type.
inline void Zero(CAppRecordColumn& cell) { kpi_cell::Store(cell, {cell.GetType(), kpi_cell::ZeroValue()}); }

}  // namespace kpi_row
