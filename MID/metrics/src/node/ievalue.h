#pragma once

#include <cstdint>

#include "dissector/decres.h"
#include "platform/presence_bits.h"

/// The first value of an IE in the first instance of its protocol, NULL when absent: what
/// CDecRes::GetIeValue gives, read in place through the result's layout, as every frame reads
/// each IE of the definitions.
inline const _SIE_Value* FirstIeValue(const _SDecResRoot* root, uint32_t protocolId, uint32_t ieId) {
  if (!root || protocolId >= root->protocolCount || !presence::Test(root->protocolBits, protocolId))
    return nullptr;
  const _SProtocol_Value* first = root->headers[protocolId].first;
  if (ieId >= first->ie_count || !presence::Test(first->ie_bits, ieId)) return nullptr;
  return first->slots[ieId].first;
}

inline const _SIE_Value* FirstIeValue(const CDecRes* result, uint32_t protocolId, uint32_t ieId) {
  return FirstIeValue(result ? result->GetRoot() : nullptr, protocolId, ieId);
}
