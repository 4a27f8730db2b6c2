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
    // The last bytes as a little-endian word, as a copy of them into a zeroed word would give.
    word = 0;
    for (size_t i = 0; i < n; ++i) word |= uint64_t(uint8_t(p[i])) << (8 * i);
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

namespace {

// The bits of a bit-string IE that CCorrValue keeps: those the payload holds.
uint32_t HeldBits(const _SIE_Value& ie, std::span<const uint8_t> payload) {
  const uint64_t payloadBits = uint64_t(payload.size()) * 8;
  const uint64_t held = ie.begin_bit < payloadBits ? payloadBits - ie.begin_bit : 0;
  return uint32_t(std::min(BitSpan(ie.begin_bit, ie.end_bit), held));
}

constexpr size_t kNumberSize = 1 + 4 + 4, kDoubleSize = 1 + 4 + 8, kDataHead = 1 + 4 + 4 + 8;

template <typename T>
uint8_t* Write(uint8_t* at, T v) {
  std::memcpy(at, &v, sizeof v);
  return at + sizeof v;
}

uint8_t* WriteHead(uint8_t* at, int32_t type) { return Write(Write<uint8_t>(at, 1), type); }

}  // namespace

void CCorrKeySet::LayOutIes(std::span<const _SIE_Value* const> firsts, std::span<const uint8_t> payload) {
  m_values.clear();
  m_holdsNaN = false;
  // Sized first and written in place: the same bytes PutNumber, PutDouble and PutData append.
  size_t size = 0;
  for (const _SIE_Value* ie : firsts) {
    if (ie->kind == IE_KIND_NUMBER)
      size += kNumberSize;
    else if (ie->kind == 2)
      size += kDoubleSize;
    else if (ie->kind == IE_KIND_BYTES)
      size += kDataHead + (ie->data ? ie->value : 0) + 1;
    else
      size += kDataHead + HeldBits(*ie, payload) / 8 + 1;
  }
  m_layout.assign(size, '\0');
  auto* at = reinterpret_cast<uint8_t*>(m_layout.data());
  for (const _SIE_Value* ie : firsts) {
    if (ie->kind == IE_KIND_NUMBER) {
      at = Write(WriteHead(at, CORR_VALUE_NUMBER), ie->value);
    } else if (ie->kind == 2) {
      const double d = IeValueDouble(*ie);
      m_holdsNaN = m_holdsNaN || std::isnan(d);
      at = Write(WriteHead(at, CORR_VALUE_DOUBLE), d == 0 ? 0.0 : d);  // -0 equals 0
    } else if (ie->kind == IE_KIND_BYTES) {
      const uint32_t count = ie->data ? ie->value : 0;
      at = Write(Write(WriteHead(at, CORR_VALUE_BYTES), count), uint64_t(count) + 1);
      if (count) std::memcpy(at, ie->data, count);
      at += size_t(count) + 1;  // and its NUL, already there
    } else {
      const uint32_t bits = HeldBits(*ie, payload);
      const size_t bytes = size_t(bits / 8) + 1;
      at = Write(Write(WriteHead(at, CORR_VALUE_BITS), bits), uint64_t(bytes));
      CopyPayloadBits(std::span<uint8_t>(at, bytes), payload, ie->begin_bit, bits);
      at += bytes;
    }
  }
  m_laidOut = true;
  m_bucketHash = StrongHash(m_layout);
}

bool CCorrKeySet::Refill(std::span<const _SIE_Value* const> firsts, std::span<const uint8_t> payload) {
  if (firsts.size() != m_values.size()) return false;
  size_t i = 0;
  for (auto& [name, value] : m_values) value.AssignFromIe(firsts[i++], payload);
  ComputeHash();
  return true;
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
