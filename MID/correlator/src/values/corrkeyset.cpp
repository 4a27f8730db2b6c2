#include "values/corrkeyset.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dissector/decres.h"
#include "values/payloadbits.h"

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

// The layout of one value, as its first item: present, type, then the number, the double or
// the item's value word, data size and data (bytes with their NUL, or the bits' bytes).
void PutNumber(std::string& out, uint32_t n) {
  Put<uint8_t>(out, 1);
  Put<int32_t>(out, CORR_VALUE_NUMBER);
  Put(out, n);
}

bool PutDouble(std::string& out, double d) {
  Put<uint8_t>(out, 1);
  Put<int32_t>(out, CORR_VALUE_DOUBLE);
  Put(out, d == 0 ? 0.0 : d);  // -0 equals 0
  return std::isnan(d);
}

/// Appends the head of a data item and room for its size bytes of data; returns the room.
uint8_t* PutData(std::string& out, int32_t type, uint32_t value, size_t size) {
  Put<uint8_t>(out, 1);
  Put(out, type);
  Put(out, value);
  Put(out, uint64_t(size));
  const size_t at = out.size();
  out.resize(at + size);
  return reinterpret_cast<uint8_t*>(out.data() + at);
}

}  // namespace

void CCorrKeySet::LayOutIes(std::span<const _SIE_Value* const> firsts, std::span<const uint8_t> payload) {
  m_values.clear();
  m_layout.clear();
  m_holdsNaN = false;
  for (const _SIE_Value* ie : firsts) {
    switch (ie->kind) {
      case IE_KIND_NUMBER:
        PutNumber(m_layout, ie->value);
        break;
      case 2:
        m_holdsNaN = PutDouble(m_layout, IeValueDouble(*ie)) || m_holdsNaN;
        break;
      case IE_KIND_BYTES: {
        const uint32_t count = ie->data ? ie->value : 0;
        uint8_t* data = PutData(m_layout, CORR_VALUE_BYTES, count, size_t(count) + 1);
        if (count) std::memcpy(data, ie->data, count);
        data[count] = 0;
        break;
      }
      default: {
        // As CCorrValue keeps a range: to the bits the payload holds.
        const uint64_t payloadBits = uint64_t(payload.size()) * 8;
        const uint64_t held = ie->begin_bit < payloadBits ? payloadBits - ie->begin_bit : 0;
        const auto bits = uint32_t(std::min(BitSpan(ie->begin_bit, ie->end_bit), held));
        const size_t size = size_t(bits / 8) + 1;
        uint8_t* data = PutData(m_layout, CORR_VALUE_BITS, bits, size);
        std::memset(data, 0, size);
        CopyPayloadBits(std::span<uint8_t>(data, size), payload, ie->begin_bit, bits);
        break;
      }
    }
  }
  m_laidOut = true;
  m_bucketHash = StrongHash(m_layout);
}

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
    if (item == nullptr) {
      Put<uint8_t>(m_layout, 0);
      continue;
    }
    switch (item->type) {
      case CORR_VALUE_NUMBER:
        PutNumber(m_layout, item->value);
        break;
      case CORR_VALUE_DOUBLE:
        m_holdsNaN = PutDouble(m_layout, item->number) || m_holdsNaN;
        break;
      default:
        if (!item->data.empty())
          std::memcpy(PutData(m_layout, item->type, item->value, item->data.size()), item->data.data(),
                      item->data.size());
        else
          PutData(m_layout, item->type, item->value, 0);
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
