/*
 * Turns attribute texts into enum values and numbers. Each function compares the whole text, case
 * included, and keeps no state between calls, so they can be called in any order. They differ in
 * what an unknown or empty text does: some fall back to a fixed value, DataType returns nothing,
 * and GraphType and LogOperator hand back the caller's current value.
 */
#include "value_texts.h"

#include <utility>

namespace kpi_texts {

_eKpiDataSource Source(const std::string& text) {
  if (text == "call") return KPI_SOURCE_CALL;
  if (text == "packet") return KPI_SOURCE_PACKET;
  if (text == "packet_len") return KPI_SOURCE_PACKET_LEN;
  return KPI_SOURCE_NONE;
}

std::optional<_eAppRecordDataType> DataType(const std::string& text) {
  static const std::pair<const char*, _eAppRecordDataType> kTypes[] = {
      {"double", APP_RECORD_DATA_DOUBLE},
      {"int16", APP_RECORD_DATA_INT16},
      {"uint16", APP_RECORD_DATA_UINT16},
      {"int32", APP_RECORD_DATA_INT32},
      {"uint32", APP_RECORD_DATA_UINT32},
      {"int64", APP_RECORD_DATA_INT64},
      {"uint64", APP_RECORD_DATA_UINT64},
      {"ipv4", APP_RECORD_DATA_IPV4},
      {"ipv6", APP_RECORD_DATA_IPV6},
      {"string", APP_RECORD_DATA_STRING},
      {"time_duration", APP_RECORD_DATA_DURATION},
  };
  for (const auto& [name, type] : kTypes)
    if (text == name) return type;
  return std::nullopt;
}

int32_t ValueKind(const std::string& text) {
  static const char* const kKinds[] = {"decoded_value", "match_value", "big_than_value", "less_than_value"};
  // The number is the position in kKinds plus one, so "match_value" at index 1 gives 2. Reordering
  // the array renumbers the kinds, and the bound 4 has to follow its length.
  for (int32_t i = 0; i < 4; ++i)
    if (text == kKinds[i]) return i + 1;
  return 0;
}

_eKpiType KpiType(const std::string& text, _eKpiType current) {
  if (text == "duration") return KPI_TYPE_DURATION;
  if (text == "througnput") return current;
  return KPI_TYPE_COUNTER;
}

_eKpiGraphType GraphType(const std::string& text, _eKpiGraphType current) {
  if (text == "line") return KPI_GRAPH_LINE;
  if (text == "histogramm") return KPI_GRAPH_HISTOGRAMM;
  if (text == "pie") return KPI_GRAPH_PIE;
  if (text == "3d_matrix") return KPI_GRAPH_3D_MATRIX;
  return current;
}

_eLogOperator LogOperator(const std::string& text, _eLogOperator current) {
  if (text == "or") return LOG_OPERATOR_OR;
  if (text == "and") return LOG_OPERATOR_AND;
  return current;
}

}  // namespace kpi_texts
