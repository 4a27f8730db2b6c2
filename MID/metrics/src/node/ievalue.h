#pragma once

#include <cstdint>

#include "dissector/decres.h"
#include "platform/presence_bits.h"

/// The first instance of a protocol in a result, NULL when absent.
inline const _SProtocol_Value* FirstInstance(const _SDecResRoot* root, uint32_t protocolId) {
  if (!root || protocolId >= root->protocolCount || !presence::Test(root->protocolBits, protocolId))
    return nullptr;
  return root->headers[protocolId].first;
}

/// The first value of an IE in a protocol instance, NULL when absent (or without an instance).
inline const _SIE_Value* IeValueIn(const _SProtocol_Value* instance, uint32_t ieId) {
  if (!instance || ieId >= instance->ie_count || !presence::Test(instance->ie_bits, ieId)) return nullptr;
  return instance->slots[ieId].first;
}

/// The first value of an IE in the first instance of its protocol, NULL when absent: what
/// CDecRes::GetIeValue gives, read in place through the result's layout, as every frame reads
/// each IE of the definitions.
inline const _SIE_Value* FirstIeValue(const _SDecResRoot* root, uint32_t protocolId, uint32_t ieId) {
  return IeValueIn(FirstInstance(root, protocolId), ieId);
}

inline const _SIE_Value* FirstIeValue(const CDecRes* result, uint32_t protocolId, uint32_t ieId) {
  return FirstIeValue(result ? result->GetRoot() : nullptr, protocolId, ieId);
}
