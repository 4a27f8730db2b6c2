/*
 * Finds the values of an IE by key. The first Find for an IE copies the pointers of its chain into
 * one shared array and sorts that stretch; later ones search there. The pointers lead into the
 * decode result and the map key does not name it, so Clear must run before another result is
 * asked.
 */
#include "value_index.h"

#include <algorithm>

#include "dissector/decres.h"

namespace presenter_detail {

namespace {

bool KeyLess(const _SIE_Value* a, const _SIE_Value* b) { return a->key < b->key; }

}  // namespace

void ValueIndex::Clear() {
  values_.clear();
  groups_.Clear();
}

ValueIndex::Group ValueIndex::Read(const CDecRes& res, uint32_t protocolId, uint32_t ieId) {
  Group g{uint32_t(values_.size()), 0, 0};
  _SIE_Value* v = nullptr;
  if (res.GetIeValue(protocolId, ieId, v) == 0)
    for (; v != nullptr; v = v->next) values_.push_back(v);
  g.end = uint32_t(values_.size());
  g.cursor = g.begin;
  // Values are chained as they are decoded, so their keys mostly rise already.
  const auto first = values_.begin() + g.begin;
  // Stable, so values with equal keys keep their chain order.
  if (!std::is_sorted(first, values_.end(), KeyLess)) std::stable_sort(first, values_.end(), KeyLess);
  return g;
}

std::span<const _SIE_Value* const> ValueIndex::Find(const CDecRes& res, uint32_t protocolId, uint32_t ieId,
                                                    uint32_t key) {
  bool added = false;
  const uint64_t ie = (uint64_t(protocolId) << 32) | ieId;
  // Read touches values_ only, so g stays valid.
  Group& g = groups_.Get(ie, added);
  if (added) g = Read(res, protocolId, ieId);
  const _SIE_Value* const* values = values_.data();
  uint32_t at = g.cursor;
  // With keys 1, 1, 2 a lookup of 1 leaves the cursor at index 2, where a lookup of 2 hits at
  // once; other keys take the binary search.
  if (at >= g.end || values[at]->key != key) {
    at = uint32_t(std::lower_bound(values + g.begin, values + g.end, key,
                                   [](const _SIE_Value* v, uint32_t k) { return v->key < k; }) -
                  values);
    if (at == g.end || values[at]->key != key) return {};
  }
  uint32_t stop = at + 1;
  while (stop < g.end && values[stop]->key == key) ++stop;
  g.cursor = stop;
  return {values + at, stop - at};
}

}  // namespace presenter_detail
