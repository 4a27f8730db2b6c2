#pragma once

#include <cstdint>
#include <vector>

#include "chainhead.h"
#include "nodepack/replayparent.h"

struct _SFrame;

/// The first node of the replay chain: reads the parent session's trace by frame number, up to
/// the count it held when the run began, and hands each frame on as a frame of its own buffer
/// (kind 1) with stack index 0, reporting the frame's time to the controller first and the
/// progress to the progress window as the trace-read node does. Frames the parent's reassembly
/// added (a first protocol id other than 0) are skipped: the replay reassembles again. The run
/// ends at the count, at a stop (after the frame in hand) or when the chain does not take a
/// frame. The parent may be written by another thread and read by others meanwhile; it must
/// outlive the run.
class CReplayHeadNode final : public CChainHead, public IReplayParent {
 public:
  int GetId(uint64_t* id, uint32_t* instance) override;
  /// component_id::REPLAY_PARENT gives the IReplayParent part.
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  int Init(SessionInterface* session, HWND progressWindow) override;
  int SetPipeLineController(IJexPipeLineController* controller) override;
  /// With NULL: the run; 0, or -1 when not running or when the chain refused a frame. A message
  /// is refused.
  int ProcessMessage(CJEXMessage* msg) override;

  int SetParentSession(SessionInterface* parent) override;

 private:
  /// Copies the parent's frame into the node's buffer, numbered by its place in the run (the
  /// trace's writer numbers it by record), and hands it on; the chain's result.
  int HandOn(const _SFrame& parentFrame);

  SessionInterface* m_parent = nullptr;            // not owned; NULL: an empty run
  HWND m_window = nullptr;                         // receives the progress messages
  IJexPipeLineController* m_controller = nullptr;  // not owned; NULL: no frame times reported
  std::vector<uint8_t> m_frame;                    // the frame in hand; grows to the largest
  uint64_t m_handedOn = 0;                         // frames handed on in this run
};
