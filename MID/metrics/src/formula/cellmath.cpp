#include "cellmath.h"

namespace kpi_cell {

void SetType(CAppRecordColumn& cell, _eAppRecordDataType type) {
  cell.copyData(type, _unRecordColumnData{ZeroValue(), nullptr});
}

void Clear(CAppRecordColumn& cell) {
  if (!IsClear(cell)) SetType(cell, APP_RECORD_DATA_NONE);
}

void Arithmetic(char op, const CAppRecordColumn& left, const CAppRecordColumn& right,
                CAppRecordColumn& result) {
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
