#include "replayhead.h"

#include <cstring>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "recordstore/trcfile.h"

namespace {

/// A frame record whose length fields agree (the reader may be any implementation).
bool IsWholeFrame(const _SFrame& frame) { return frame.length == _SFrame::LengthFor(frame.dataLength); }

}  // namespace

int CReplayHeadNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::REPLAY_HEAD;
  if (instance) *instance = 0;
  return 0;
}

int CReplayHeadNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  CChainHead::QueryInterface(id, out, flag);
  if (id != component_id::REPLAY_PARENT || !out) return -1;
  *out = static_cast<IReplayParent*>(this);
  return 0;
}

int CReplayHeadNode::Init(SessionInterface*, HWND progressWindow) {
  m_window = progressWindow;
  return 0;
}

int CReplayHeadNode::SetPipeLineController(IJexPipeLineController* controller) {
  m_controller = controller;
  return 0;
}

int CReplayHeadNode::SetParentSession(SessionInterface* parent) {
  m_parent = parent;
  return 0;
}

int CReplayHeadNode::HandOn(const _SFrame& parentFrame) {
  const size_t size = sizeof(_SFrame) + parentFrame.dataLength;
  if (m_frame.size() < size) m_frame.resize(size);
  std::memcpy(m_frame.data(), &parentFrame, size);
  auto* frame = reinterpret_cast<_SFrame*>(m_frame.data());
  frame->frameNo = m_handedOn;
  frame->stackIndex = 0;

  // The time goes first, so that a tick closes its interval before the frame that made it due.
  if (m_controller) m_controller->OnFrameTime(frame);
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  if (!wrapper) return -1;
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, frame, nullptr, 0};
  ++m_handedOn;
  return HandDown(wrapper);
}

int CReplayHeadNode::ProcessMessage(CJEXMessage* msg) {
  if (msg) return Refuse(msg);
  if (!IsRunning()) return -1;
  CTrcFileReaderInterface* reader = m_parent ? m_parent->GetTrcFileReader() : nullptr;
  // Frames the parent stores while the replay runs are not part of it.
  const uint64_t total = reader ? reader->GetTotalFrameNumber() : 0;
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_RUN_STARTED, LPARAM(total));
  m_handedOn = 0;
  int result = 0;
  const uint64_t step = total / 100;
  // Running is looked at before each read, so a stop ends the run after the frame in hand.
  for (uint64_t n = 0; n < total && IsRunning(); ++n) {
    _SFrame* frame = nullptr;
    // A frame the parent cannot give (damaged on disk) is left out, as are reassembled ones.
    if (reader->GetFrame(n, &frame) == 0 && frame && IsWholeFrame(*frame) && frame->firstProtocolId == 0 &&
        HandOn(*frame) != 0) {
      result = -1;
      break;
    }
    if (step > 0 && (n + 1) % step == 0)
      PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, LPARAM(n + 1));
  }
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, 100);
  return result;
}
