/*
 * Records the number of each frame that passes in a result file and hands the message on. The file
 * is made through the session, by OpenResFile or at the latest by the first message, and closed by
 * Stop. Init clears the flags for an attempted open, an open file and a failure already shown.
 */
#include <new>
#include <string>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenodes.h"
#include "Nucleus/session.h"
#include "platform/notifier.h"
#include "recordstore/resultfile.h"

namespace {
// The result file's GUI type as the session keeps it: a file the decoder view shows.
constexpr int kResFileGuiType = 1;
}  // namespace

CPipeLineResFileWriteNode* CPipeLineResFileWriteNode::CreateInstance() {
  return new (std::nothrow) CPipeLineResFileWriteNode;
}

CPipeLineResFileWriteNode::~CPipeLineResFileWriteNode() {
  if (m_writer) m_writer->Delete();
}

int CPipeLineResFileWriteNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::RESFILE_WRITE_NODE;
  if (instance) *instance = 0;
  return 0;
}

int CPipeLineResFileWriteNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  CPipeLineNodeBase::QueryInterface(id, out, flag);
  if (id != component_id::RESFILE_WRITE_IF || !out) return -1;
  *out = static_cast<IPipeLineResFileWriteNode*>(this);
  return 0;
}

int CPipeLineResFileWriteNode::Init(SessionInterface* session, HWND) {
  if (m_writer) m_writer->Delete();
  m_opened = false;
  m_fileOpen = false;
  m_failed = false;
  m_writer = CResultTrcFileWriter::CreateInstance();
  m_session = session;
  return 0;
}

void CPipeLineResFileWriteNode::Fail() {
  // One notice per Init is enough: a full disk would otherwise raise one for every frame.
  if (m_failed) return;
  m_failed = true;
  const std::string text = "Can't write result file \"" + m_name + "\"!";
  notifier::Show(text.c_str(), "JEX");
}

int CPipeLineResFileWriteNode::OpenResFile(const std::string& extension) {
  m_extension = extension;
  // Set before the attempt, so that a failed open is not tried again with each message.
  m_opened = true;
  m_name.clear();
  if (!m_session || !m_writer || m_session->CreateResFile(m_name, m_extension, kResFileGuiType) != 0 ||
      m_name.empty() || m_writer->OpenFile(m_name.c_str(), 1) != 0) {
    Fail();
    return -1;
  }
  m_fileOpen = true;
  return 0;
}

int CPipeLineResFileWriteNode::ProcessMessage(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!IsRunning()) return Refuse(msg);
  if (!m_opened) OpenResFile(m_extension);
  const _SFrame* frame = PipeLineMsgFrame(reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr()));
  // A write error only leads to the notice; the message still goes on.
  if (m_fileOpen && frame && m_writer->WriteFrame(frame->frameNo) != 0) Fail();
  return PassOn(msg);
}

void CPipeLineResFileWriteNode::Stop() {
  CPipeLineNodeBase::Stop();
  if (!m_fileOpen) return;
  // The flag is set only after a good OpenFile, so m_writer exists here; clearing it first keeps a
  // second Stop from closing again.
  m_fileOpen = false;
  if (m_writer->Close() != 0) Fail();
}
