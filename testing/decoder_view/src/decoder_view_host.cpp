/*
 * The constructor runs in two phases over one session object: it fills a trace in import mode,
 * then switches to open mode and builds a reader, a stack and a view builder on it. Each phase
 * needs the one before, so the first failure sets the error text and ends construction, leaving
 * later members null. The search and the destructor check for those nulls.
 */
#include "testing/decoder_view_host.h"

#include <cstring>

#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "testing/frame_record.h"
#include "testing/xml_startup.h"

namespace testing_support {

DecoderViewHost::DecoderViewHost(const std::filesystem::path& capture) {
  StartXml();
  sessionDir = m_dir.path().string();
  window = m_window.handle();
  const std::vector<std::vector<uint8_t>> frames = ReadEthernetFrames(capture);
  if (frames.empty()) {
    m_error = "no Ethernet frame could be read from " + capture.string();
    return;
  }
  runMode = RUN_MODE_IMPORT;
  CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(this);
  if (writer == nullptr || writer->Init() != 0) m_error = "the trace cannot be made in " + sessionDir;
  // The empty error text also proves that writer is non-null and initialised, and it stops the
  // loop at the first failed write.
  for (size_t n = 0; m_error.empty() && n < frames.size(); ++n) {
    // WriteFrame takes a mutable frame, so it gets a copy of the const record.
    std::vector<uint8_t> frame = frames[n];
    if (writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())) != 0)
      m_error = "frame " + std::to_string(n) + " cannot be written";
  }
  // Closed even after a failed write, whose message is then kept.
  if (writer != nullptr && writer->Close() != 0 && m_error.empty()) m_error = "the trace cannot be closed";
  if (writer != nullptr) writer->Delete();
  if (!m_error.empty()) return;

  runMode = RUN_MODE_OPEN;
  m_trace = CSessionTrcFileIO::CreateInstance(this);
  if (m_trace == nullptr || m_trace->Init() != 0) {
    m_error = "the trace cannot be read back";
    return;
  }
  trcReader = m_trace;
  m_frames = m_trace->GetTotalFrameNumber();
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  if (stack == nullptr) {
    m_error = "the installed stack Ethernet_IP.stk does not load";
    return;
  }
  stacks = {stack};
  m_builder = CDecViewBuilder::CreateInstance(this, m_trace, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes);
  if (m_builder == nullptr) m_error = "the view builder cannot be made";
}

DecoderViewHost::~DecoderViewHost() {
  // The builder was made over m_trace, so it goes first.
  if (m_builder != nullptr) m_builder->DeleteInstance();
  if (m_trace != nullptr) m_trace->Delete();
}

int64_t DecoderViewHost::FindFrame(const char* protocol, uint64_t from) {
  if (m_builder == nullptr) return -1;
  for (uint64_t n = from; n < m_frames; ++n) {
    _SMtNodeInfo* root = nullptr;
    _SMdViewInfo* dump = nullptr;
    // A frame whose tree cannot be built is passed over. Only the root's direct children are
    // compared, by exact text: with matches in frames 3 and 9, a search from 4 returns 9.
    if (m_builder->GetMtMdViewInfo(n, root, dump) != 0) continue;
    for (int32_t i = 0; i < root->childCount; ++i)
      if (root->children[i].text != nullptr && std::strcmp(root->children[i].text, protocol) == 0)
        return int64_t(n);
  }
  return -1;
}

}  // namespace testing_support
