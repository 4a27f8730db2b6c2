#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "flat_map.h"

class CDecRes;
struct _SIE_Value;

namespace presenter_detail {

/// The values of IEs in the first instance of their protocol in a decode result, grouped by key
/// (the instance number of what encloses them). An IE's chain is read once, on its first lookup,
/// into one array of all groups; lookups of one IE's keys in rising order, as a tree asks for
/// them, step along its groups without a search. Clear keeps the memory.
class ValueIndex {
 public:
  /// Forgets every IE read (for the next decode result).
  void Clear();

  /// The values of IE ieId of protocol protocolId in res that have key, in chain order; empty
  /// when there are none. Valid until the next Find or Clear.
  std::span<const _SIE_Value* const> Find(const CDecRes& res, uint32_t protocolId, uint32_t ieId,
                                          uint32_t key);

 private:
  struct Group {
    uint32_t begin, end;  // the IE's values in values_, sorted by key
    uint32_t cursor;      // where the last lookup's values ended
  };

  // Appends the IE's chain to values_ as a new group.
  Group Read(const CDecRes& res, uint32_t protocolId, uint32_t ieId);

  std::vector<const _SIE_Value*> values_;
  FlatMap<Group> groups_;  // by protocol id (high half) and IE id
};

}  // namespace presenter_detail
