#pragma once

#include "Nucleus/pipeline.h"

/// The session a replay reads, given to the replay head through QueryInterface with
/// component_id::REPLAY_PARENT before the pipeline starts. The parent must outlive the run.
class IReplayParent {
 public:
  /// Keeps the parent session whose trace the next run reads (NULL: the run is empty); 0.
  virtual int SetParentSession(SessionInterface* parent) = 0;

 protected:
  ~IReplayParent() = default;
};
