#pragma once

#include <cstdint>

#include "Nucleus/pipelinenode.h"

class CMultiStkDec;
class CStkManager;

/// The second node of the live and replay chains: decodes every frame with a decoder of the
/// session's stacks into the message's decode result and always passes the message on, with no
/// result when the frame does not decode, so that every frame reaches the trace. It names itself
/// to the decoder, so the reassembly modules of the stacks inject through the chain's head.
class CStkDecoderNode final : public CPipeLineNodeBase {
 public:
  /// stacks: the catalogue the session's stacks are instanced through; NULL for the process's.
  explicit CStkDecoderNode(CStkManager* stacks = nullptr) : m_stacks(stacks) {}
  ~CStkDecoderNode() override;

  int GetId(uint64_t* id, uint32_t* instance) override;
  /// Makes the node's decoder for the session (ending one it had); 0, or -1 when none is made.
  int Init(SessionInterface* session, HWND window) override;
  /// Decodes and passes on; the next node's result, or -1 (msg ended) when not running.
  int ProcessMessage(CJEXMessage* msg) override;

 private:
  CStkManager* m_stacks;              // not owned; NULL: the process-wide catalogue
  CMultiStkDec* m_decoder = nullptr;  // owned
};
