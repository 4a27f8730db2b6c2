#pragma once

#include <cstdint>

/// What an item's KPI value counts; only its getter reads it.
enum _eKpiType : int32_t {
  KPI_TYPE_THROUGHPUT = 0,  ///< the initial value, kept for the type text "througnput"
  KPI_TYPE_COUNTER = 1,
  KPI_TYPE_DURATION = 3,
};

/// How the GUI draws an item.
enum _eKpiGraphType : int32_t {
  KPI_GRAPH_NONE = 0,
  KPI_GRAPH_LINE = 1,
  KPI_GRAPH_HISTOGRAMM = 2,
  KPI_GRAPH_PIE = 3,
  KPI_GRAPH_3D_MATRIX = 4,
};

/// How an item's measured values or dimensions combine.
enum _eLogOperator : int32_t {
  LOG_OPERATOR_NONE = 0,
  LOG_OPERATOR_OR = 1,
  LOG_OPERATOR_AND = 2,
};
