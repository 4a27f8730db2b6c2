#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/export.h"

struct _SIE_Value;

/// Types of a stored correlation value; any other type is a bit string.
enum : int32_t {
  CORR_VALUE_NUMBER = 1,  ///< a u32 number
  CORR_VALUE_DOUBLE = 2,  ///< an IEEE 754 double
  CORR_VALUE_BYTES = 3,   ///< a byte string
  CORR_VALUE_BITS = 4,    ///< a bit string, most significant bit first
};

/// One stored value, independent of the frame it was read from.
struct TALVEX_EXPORT _SCorrValueItem {
  int32_t type = CORR_VALUE_NUMBER;
  /// Number: the number; bytes: the byte count; bit string: the bit count.
  uint32_t value = 0;
  double number = 0;  ///< CORR_VALUE_DOUBLE
  /// Bytes: the bytes and a NUL (value + 1 bytes); bit string: value / 8 + 1 bytes, every bit
  /// past the length zero.
  std::vector<uint8_t> data;

  static _SCorrValueItem Number(uint32_t n);
  static _SCorrValueItem Double(double d);
  static _SCorrValueItem Bytes(std::span<const uint8_t> bytes);
  /// bitCount bits of payload from beginBit; bits past the payload read as zero.
  static _SCorrValueItem Bits(std::span<const uint8_t> payload, uint64_t beginBit, uint32_t bitCount);
};

/// The value of one IE occurrence used as a correlation key: one item per value of the IE's
/// chain, in chain order. Hash and equality look at the first item only; copies are deep.
class TALVEX_EXPORT CCorrValue {
 public:
  CCorrValue() = default;

  /// The value of an IE chain from first (a decode result's values, or a rule's key value), with
  /// payload the frame bytes after the frame header that bit positions count from (empty when
  /// the chain holds no bit-string values). Number values (kind 1) give numbers, kind 2 doubles,
  /// byte values (kind 3) byte strings; every other kind the bits of its range in the payload.
  static CCorrValue FromIe(const _SIE_Value* first, std::span<const uint8_t> payload);
  /// Makes this value FromIe(first, payload), reusing the memory of the items held: a value
  /// rebuilt for every message allocates nothing once it has held as much.
  void AssignFromIe(const _SIE_Value* first, std::span<const uint8_t> payload);

  void Append(_SCorrValueItem item) { m_items.push_back(std::move(item)); }
  /// The first item; NULL for an empty value.
  const _SCorrValueItem* First() const { return m_items.empty() ? nullptr : &m_items.front(); }
  const std::vector<_SCorrValueItem>& Items() const { return m_items; }

  /// The hash of the first item (0 for an empty value): a number itself; a double truncated to
  /// a 64-bit integer (clamped; NaN gives 0), its signed remainder by 0xFFFFFFFF, low 32 bits;
  /// bytes h = h * 5 + byte as int8_t; bit strings h = h * 10 + byte over value / 8 + 1 bytes.
  uint32_t Hash() const;
  /// Same type and value of the first items; byte strings compare length and every byte.
  bool operator==(const CCorrValue& other) const;

 private:
  std::vector<_SCorrValueItem> m_items;  // mostly one item: nothing is allocated ahead
};

/// Hash and equality of correlation values for the hashed maps of states and indexes.
struct CCorrValueHash {
  size_t operator()(const CCorrValue& v) const { return v.Hash(); }
};

/// The double that a kind-2 IE value holds.
TALVEX_EXPORT double IeValueDouble(const _SIE_Value& value);
