#include "values/corrkeyset.h"

#include <algorithm>

uint32_t CCorrKeySet::ComputeHash() {
  uint32_t sum = 0;
  for (const auto& [name, value] : m_values) sum += value.Hash();
  m_hash = sum;
  ComputeBucketHash();
  return sum;
}

void CCorrKeySet::ComputeBucketHash() {
  uint64_t bucket = m_values.size();
  for (const auto& [name, value] : m_values) {
    bucket = (bucket ^ value.BucketHash()) * 0x9E3779B97F4A7C15ull;
    bucket ^= bucket >> 32;
  }
  m_bucketHash = bucket;
}

bool CCorrKeySet::operator==(const CCorrKeySet& other) const {
  return m_values.size() == other.m_values.size() &&
         std::equal(m_values.begin(), m_values.end(), other.m_values.begin(),
                    [](const auto& a, const auto& b) { return a.second == b.second; });
}
