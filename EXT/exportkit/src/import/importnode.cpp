#include "import/importnode.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/winmessages.h"
#include "exportkit/pcapexporter.h"

namespace {

// libpcap reads its file through stdio; a buffer larger than the default 4 KiB reads far faster.
constexpr size_t kReadBufferBytes = 1 << 20;

std::string LinkTypeName(int linkType) {
  const char* name = pcap_datalink_val_to_name(linkType);
  return (name ? std::string(name) : std::string("unknown")) + " (" + std::to_string(linkType) + ")";
}

}  // namespace

CPcapImportNode::~CPcapImportNode() { CloseFile(); }

void CPcapImportNode::MessageRelease::operator()(CJEXMessage* msg) const { msg->release(); }

int CPcapImportNode::GetId(uint64_t* id, uint32_t* instance) {
  if (id) *id = component_id::IMPORT_HEAD;
  if (instance) *instance = 0;
  return 0;
}

int CPcapImportNode::QueryInterface(uint64_t id, void** out, uint8_t* flag) {
  CPipeLineNodeBase::QueryInterface(id, out, flag);
  if (id != CAPTURE_FILE_SOURCE_IF || !out) return -1;
  *out = static_cast<ICaptureFileSource*>(this);
  return 0;
}

int CPcapImportNode::Init(SessionInterface* session, HWND progressWindow) {
  m_session = session;
  m_window = progressWindow;
  return 0;
}

int CPcapImportNode::SetPipeLineController(IJexPipeLineController* controller) {
  m_controller = controller;
  return 0;
}

void CPcapImportNode::CloseFile() {
  if (m_pcap) pcap_close(m_pcap);  // closes the stream too
  m_pcap = nullptr;
  m_readBuffer = {};
}

int CPcapImportNode::Fail(std::string reason) {
  m_failure = std::move(reason);
  std::fprintf(stderr, "exportkit: %s: %s\n", m_path.c_str(), m_failure.c_str());
  return -1;
}

int CPcapImportNode::OpenCaptureFile(const char* path) {
  CloseFile();
  m_failure.clear();
  m_path = path ? path : "";
  if (m_path.empty()) return Fail("no file name given");

  std::error_code error;
  const auto status = std::filesystem::status(m_path, error);
  if (!std::filesystem::exists(status)) return Fail("no such file");
  if (std::filesystem::is_directory(status)) return Fail("is a folder, not a capture file");
  if (!std::filesystem::is_regular_file(status)) return Fail("is not a regular file");
  m_fileSize = std::filesystem::file_size(m_path, error);
  if (error) return Fail(error.message());
  if (m_fileSize == 0) return Fail("the file is empty");

  std::FILE* stream = std::fopen(m_path.c_str(), "rb");
  if (!stream) return Fail(std::strerror(errno));
  m_readBuffer.resize(kReadBufferBytes);
  std::setvbuf(stream, m_readBuffer.data(), _IOFBF, m_readBuffer.size());
  char reason[PCAP_ERRBUF_SIZE] = {};
  m_pcap = pcap_fopen_offline_with_tstamp_precision(stream, PCAP_TSTAMP_PRECISION_MICRO, reason);
  if (!m_pcap) {
    std::fclose(stream);  // libpcap leaves a stream it refused open
    m_readBuffer = {};
    return Fail(std::string("not a capture file libpcap reads: ") + reason);
  }
  const int linkType = pcap_datalink(m_pcap);
  if (linkType != DLT_EN10MB) {
    CloseFile();
    return Fail("link type " + LinkTypeName(linkType) + " is not Ethernet");
  }
  return 0;
}

CJEXMessage* CPcapImportNode::TakeWrapper() {
  // A node that keeps the message past its return holds a reference of its own: the wrapper is
  // then left to it, and the next frame gets a new one.
  if (m_wrapper && m_wrapper->refCount() != 1) m_wrapper.reset();
  if (!m_wrapper) {
    m_wrapper.reset(CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg)));
    if (!m_wrapper) return nullptr;
  }
  m_wrapper->addRef();  // the reference handed on with the frame
  return m_wrapper.get();
}

bool CPcapImportNode::HandOn(const pcap_pkthdr& header, const uint8_t* bytes) {
  const uint32_t captured = header.caplen;
  if (captured > EXPORTKIT_SNAPSHOT_LENGTH) {
    Fail("frame " + std::to_string(m_frames) + " holds " + std::to_string(captured) + " bytes, more than " +
         std::to_string(EXPORTKIT_SNAPSHOT_LENGTH));
    return false;
  }
  if (m_frame.size() < sizeof(_SFrame) + captured) m_frame.resize(sizeof(_SFrame) + captured);
  auto* frame = reinterpret_cast<_SFrame*>(m_frame.data());
  *frame = {};
  frame->length = _SFrame::LengthFor(captured);
  frame->frameNo = m_frames;
  frame->seconds = uint32_t(header.ts.tv_sec);
  frame->microseconds = uint32_t(header.ts.tv_usec);
  frame->kind = FRAME_KIND_PACKET;
  frame->dataLength = captured;
  if (captured > 0) std::memcpy(frame->Data(), bytes, captured);

  // The time goes first, so that a tick closes its interval before the frame that made it due.
  if (m_controller) m_controller->OnFrameTime(frame);
  CJEXMessage* wrapper = TakeWrapper();
  if (!wrapper) {
    Fail("out of memory at frame " + std::to_string(m_frames));
    return false;
  }
  *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_TRACE, frame, nullptr, 0};
  if (PassOn(wrapper) != 0) {
    Fail("frame " + std::to_string(m_frames) + " was not stored in the session trace");
    return false;
  }
  ++m_frames;
  return true;
}

void CPcapImportNode::ReportProgress(uint64_t bytesEstimate) {
  // The file position costs a system call, so it is looked at only when about half a hundredth of
  // the file may have been read since the last look.
  m_sinceCheck += bytesEstimate;
  if (m_sinceCheck < m_fileSize / 200) return;
  m_sinceCheck = 0;
  const long position = std::ftell(pcap_file(m_pcap));
  if (position <= 0) return;
  const uint64_t parts = std::min<uint64_t>(uint64_t(position) * kProgressParts / m_fileSize, kProgressParts);
  if (parts < m_nextMark) return;
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, LPARAM(parts));
  m_nextMark = uint32_t(parts / 100 + 1) * 100;
}

int CPcapImportNode::ProcessMessage(CJEXMessage* msg) {
  if (msg) return Refuse(msg);
  if (!IsRunning()) return -1;
  if (!m_pcap) {
    m_failure = "no capture file is open";
    return -1;
  }
  m_frames = 0;
  m_sinceCheck = 0;
  m_nextMark = 100;
  int result = 0;
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_RUN_STARTED, LPARAM(kProgressParts));
  // Running is looked at before each read, so a stop ends the run after the frame in hand.
  while (IsRunning()) {
    pcap_pkthdr* header = nullptr;
    const u_char* bytes = nullptr;
    const int read = pcap_next_ex(m_pcap, &header, &bytes);
    if (read == PCAP_ERROR_BREAK) break;  // the end of the file
    if (read != 1) {
      result = Fail("read error after frame " + std::to_string(m_frames) + ": " + pcap_geterr(m_pcap));
      break;
    }
    if (!HandOn(*header, bytes)) {
      result = -1;
      break;
    }
    ReportProgress(uint64_t(header->caplen) + 16);
  }
  PostMessage(m_window, WM_BACKEND_MESSAGE, BACKEND_PROGRESS, 100);
  m_wrapper.reset();
  CloseFile();
  return result;
}
