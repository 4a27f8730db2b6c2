#include "values/corrkeyset.h"

#include <algorithm>

uint32_t CCorrKeySet::ComputeHash() {
  uint32_t sum = 0;
  uint64_t bucket = m_values.size();
  for (const auto& [name, value] : m_values) {
    sum += value.Hash();
    bucket = (bucket ^ value.BucketHash()) * 0x9E3779B97F4A7C15ull;
    bucket ^= bucket >> 32;
  }
  m_hash = sum;
  m_bucketHash = bucket;
  return sum;
}

bool CCorrKeySet::operator==(const CCorrKeySet& other) const {
  return m_values.size() == other.m_values.size() &&
         std::equal(m_values.begin(), m_values.end(), other.m_values.begin(),
                    [](const auto& a, const auto& b) { return a.second == b.second; });
}
