#pragma once

#include <cstdint>

#include "Nucleus/pipelinenode.h"

/// The last node of the import, replay and live chains: writes every frame (kinds 0, 1 and 2) into
/// the session trace in the order it comes, its frame number first set to its record number, then
/// hands the message on (to nodes appended behind it) or ends it. A frame the trace does not store
/// is refused (-1), so the head can end its run; Stop makes the trace complete on disk.
class CTrcWriteNode final : public CPipeLineNodeBase {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override;
  int Init(SessionInterface* session, HWND progressWindow) override;
  /// Numbers the frames on from the frames the trace already holds.
  void Start() override;
  void Stop() override;
  int ProcessMessage(CJEXMessage* msg) override;

 private:
  SessionInterface* m_session = nullptr;
  uint64_t m_nextRecord = 0;    ///< the record number of the next frame stored
  bool m_reportedFail = false;  ///< a failed write of this run was reported
};
