#pragma once

#include <cstdint>
#include <type_traits>
#include <vector>

namespace presenter_detail {

/// A hash table from 64-bit keys to small trivially copyable values, all in one array (open
/// addressing with linear probing). Clear keeps the array, so a table used for one tree after
/// another stops allocating once it has grown to the largest. The key ~0 is reserved.
template <class V>
class FlatMap {
  static_assert(std::is_trivially_copyable_v<V>);

 public:
  static constexpr uint64_t kNoKey = ~uint64_t(0);

  /// The value of key, value-initialised and added (added set) when it was missing. The reference
  /// is valid until the next Get or Clear.
  V& Get(uint64_t key, bool& added) {
    if ((count_ + 1) * 2 > slots_.size()) Grow();
    const uint64_t mask = slots_.size() - 1;
    for (uint64_t i = Hash(key) & mask;; i = (i + 1) & mask) {
      Slot& s = slots_[i];
      if (s.key == key) {
        added = false;
        return s.value;
      }
      if (s.key == kNoKey) {
        s.key = key;
        s.value = V{};
        ++count_;
        added = true;
        return s.value;
      }
    }
  }

  void Clear() {
    if (count_ == 0) return;
    for (Slot& s : slots_) s.key = kNoKey;
    count_ = 0;
  }

 private:
  struct Slot {
    uint64_t key = kNoKey;
    V value{};
  };

  static uint64_t Hash(uint64_t key) {
    key *= 0x9E3779B97F4A7C15ull;
    return key ^ (key >> 29);
  }

  void Grow() {
    std::vector<Slot> old(slots_.empty() ? 64 : slots_.size() * 2);
    old.swap(slots_);
    const uint64_t mask = slots_.size() - 1;
    for (const Slot& s : old) {
      if (s.key == kNoKey) continue;
      uint64_t i = Hash(s.key) & mask;
      while (slots_[i].key != kNoKey) i = (i + 1) & mask;
      slots_[i] = s;
    }
  }

  std::vector<Slot> slots_;  // a power of two in size, at most half of them used
  uint64_t count_ = 0;       // keys held
};

}  // namespace presenter_detail
