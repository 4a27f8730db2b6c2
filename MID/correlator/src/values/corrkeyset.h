#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/export.h"
#include "values/corrvalue.h"

/// The key of a call: named correlation values and the sum of their hashes. The sum is taken
/// once the set is filled (ComputeHash), with a bucket hash for the in-memory indexes; inserting
/// does not change them.
class TALVEX_EXPORT CCorrKeySet {
 public:
  /// Adds value under name; a name already present keeps its value.
  void Insert(const std::string& name, CCorrValue value) { m_values.emplace(name, std::move(value)); }
  /// Stores the wrapping u32 sum of the values' hashes as the set's hash, and the bucket hash of
  /// the values in name order; returns the sum.
  uint32_t ComputeHash();
  /// Stores the bucket hash alone, for a key that is only looked up.
  void ComputeBucketHash();
  /// The stored hash (0 until ComputeHash).
  uint32_t Hash() const { return m_hash; }
  /// The stored bucket hash (0 until ComputeHash): equal sets give equal ones.
  uint64_t BucketHash() const { return m_bucketHash; }
  /// Empties the set; the stored hash stays.
  void Free() { m_values.clear(); }
  const std::map<std::string, CCorrValue>& Values() const { return m_values; }
  /// The value under name, to refill in place; NULL when the set has none.
  CCorrValue* Find(const std::string& name) {
    auto it = m_values.find(name);
    return it == m_values.end() ? nullptr : &it->second;
  }
  /// The same number of values, pairwise equal in name order; the names are not compared.
  bool operator==(const CCorrKeySet& other) const;

 private:
  std::map<std::string, CCorrValue> m_values;
  uint32_t m_hash = 0;
  uint64_t m_bucketHash = 0;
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
