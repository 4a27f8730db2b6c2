#pragma once

#include <cstdint>

#include "formula/cellmath.h"
#include "recordstore/recordcolumn.h"

/// Numbers of up to 32 bits from a frame into value cells, and sums kept outside cells.
namespace kpi_number {

/// Whether a cell of this type takes such a number, and the value it then holds. packet: an IE's
/// value, which 64-bit and double cells take as signed; otherwise a length, taken as unsigned.
/// IPv4 cells take it unless leaveIpv4.
inline bool ValueOf(_eAppRecordDataType type, uint32_t number, bool packet, bool leaveIpv4,
                    kpi_cell::Value& out) {
  out = {type, kpi_cell::ZeroValue()};
  switch (type) {
    case APP_RECORD_DATA_IPV4:
      if (leaveIpv4) return false;
      [[fallthrough]];
    case APP_RECORD_DATA_INT32:
    case APP_RECORD_DATA_UINT32:
      out.value.u32 = number;
      return true;
    case APP_RECORD_DATA_INT64:
    case APP_RECORD_DATA_UINT64:
      out.value.i64 = packet ? int64_t(int32_t(number)) : int64_t(number);
      return true;
    case APP_RECORD_DATA_DOUBLE:
      out.value.dbl = packet ? double(int32_t(number)) : double(number);
      return true;
    default:
      return false;
  }
}

/// Writes the number into the cell by the cell's type; cells of other types are left.
inline void Store(CAppRecordColumn& cell, uint32_t number, bool packet, bool leaveIpv4) {
  kpi_cell::Value v;
  if (ValueOf(cell.GetType(), number, packet, leaveIpv4, v)) kpi_cell::Store(cell, v);
}

/// True for the integer types 1-7, whose sums wrap at their width whatever the order of the adds.
inline bool IsInteger(_eAppRecordDataType type) { return uint32_t(type) - 1u < 7u; }

/// Adds a sum of integers to an integer cell, as adding each of them in turn would.
inline void Add(CAppRecordColumn& cell, uint64_t sum) {
  if (sum == 0 || !IsInteger(cell.GetType())) return;
  const kpi_cell::Value v = kpi_cell::ValueOf(cell);
  kpi_cell::Store(cell, kpi_cell::detail::Integer(v.type, uint64_t(kpi_cell::detail::IntegerOf(v)) + sum));
}

}  // namespace kpi_number
