/*
 * Copies a measured value field by field; assigning one to itself changes nothing.
 */
#include "metrics/measvalue.h"

CMeasValue::CMeasValue() = default;
CMeasValue::~CMeasValue() = default;

CMeasValue& CMeasValue::operator=(const CMeasValue& other) {
  if (this == &other) return *this;
  m_columnName = other.m_columnName;
  m_value = other.m_value;
  m_source = other.m_source;
  m_selected = other.m_selected;
  return *this;
}
