#pragma once

#include <deque>
#include <vector>

#include "Nucleus/pipelinenode.h"

namespace testing_support {

/// The first node of a test chain, as the heads of the live and replay pipelines treat
/// reassembly: modules register and unregister themselves (Reserved13, Reserved14) and get every
/// time tick; a datagram a module injects (Reserved11, a kind-2 message) is queued and passed down
/// the chain right after the frame whose decode completed it has returned, never into a decoder
/// while it decodes. Messages injected while the head is stopped, or still queued when it goes,
/// are ended by the release rule.
class InjectingHead final : public CPipeLineNodeBase {
 public:
  InjectingHead() = default;
  ~InjectingHead();
  InjectingHead(const InjectingHead&) = delete;
  InjectingHead& operator=(const InjectingHead&) = delete;

  int ProcessMessage(CJEXMessage* msg) override;
  int Reserved11(CJEXMessage* msg) override;
  int OnTimeTick(const _STimeVal* now) override;
  int Reserved13(IDecReassemble* module) override;
  int Reserved14(IDecReassemble* module) override;

  /// The modules registered now, in order of registration.
  const std::vector<IDecReassemble*>& Modules() const { return m_modules; }

 private:
  std::vector<IDecReassemble*> m_modules;
  std::deque<CJEXMessage*> m_queue;  // injected, waiting for the current frame to return
};

}  // namespace testing_support
