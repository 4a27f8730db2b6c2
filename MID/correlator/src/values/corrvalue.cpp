#include "values/corrvalue.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dissector/decres.h"
#include "values/payloadbits.h"

namespace {

// The fillers set every field, so that a reused item equals a newly made one; data keeps its
// capacity.
void FillNumber(_SCorrValueItem& item, uint32_t n) {
  item.type = CORR_VALUE_NUMBER;
  item.value = n;
  item.number = 0;
  item.data.clear();
}

void FillDouble(_SCorrValueItem& item, double d) {
  item.type = CORR_VALUE_DOUBLE;
  item.value = 0;
  item.number = d;
  item.data.clear();
}

void FillBytes(_SCorrValueItem& item, std::span<const uint8_t> bytes) {
  item.type = CORR_VALUE_BYTES;
  item.value = uint32_t(bytes.size());
  item.number = 0;
  item.data.reserve(bytes.size() + 1);
  item.data.assign(bytes.begin(), bytes.end());
  item.data.push_back(0);
}

void FillBits(_SCorrValueItem& item, std::span<const uint8_t> payload, uint64_t beginBit, uint32_t bitCount) {
  item.type = CORR_VALUE_BITS;
  item.value = bitCount;
  item.number = 0;
  item.data.assign(size_t(bitCount / 8) + 1, 0);
  CopyPayloadBits(item.data, payload, beginBit, bitCount);
}

}  // namespace

_SCorrValueItem _SCorrValueItem::Number(uint32_t n) {
  _SCorrValueItem item;
  FillNumber(item, n);
  return item;
}

_SCorrValueItem _SCorrValueItem::Double(double d) {
  _SCorrValueItem item;
  FillDouble(item, d);
  return item;
}

_SCorrValueItem _SCorrValueItem::Bytes(std::span<const uint8_t> bytes) {
  _SCorrValueItem item;
  FillBytes(item, bytes);
  return item;
}

_SCorrValueItem _SCorrValueItem::Bits(std::span<const uint8_t> payload, uint64_t beginBit,
                                      uint32_t bitCount) {
  _SCorrValueItem item;
  FillBits(item, payload, beginBit, bitCount);
  return item;
}

double IeValueDouble(const _SIE_Value& value) {
  // The value word is the double's low word; its high word shares the place of the data
  // pointer, which no number value carries, so it is zero.
  const uint64_t bits = value.value;
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

CCorrValue CCorrValue::FromIe(const _SIE_Value* first, std::span<const uint8_t> payload) {
  CCorrValue v;
  v.AssignFromIe(first, payload);
  return v;
}

void CCorrValue::AssignFromIe(const _SIE_Value* first, std::span<const uint8_t> payload) {
  size_t count = 0;
  for (const _SIE_Value* node = first; node != nullptr; node = node->next, ++count) {
    if (count == m_items.size()) m_items.emplace_back();
    _SCorrValueItem& item = m_items[count];
    switch (node->kind) {
      case IE_KIND_NUMBER:
        FillNumber(item, node->value);
        break;
      case 2:
        FillDouble(item, IeValueDouble(*node));
        break;
      case IE_KIND_BYTES:
        FillBytes(item, node->data ? std::span<const uint8_t>(node->data, node->value)
                                   : std::span<const uint8_t>());
        break;
      default: {
        // A range is kept to the bits the payload holds, so no range sizes a buffer beyond it.
        const uint64_t payloadBits = uint64_t(payload.size()) * 8;
        const uint64_t held = node->begin_bit < payloadBits ? payloadBits - node->begin_bit : 0;
        const uint64_t bits = std::min(BitSpan(node->begin_bit, node->end_bit), held);
        FillBits(item, payload, node->begin_bit, uint32_t(bits));
        break;
      }
    }
  }
  m_items.resize(count);
}

namespace {

uint32_t DoubleHash(double d) {
  // Truncation is only defined inside the 64-bit range; outside it the value is clamped.
  int64_t n;
  if (std::isnan(d))
    n = 0;
  else if (d >= 9223372036854775808.0)
    n = INT64_MAX;
  else if (d < -9223372036854775808.0)
    n = INT64_MIN;
  else
    n = int64_t(d);
  return uint32_t(uint64_t(n % int64_t(0xFFFFFFFF)));
}

}  // namespace

uint32_t CCorrValue::Hash() const {
  const _SCorrValueItem* item = First();
  if (item == nullptr) return 0;
  uint32_t h = 0;
  switch (item->type) {
    case CORR_VALUE_NUMBER:
      return item->value;
    case CORR_VALUE_DOUBLE:
      return DoubleHash(item->number);
    case CORR_VALUE_BYTES:
      for (uint32_t i = 0; i < item->value; ++i) h = h * 5 + uint32_t(int32_t(int8_t(item->data[i])));
      return h;
    default:
      for (const uint8_t byte : item->data) h = h * 10 + byte;
      return h;
  }
}

bool CCorrValue::operator==(const CCorrValue& other) const {
  const _SCorrValueItem* a = First();
  const _SCorrValueItem* b = other.First();
  if (a == nullptr || b == nullptr) return a == b;
  if (a->type != b->type) return false;
  switch (a->type) {
    case CORR_VALUE_NUMBER:
      return a->value == b->value;
    case CORR_VALUE_DOUBLE:
      return a->number == b->number;
    default:
      // Byte strings compare every byte, NUL bytes included, so that equal values hash equally.
      return a->value == b->value && a->data == b->data;
  }
}
