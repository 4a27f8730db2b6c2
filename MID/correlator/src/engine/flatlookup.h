#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

/// A map that only grows, from small keys to values: open addressing with linear probing over
/// one array of slots, so a lookup reads one slot where a node-based map follows a bucket, a
/// node before and the node. Hash must spread keys over all bits of its result.
template <typename Key, typename Value, typename Hash>
class FlatLookup {
 public:
  /// The value of key; NULL when key was never entered.
  const Value* Find(const Key& key) const {
    if (m_slots.empty()) return nullptr;
    const Slot& slot = m_slots[Probe(key)];
    return slot.used ? &slot.value : nullptr;
  }
  /// Enters key -> value unless key is there already (which keeps its value).
  void Insert(const Key& key, const Value& value) {
    if ((m_size + 1) * 2 > m_slots.size()) Grow();
    Slot& slot = m_slots[Probe(key)];
    if (slot.used) return;
    slot = Slot{key, value, true};
    ++m_size;
  }
  size_t Size() const { return m_size; }
  /// Calls f with every value entered, which f may change.
  template <typename F>
  void ForEachValue(F f) {
    for (Slot& slot : m_slots)
      if (slot.used) f(slot.value);
  }

 private:
  struct Slot {
    Key key{};
    Value value{};
    bool used = false;
  };
  size_t Probe(const Key& key) const {
    const size_t mask = m_slots.size() - 1;
    for (size_t i = Hash{}(key)&mask;; i = (i + 1) & mask)
      if (!m_slots[i].used || m_slots[i].key == key) return i;
  }
  void Grow() {
    std::vector<Slot> old = std::move(m_slots);
    m_slots.assign(old.empty() ? 64 : old.size() * 2, Slot{});
    for (const Slot& slot : old)
      if (slot.used) m_slots[Probe(slot.key)] = slot;
  }

  std::vector<Slot> m_slots;  // a power of two in size, at most half full
  size_t m_size = 0;
};
