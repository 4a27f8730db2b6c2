#pragma once

#include <deque>
#include <vector>

#include "Nucleus/pipelinenode.h"

/// What the heads of the live and replay chains share: they take part in reassembly. A module
/// registers and unregisters itself (Reserved13, Reserved14) and gets every time tick; a datagram
/// it injects (Reserved11, a kind-2 message) while a frame is being decoded is queued and handed
/// down the chain once that frame has returned, never into the decoder while it decodes. A
/// message injected while the head is stopped, or still queued when the head goes, is ended by
/// the release rule. All of it runs on the pipeline's thread.
class CChainHead : public CPipeLineNodeBase {
 public:
  int Reserved11(CJEXMessage* msg) override;
  int OnTimeTick(const _STimeVal* now) override;
  int Reserved13(IDecReassemble* module) override;
  int Reserved14(IDecReassemble* module) override;

 protected:
  CChainHead() = default;
  ~CChainHead() override;

  /// Hands msg down the chain, then every datagram injected meanwhile, in arrival order (one
  /// datagram may complete another); the result of msg's own hand-on.
  int HandDown(CJEXMessage* msg);

 private:
  std::vector<IDecReassemble*> m_modules;  // registered, in order; not owned
  std::deque<CJEXMessage*> m_injected;     // waiting for the frame in hand to return
};
