#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "values/corrkeyset.h"

class CCall;

/// The keys registered under one parameter-set name and the call of each. Open addressing with
/// linear probing over slots that hold a key's bucket hash, its call and its layout: a lookup
/// reads one slot and the layout's bytes, where a node-based map would follow several pointers
/// into cold memory. Keys are compared by their layouts (CCorrKeySet's equality for laid-out
/// sets); a key that is not laid out is laid out on a copy first.
class TALVEX_EXPORT CCorrKeyIndex {
 public:
  /// The call of the key equal to key; NULL when none is registered.
  CCall* Find(const CCorrKeySet& key) const;
  /// Registers key for call unless an equal key is registered (which keeps its call); true when
  /// registered.
  bool Insert(const CCorrKeySet& key, CCall* call);
  /// Removes the key equal to key (only when it is registered for onlyFor, unless that is NULL);
  /// true when one was removed.
  bool Erase(const CCorrKeySet& key, const CCall* onlyFor = nullptr);
  size_t Size() const { return m_size; }
  bool Empty() const { return m_size == 0; }

 private:
  /// Two cache lines: the hash, the call and a layout of up to kInline bytes lie in the slot
  /// itself (most keys are a text or two), so a lookup follows no pointer; longer layouts spill
  /// to a buffer of their own.
  struct alignas(64) Slot {
    static constexpr size_t kInline = 100;

    uint64_t hash = 0;
    CCall* call = nullptr;  // NULL: the slot is free
    uint32_t length = 0;
    char bytes[kInline];
    std::unique_ptr<char[]> spill;

    const char* Data() const { return length <= kInline ? bytes : spill.get(); }
    bool Holds(uint64_t h, const std::string& layout) const {
      return hash == h && length == layout.size() && std::memcmp(Data(), layout.data(), length) == 0;
    }
    void Set(uint64_t h, CCall* c, const std::string& layout);
    void Free() {
      call = nullptr;
      spill.reset();
    }
  };
  static_assert(sizeof(Slot) == 128);
  /// The slot holding the key (hash, layout), or the free slot that ends its probe.
  size_t Probe(uint64_t hash, const std::string& layout) const;
  void Grow();

  std::vector<Slot> m_slots;  // a power of two in size, at most half full
  size_t m_size = 0;
};
