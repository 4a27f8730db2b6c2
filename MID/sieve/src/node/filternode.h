#pragma once

#include <cstdint>

#include "Nucleus/pipelinenode.h"

class CJexFilter;
class IJex_Filter;

/// The display-filter pipeline's filter node: passes on every frame that the session's filter set
/// lets pass, and text frames (kind 1) and frames of kind 2 untested; ends every other message by
/// the release rule.
///
/// Threads: Init runs on the thread that builds the pipeline and takes a private copy of the
/// session's filter set there; ProcessMessage runs on the pipeline thread and reads only that
/// copy, so the filter editor may change the session's set while a run goes.
class CPipeLineFilterNode final : public CPipeLineNodeBase {
 public:
  /// A node without a session; its instance number is the count of nodes made before it.
  CPipeLineFilterNode();

  int GetId(uint64_t* id, uint32_t* instance) override;
  /// For component_id::JEX_FILTER: *out = the session's filter set, *flag = 1, 0. Other ids leave
  /// both untouched and give -1.
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  int ProcessMessage(CJEXMessage* msg) override;
  /// Takes the session's filter set and a copy of it to test frames with; -1 for a NULL session or
  /// a session without a filter set.
  int Init(SessionInterface* session, HWND progressWindow) override;

 private:
  ~CPipeLineFilterNode() override;

  uint32_t m_instance;
  IJex_Filter* m_pFilter = nullptr;        // the session's, not owned
  SessionInterface* m_pSession = nullptr;  // not owned
  CJexFilter* m_pRunFilter = nullptr;      // owned: the copy taken at Init; NULL before
};
