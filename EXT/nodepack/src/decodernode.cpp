/*
 * Attaches a decode result to each frame message and forwards it. Init supplies the decoder; until
 * then frames travel on with a null result.
 */
#include "decodernode.h"

#include "Nucleus/message.h"
#include "dissector/multistkdec.h"

CStkDecoderNode::~CStkDecoderNode() {
  if (m_decoder) m_decoder->Delete();
}

int CStkDecoderNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::LIVE_SECOND;
  if (instance) *instance = 0;
  return 0;
}

int CStkDecoderNode::Init(SessionInterface* session, HWND) {
  // A repeated Init drops the old decoder first, so if creation then fails the node holds null,
  // not a dangling pointer.
  if (m_decoder) m_decoder->Delete();
  m_decoder =
      m_stacks ? CMultiStkDec::CreateInstance(session, m_stacks) : CMultiStkDec::CreateInstance(session);
  return m_decoder ? 0 : -1;
}

int CStkDecoderNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!IsRunning()) return Refuse(msg);
  auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  CDecRes* result = nullptr;
  // A frame that cannot be decoded (or a session without a decoder) still goes on, undecoded.
  if (_SFrame* frame = PipeLineMsgFrame(data); frame && m_decoder) m_decoder->Decode(frame, result, this);
  // Stored even when null, so later nodes see this node's outcome.
  data->decodeRes = result;
  return PassOn(msg);
}
