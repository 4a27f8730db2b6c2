#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <span>
#include <string>

#include "platform/export.h"
#include "values/corrvalue.h"

struct _SIE_Value;

/// The key of a call: named correlation values and the sum of their hashes. The sum is taken
/// once the set is filled (ComputeHash). For the in-memory indexes the set also keeps its values
/// laid out in one byte string, with a strong hash of it (the sum gathers bytes, so keys that
/// differ in a few places often share it): a lookup compares one string instead of following
/// each value's buffers. Inserting changes neither hash.
class TALVEX_EXPORT CCorrKeySet {
 public:
  /// Adds value under name; a name already present keeps its value.
  void Insert(const std::string& name, CCorrValue value) {
    m_values.emplace(name, std::move(value));
    m_laidOut = false;
  }
  /// Stores the wrapping u32 sum of the values' hashes as the set's hash, and the bucket hash of
  /// the values in name order; returns the sum.
  uint32_t ComputeHash();
  /// Lays the values out and stores the bucket hash alone, for a key that is only looked up.
  void ComputeBucketHash();
  /// For a key that is only looked up: empties the set and lays out, with its bucket hash, the
  /// values that CCorrValue::FromIe would make of the IE chains from firsts (none NULL), in the
  /// order of the names they would go under, without making them. The indexes find and erase by
  /// it as by the set of those values.
  void LayOutIes(std::span<const _SIE_Value* const> firsts, std::span<const uint8_t> payload);
  /// The stored hash (0 until ComputeHash).
  uint32_t Hash() const { return m_hash; }
  /// The stored bucket hash (0 until ComputeHash): equal sets give equal ones.
  uint64_t BucketHash() const { return m_bucketHash; }
  /// The values laid out by the last ComputeHash or ComputeBucketHash; equal layouts mean equal
  /// sets unless MatchesNothing.
  const std::string& Layout() const { return m_layout; }
  bool IsLaidOut() const { return m_laidOut; }
  /// A double value is NaN: the set equals no set.
  bool MatchesNothing() const { return m_holdsNaN; }
  /// Empties the set; the stored hash stays.
  void Free() {
    m_values.clear();
    m_laidOut = false;
  }
  const std::map<std::string, CCorrValue>& Values() const { return m_values; }
  /// The value under name, to refill in place (then ComputeHash or ComputeBucketHash again);
  /// NULL when the set has none.
  CCorrValue* Find(const std::string& name) {
    auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
  }
  /// Refills the values in name order from the IE chains firsts (one each, none NULL), reusing
  /// their memory, then ComputeHash; false, changing nothing, when the counts differ.
  bool Refill(std::span<const _SIE_Value* const> firsts, std::span<const uint8_t> payload);
  /// The same number of values, pairwise equal in name order; the names are not compared.
  bool operator==(const CCorrKeySet& other) const;

 private:
  std::map<std::string, CCorrValue> m_values;
  uint32_t m_hash = 0;
  uint64_t m_bucketHash = 0;
  // The first item of each value in name order, each as: present, type, number or double bits
  // or the bytes' count and bytes; made by ComputeBucketHash. Equal layouts mean equal sets
  // except where a double is NaN, which equals nothing.
  std::string m_layout;
  bool m_laidOut = false;
  bool m_holdsNaN = false;
};

/// Hash of key sets for the buckets of the correlation indexes: the stored bucket hash.
struct CCorrKeySetHash {
  size_t operator()(const CCorrKeySet& k) const { return k.BucketHash(); }
};

/// A key that a call registered or saved, under the parameter-set name it belongs to.
struct _SCorrKeyEntry {
  std::string setName;
  std::unique_ptr<CCorrKeySet> key;
};
