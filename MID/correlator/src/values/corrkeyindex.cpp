#include "values/corrkeyindex.h"

#include <utility>

namespace {

// A key that is not laid out (a set filled without ComputeHash) is laid out on a copy.
template <typename F>
auto WithLayout(const CCorrKeySet& key, F use) {
  if (key.IsLaidOut()) return use(key);
  CCorrKeySet copy = key;
  copy.ComputeBucketHash();
  return use(std::as_const(copy));
}

}  // namespace

void CCorrKeyIndex::Slot::Set(uint64_t h, CCall* c, const std::string& layout) {
  hash = h;
  call = c;
  length = uint32_t(layout.size());
  char* to = bytes;
  if (layout.size() > kInline) {
    spill = std::make_unique_for_overwrite<char[]>(layout.size());
    to = spill.get();
  } else {
    spill.reset();
  }
  std::memcpy(to, layout.data(), layout.size());
}

size_t CCorrKeyIndex::Probe(uint64_t hash, const std::string& layout) const {
  const size_t mask = m_slots.size() - 1;
  for (size_t i = size_t(hash) & mask;; i = (i + 1) & mask) {
    const Slot& slot = m_slots[i];
    if (slot.call == nullptr || slot.Holds(hash, layout)) return i;
  }
}

CCall* CCorrKeyIndex::Find(const CCorrKeySet& key) const {
  if (m_size == 0) return nullptr;
  return WithLayout(key, [this](const CCorrKeySet& k) -> CCall* {
    if (k.MatchesNothing()) return nullptr;
    return m_slots[Probe(k.BucketHash(), k.Layout())].call;
  });
}

bool CCorrKeyIndex::Insert(const CCorrKeySet& key, CCall* call) {
  if (call == nullptr) return false;
  return WithLayout(key, [this, call](const CCorrKeySet& k) {
    if ((m_size + 1) * 2 > m_slots.size()) Grow();
    // A key that equals nothing is never found again, as in a map that compares it.
    size_t i = Probe(k.BucketHash(), k.Layout());
    if (k.MatchesNothing()) {
      const size_t mask = m_slots.size() - 1;
      while (m_slots[i].call != nullptr) i = (i + 1) & mask;
    } else if (m_slots[i].call != nullptr) {
      return false;
    }
    m_slots[i].Set(k.BucketHash(), call, k.Layout());
    ++m_size;
    return true;
  });
}

bool CCorrKeyIndex::Erase(const CCorrKeySet& key, const CCall* onlyFor) {
  if (m_size == 0) return false;
  return WithLayout(key, [this, onlyFor](const CCorrKeySet& k) {
    if (k.MatchesNothing()) return false;
    size_t hole = Probe(k.BucketHash(), k.Layout());
    if (m_slots[hole].call == nullptr || (onlyFor != nullptr && m_slots[hole].call != onlyFor)) return false;
    // Backward shift: each later slot of the run moves into the hole unless its home lies
    // between the hole and it, so every probe still finds its key without markers.
    const size_t mask = m_slots.size() - 1;
    for (size_t j = (hole + 1) & mask; m_slots[j].call != nullptr; j = (j + 1) & mask) {
      const size_t home = size_t(m_slots[j].hash) & mask;
      const bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
      if (stays) continue;
      m_slots[hole] = std::move(m_slots[j]);
      m_slots[j].Free();
      hole = j;
    }
    m_slots[hole].Free();
    --m_size;
    return true;
  });
}

void CCorrKeyIndex::Grow() {
  std::vector<Slot> old = std::move(m_slots);
  m_slots = std::vector<Slot>(old.empty() ? 16 : old.size() * 2);
  const size_t mask = m_slots.size() - 1;
  for (Slot& slot : old) {
    if (slot.call == nullptr) continue;
    size_t i = size_t(slot.hash) & mask;
    while (m_slots[i].call != nullptr) i = (i + 1) & mask;
    m_slots[i] = std::move(slot);
  }
}
