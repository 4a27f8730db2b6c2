#include "values/corrkeyset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

template <typename T>
void Put(std::string& out, T v) {
  out.append(reinterpret_cast<const char*>(&v), sizeof v);
}

constexpr uint64_t kGolden = 0x9E3779B97F4A7C15ull;

uint64_t Mix(uint64_t h, uint64_t v) {
  h = (h ^ v) * kGolden;
  return h ^ (h >> 29);
}

// Eight bytes at a time, then the finaliser of splitmix64: every input bit reaches every
// output bit.
uint64_t StrongHash(const std::string& bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t h = n;
  uint64_t word = 0;
  for (; n >= sizeof word; p += sizeof word, n -= sizeof word) {
    std::memcpy(&word, p, sizeof word);
    h = Mix(h, word);
  }
  if (n > 0) {
    word = 0;
    std::memcpy(&word, p, n);
    h = Mix(h, word);
  }
  h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ull;
  h = (h ^ (h >> 27)) * 0x94D049BB133111EBull;
  return h ^ (h >> 31);
}

}  // namespace

uint32_t CCorrKeySet::ComputeHash() {
  uint32_t sum = 0;
  for (const auto& [name, value] : m_values) sum += value.Hash();
  m_hash = sum;
  ComputeBucketHash();
  return sum;
}

void CCorrKeySet::ComputeBucketHash() {
  // The layout holds what CCorrValue's equality compares, each part of a length that its type
  // and count fix, so that equal values and only those lay out alike.
  m_layout.clear();
  m_holdsNaN = false;
  for (const auto& [name, value] : m_values) {
    const _SCorrValueItem* item = value.First();
    Put<uint8_t>(m_layout, item != nullptr);
    if (item == nullptr) continue;
    Put(m_layout, item->type);
    switch (item->type) {
      case CORR_VALUE_NUMBER:
        Put(m_layout, item->value);
        break;
      case CORR_VALUE_DOUBLE: {
        m_holdsNaN = m_holdsNaN || std::isnan(item->number);
        Put(m_layout, item->number == 0 ? 0.0 : item->number);  // -0 equals 0
        break;
      }
      default:
        Put(m_layout, item->value);
        Put(m_layout, uint64_t(item->data.size()));
        m_layout.append(reinterpret_cast<const char*>(item->data.data()), item->data.size());
        break;
    }
  }
  m_laidOut = true;
  m_bucketHash = StrongHash(m_layout);
}

bool CCorrKeySet::operator==(const CCorrKeySet& other) const {
  if (m_laidOut && other.m_laidOut) return !m_holdsNaN && !other.m_holdsNaN && m_layout == other.m_layout;
  return m_values.size() == other.m_values.size() &&
         std::equal(m_values.begin(), m_values.end(), other.m_values.begin(),
                    [](const auto& a, const auto& b) { return a.second == b.second; });
}
