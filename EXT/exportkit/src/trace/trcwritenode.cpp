/*
 * Numbers the frames reaching it and stores them through the session's trace writer. Start takes
 * the first number from the trace reader, ProcessMessage advances it after each stored frame, and
 * Stop flushes the writer. Init has to come before Start, because without a session numbering
 * starts at 0 and every frame is refused.
 */
#include "trace/trcwritenode.h"

#include <cstdio>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "recordstore/trcfile.h"

int CTrcWriteNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::CHAIN_TAIL;
  if (instance) *instance = 0;
  return 0;
}

int CTrcWriteNode::Init(SessionInterface* session, HWND) {
  m_session = session;
  return 0;
}

void CTrcWriteNode::Start() {
  CTrcFileReaderInterface* reader = m_session ? m_session->GetTrcFileReader() : nullptr;
  // A trace already holding 5 frames has records 0 to 4, so the next one gets 5.
  m_nextRecord = reader ? reader->GetTotalFrameNumber() : 0;
  m_reportedFail = false;
  CPipeLineNodeBase::Start();
}

void CTrcWriteNode::Stop() {
  CPipeLineNodeBase::Stop();
  CTrcFileWriterInterface* writer = m_session ? m_session->GetTrcFileWriter() : nullptr;
  if (writer && writer->Flush() != 0)
    std::fprintf(stderr, "exportkit: %s: the session trace could not be flushed\n",
                 m_session->GetSessionDir());
}

int CTrcWriteNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!IsRunning()) return Refuse(msg);
  auto* pipeLineMsg = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  const uint32_t kind = pipeLineMsg->kind;
  // A message of a higher kind skips the storing and goes straight to PassOn.
  _SFrame* frame = kind <= PIPELINE_MSG_INJECTED ? PipeLineMsgFrame(pipeLineMsg) : nullptr;
  if (frame) {
    CTrcFileWriterInterface* writer = m_session ? m_session->GetTrcFileWriter() : nullptr;
    // Only the frame number is rewritten: a live frame's data is read by the capture writer at
    // the same time.
    frame->frameNo = m_nextRecord;
    if (!writer || writer->WriteFrame(frame) != 0) {
      // Only the first failure after a Start is printed; later ones are refused silently.
      if (!m_reportedFail)
        std::fprintf(stderr, "exportkit: %s: frame %llu was not stored in the session trace\n",
                     m_session ? m_session->GetSessionDir() : "", (unsigned long long)m_nextRecord);
      m_reportedFail = true;
      return Refuse(msg);
    }
    ++m_nextRecord;
  }
  return PassOn(msg);
}
