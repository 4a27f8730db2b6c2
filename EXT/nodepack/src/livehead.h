#pragma once

#include <cstdint>

#include "chainhead.h"

/// The first node of the live chain: the controller hands it each captured frame as a kind-0
/// message (the controller keeps the inner message), and it passes the message down the chain,
/// followed by the datagrams that reassembly completed with it.
class CLiveHeadNode final : public CChainHead {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override;
  /// Hands msg down the chain; the chain's result, or -1 (msg ended) when not running.
  int ProcessMessage(CJEXMessage* msg) override;
};
