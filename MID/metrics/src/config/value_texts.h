#pragma once

#include <optional>
#include <string>

#include "metrics/kpitypes.h"
#include "metrics/measvalue.h"
#include "recordstore/recordformat.h"

/// The texts of the definition files' enumerated attributes and what they set.
namespace kpi_texts {

/// source: "call", "packet", "packet_len"; any other text gives none.
_eKpiDataSource Source(const std::string& text);
/// datatype: the value cell's type; nothing for an unknown text (the type stays).
std::optional<_eAppRecordDataType> DataType(const std::string& text);
/// value_type: "decoded_value" 1, "match_value" 2, "big_than_value" 3, "less_than_value" 4, else 0.
int32_t ValueKind(const std::string& text);
/// An item's type: "duration" 3, "counter" 1, "througnput" keeps current, any other text 1.
_eKpiType KpiType(const std::string& text, _eKpiType current);
/// guitype: "line" 1, "histogramm" 2, "pie" 3, "3d_matrix" 4; any other text keeps current.
_eKpiGraphType GraphType(const std::string& text, _eKpiGraphType current);
/// A container's type: "or" 1, "and" 2; any other text keeps current.
_eLogOperator LogOperator(const std::string& text, _eLogOperator current);

}  // namespace kpi_texts
