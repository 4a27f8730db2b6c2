#include "values/corrkeyset.h"

#include <algorithm>

uint32_t CCorrKeySet::ComputeHash() {
  uint32_t sum = 0;
  for (const auto& [name, value] : m_values) sum += value.Hash();
  m_hash = sum;
  return sum;
}

bool CCorrKeySet::operator==(const CCorrKeySet& other) const {
  return m_values.size() == other.m_values.size() &&
         std::equal(m_values.begin(), m_values.end(), other.m_values.begin(),
                    [](const auto& a, const auto& b) { return a.second == b.second; });
}
