#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/export.h"
#include "recordstore/recordcolumn.h"

/// Where a measured or dimension value comes from.
enum _eKpiDataSource : int32_t {
  KPI_SOURCE_NONE = 0,        ///< never filled
  KPI_SOURCE_CALL = 1,        ///< a column of the call that the frame belongs to
  KPI_SOURCE_PACKET = 2,      ///< an IE of the frame's decode result
  KPI_SOURCE_PACKET_LEN = 3,  ///< the frame's captured length
};

/// The origin of a value; copied by value. All texts are NUL-terminated.
struct _SKpiDataSrc {
  int32_t source = KPI_SOURCE_NONE;  ///< _eKpiDataSource
  int32_t valueKind = 0;             ///< the definition's value_type, used by nothing
  char name[32] = {};                ///< call-trace instance (source call) or protocol name
  char column[32] = {};              ///< the call column (source call)
  char ieName[132] = {};             ///< the IE's name as the definition gives it
  int32_t protocolId = 0;            ///< with ieId, addresses the IE in a decode result
  int32_t ieId = 0;
};

/// Copies text with its NUL into field; false, leaving the field as it was, when it does not fit.
template <size_t N>
bool SetKpiText(char (&field)[N], std::string_view text) {
  if (text.size() >= N) return false;
  std::memcpy(field, text.data(), text.size());
  field[text.size()] = '\0';
  return true;
}

/// One measured value, dimension value, KPI value of an item or an item's time stamp: a named,
/// typed value cell with its origin and the dimension settings of its definition.
class TALVEX_EXPORT CMeasValue {
 public:
  /// Empty names, a cell of type 0, a cleared origin, not selected.
  CMeasValue();
  ~CMeasValue();
  CMeasValue(const CMeasValue&) = delete;
  /// Copies the column name, the value, the origin and the selected flag only.
  CMeasValue& operator=(const CMeasValue& other);

  void setColumnName(std::string name) { m_columnName = std::move(name); }
  /// The value's name, also the name of its column in the record tables.
  std::string getColumnName() const { return m_columnName; }
  /// Copies type and value of cell.
  void setValue(CAppRecordColumn& cell) { m_value = cell; }
  /// The value cell itself.
  CAppRecordColumn* getValue() { return &m_value; }
  /// Copies the origin.
  void setValueDataSrc(_SKpiDataSrc& source) { m_source = source; }
  _SKpiDataSrc* getValueDataSrc() { return &m_source; }
  void setSelectedByGui(bool selected) { m_selected = selected; }
  bool getSelectedStatus() const { return m_selected; }
  /// A text that only the GUI sets and reads.
  void setFormattedDimValue(std::string text) { m_formattedDimValue = std::move(text); }
  std::string getFormattedDimValue() const { return m_formattedDimValue; }
  void SetDimTimeOutSeconds(int seconds) { m_dimTimeOutSeconds = seconds; }
  int GetDimTimeOutSeconds() const { return m_dimTimeOutSeconds; }
  void SetDimMaxNumber(int number) { m_dimMaxNumber = number; }
  int GetDimMaxNumber() const { return m_dimMaxNumber; }
  void SetDimCceName(std::string name) { m_dimCceName = std::move(name); }
  std::string GetDimCceName() const { return m_dimCceName; }
  void SetDimCceColumnName(std::string name) { m_dimCceColumnName = std::move(name); }
  std::string GetDimCceColumnName() const { return m_dimCceColumnName; }

 private:
  std::string m_columnName;
  CAppRecordColumn m_value;  // type = the declared datatype
  _SKpiDataSrc m_source;
  bool m_selected = false;
  std::string m_formattedDimValue;
  int32_t m_dimTimeOutSeconds = 0;  // from timeout
  int32_t m_dimMaxNumber = 0;       // from maxnumber
  std::string m_dimCceName;
  std::string m_dimCceColumnName;
};
