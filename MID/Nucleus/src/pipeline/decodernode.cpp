/*
 * Decodes the frame of each message, stores the result in the message and passes it on. Messages
 * are refused while the node is stopped, before Init has made a decoder, and when decoding gives
 * no result.
 */
#include <new>

#include "Nucleus/message.h"
#include "Nucleus/pipelinenodes.h"
#include "dissector/multistkdec.h"

CPipeLineDecoderNode* CPipeLineDecoderNode::CreateInstance(CStkManager* stacks) {
  return new (std::nothrow) CPipeLineDecoderNode(stacks);
}

CPipeLineDecoderNode::~CPipeLineDecoderNode() {
  if (m_decoder) m_decoder->Delete();
}

int CPipeLineDecoderNode::Init(SessionInterface* session, HWND) {
  // A repeated Init replaces the decoder, so the old one goes first.
  if (m_decoder) m_decoder->Delete();
  m_decoder =
      m_stacks ? CMultiStkDec::CreateInstance(session, m_stacks) : CMultiStkDec::CreateInstance(session);
  return m_decoder ? 0 : -1;
}

int CPipeLineDecoderNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!IsRunning() || !m_decoder) return Refuse(msg);
  auto* data = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  CDecRes* result = nullptr;
  m_decoder->Decode(PipeLineMsgFrame(data), result, nullptr);
  if (!result) return Refuse(msg);
  data->decodeRes = result;
  PassOn(msg);
  return 0;
}
