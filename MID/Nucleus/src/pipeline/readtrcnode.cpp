#include <new>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/session.h"
#include "Nucleus/winmessages.h"
#include "recordstore/trcfile.h"

CPipeLineReadTrcFileNode* CPipeLineReadTrcFileNode::CreateInstance() {
  return new (std::nothrow) CPipeLineReadTrcFileNode;
}

int CPipeLineReadTrcFileNode::Init(SessionInterface* session, HWND progressWindow) {
  m_session = session;
  m_window = progressWindow;
  return 0;
}

int CPipeLineReadTrcFileNode::SetPipeLineController(IJexPipeLineController* controller) {
  m_controller = controller;
  return 0;
}

void CPipeLineReadTrcFileNode::HandOn(_SFrame* frame) {
  // The time goes first, so that a tick closes its interval before the frame that made it due.
  if (m_controller) m_controller->OnFrameTime(frame);
  CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg));
  if (!wrapper) return;
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, frame, nullptr, 0};
  PassOn(wrapper);
}

int CPipeLineReadTrcFileNode::ProcessMessage(CJEXMessage* msg) {
  if (msg) return Refuse(msg);
  if (!IsRunning()) return -1;
  // A session without a trace reads as an empty one.
  CTrcFileReaderInterface* reader = m_session ? m_session->GetTrcFileReader() : nullptr;
  const uint64_t total = reader ? reader->GetTotalFrameNumber() : 0;
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_RUN_STARTED, LPARAM(total));

  _SFrame* frame = nullptr;
  if (reader && total > 0 && reader->GetFirstFrame(&frame) == 0 && frame) {
    HandOn(frame);
    const uint64_t step = total / 100;
    uint64_t count = 1;
    // Running and the count are looked at before the next read, so a stop ends the loop with
    // the frame in hand.
    while (IsRunning() && count < total && reader->GetNextFrame(&frame) == 0 && frame) {
      HandOn(frame);
      ++count;
      if (step > 0 && count % step == 0)
        PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, LPARAM(count));
    }
  }
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, 100);
  return 0;
}
