// The session's lifecycle: construction, Init by run mode, start and stop of live sessions and
// replays, the delivery of live frames, the small accessors and the destructor.
#include "session/csession.h"

#include <cstring>

#include "Nucleus/capturemanager.h"
#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/probemanager.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/sessionfile.h"
#include "Nucleus/sessionresfiles.h"
#include "correlator/callio.h"
#include "dissector/protocolmanager.h"
#include "metrics/kpiio.h"
#include "platform/byteorder.h"
#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "sieve/jexfilter.h"

namespace {

constexpr size_t kMaxPath = 259;
constexpr size_t kMaxPendingViewName = 1023;
constexpr const char kDefaultStack[] = "Ethernet_IP.stk";
constexpr const char kKpiApp[] = "APP_KPI";

// At most max characters are looked at, so the text needs no terminator within that range: with
// max 3, "abcdef" gives "abc". Null gives an empty string.
std::string Cut(const char* text, size_t max) {
  if (!text) return {};
  return std::string(text, strnlen(text, max));
}

}  // namespace

CSession::CSession(const char* documentPath, const char* sessionDir, _EJEX_RUN_MODE mode,
                   SessionInterface* parent, CSessionManager* loader)
    : m_loader(loader),
      m_documentPath(Cut(documentPath, kMaxPath)),
      m_sessionDir(Cut(sessionDir, kMaxPath)),
      m_runMode(mode),
      m_parent(parent),
      m_resFiles(std::make_unique<CSessionResFiles>(this)) {
  m_appGuiList.emplace_back("Gn", "Ledgerview.dll");
}

CSession::~CSession() { FreeParts(); }

// Serves the destructor and a repeated Init. Each pointer is set to null as its part goes, so a
// second pass finds nothing to free; m_resFiles goes too, and Init makes it anew.
void CSession::FreeParts() {
  if (m_state.load() & SESSION_STATE_RUNNING) {
    if (m_runMode == RUN_MODE_REALTIME)
      Stop();
    else if (m_replayPipeline.load())
      StopReplay();
  }
  // The ports' capture threads hold this session: they end before anything they reach goes.
  if (m_probesSetUp) {
    CProbeManager::instance()->Clear();
    m_probesSetUp = false;
  }
  // The pipelines go before the trace, the stores and the builders their nodes use.
  if (IJexPipeLineController* replay = m_replayPipeline.exchange(nullptr)) replay->Release();
  if (m_livePipeline) {
    m_livePipeline->Release();
    m_livePipeline = nullptr;
  }
  m_document.reset();
  if (m_viewBuilder) {
    m_viewBuilder->DeleteInstance();
    m_viewBuilder = nullptr;
  }
  m_resFiles.reset();
  if (m_trace) {
    m_trace->Delete();
    m_trace = nullptr;
  }
  if (m_kpiIO) {
    m_kpiIO->Release();
    m_kpiIO = nullptr;
  }
  if (m_callIO) {
    m_callIO->Release();
    m_callIO = nullptr;
  }
  if (m_filter) {
    m_filter->Release();
    m_filter = nullptr;
  }
  m_initialised = false;
}

int CSession::Init(HWND window) {
  if (m_initialised) {
    FreeParts();
    m_resFiles = std::make_unique<CSessionResFiles>(this);
  }
  m_initialised = true;
  CProtocolManager::CreateInstance();
  m_window = window;
  CreateFilterSet();

  m_trace = CSessionTrcFileIO::CreateInstance(this);
  // A failed trace does not end Init: the other parts are still made, and this result is kept for
  // the return at the end.
  int result = m_trace ? m_trace->Init() : -1;

  // Without correlator or metrics the session works on without that store.
  if ((m_callIO = static_cast<ICallIO*>(CreateStore("correlator.dll", component_id::CALL_STORE)))) {
    m_callIO->Init(1, this);
    m_callIO->Start();
  }
  if ((m_kpiIO = static_cast<IKpiIO*>(CreateStore("metrics.dll", component_id::KPI_STORE)))) m_kpiIO->Start();

  bool pipelineMissing = false;
  if (m_runMode == RUN_MODE_REALTIME) {
    m_livePipeline = dynamic_cast<CJexPipeLineController*>(CreatePipeLine(4, m_window));
    if (m_livePipeline) {
      // Set before Start, because run picks its path once from this flag; the live frames come in
      // through putq.
      m_livePipeline->SetQueueMode(true);
      CProbeManager::instance()->Setup(this);
      m_probesSetUp = true;
    } else {
      pipelineMissing = true;
    }
  } else if (m_runMode == RUN_MODE_REPLAY) {
    AddStk(0, kDefaultStack);
    m_replayPipeline = CreatePipeLine(3, m_window);
    pipelineMissing = !m_replayPipeline.load();
  }

  m_document = std::make_unique<CSessionFile>(this, CProbeManager::instance());
  m_viewBuilder = CDecViewBuilder::CreateInstance(this, m_trace, CDecViewBuilder::kSessionTreeNodes,
                                                  CDecViewBuilder::kSessionTreeTextBytes,
                                                  CDecViewBuilder::kSessionRowBytes);

  if (m_runMode == RUN_MODE_OPEN || m_runMode == RUN_MODE_RUN_APPS) {
    m_document->Load();
    std::list<_SSessionApp*>* apps = nullptr;
    if (m_kpiIO && m_document->GetActivatedApps(apps) == 0 && apps) {
      for (_SSessionApp* app : *apps)
        if (app && app->appType == kKpiApp) m_kpiIO->LoadKpiConfigs(1, this, app);
    }
    if (RestoreStks() != 0) return -1;
  } else if (m_runMode == RUN_MODE_IMPORT) {
    AddStk(0, kDefaultStack);
  }
  return pipelineMissing ? -1 : result;
}

int CSession::Start() {
  if (m_runMode != RUN_MODE_REALTIME) return 0;
  if (m_started || !m_livePipeline) return -1;
  m_started = true;
  CCaptureManager::instance()->Start(this);
  CProbeManager::instance()->StartAll();
  ChangeState(SESSION_STATE_RUNNING, SESSION_STATE_NOT_STARTED);
  m_livePipeline->CreateAppNodes();
  SaveStks();
  if (m_document) m_document->Save();
  // Comes last: frames delivered since StartAll wait in the queue, and the chain is complete
  // before the thread uses it.
  m_livePipeline->Start();
  return 0;
}

int CSession::Stop() {
  if (m_runMode == RUN_MODE_OPEN) return 0;
  // The probes and the capture are the live session's: no other session ends them.
  const bool live = m_runMode == RUN_MODE_REALTIME;
  // This comes before the state check, so the probes are stopped even when the session was not
  // running and -1 is returned.
  if (live && m_probesSetUp) CProbeManager::instance()->StopAll();
  if (!(m_state.load() & SESSION_STATE_RUNNING)) return -1;
  if (m_document) m_document->Save();
  ChangeState(SESSION_STATE_FROZEN, SESSION_STATE_RUNNING | SESSION_STATE_NOT_STARTED);
  if (live) CCaptureManager::instance()->Stop();
  // The pipeline stops after its sources, and its run still passes on what they queued before it
  // ends.
  if (m_livePipeline) m_livePipeline->Stop();
  return 0;
}

int CSession::StartReplay() {
  IJexPipeLineController* replay = m_replayPipeline.load();
  // A running pipeline's chain must not change under its thread.
  if (!replay || (m_state.load() & SESSION_STATE_RUNNING)) return -1;
  ChangeState(SESSION_STATE_RUNNING, SESSION_STATE_NOT_STARTED);
  replay->CreateAppNodes();
  SaveStks();
  if (m_document) m_document->Save();
  replay->Start();
  return 0;
}

int CSession::StopReplay() {
  if (!(m_state.load() & SESSION_STATE_RUNNING)) return -1;
  ChangeState(SESSION_STATE_FROZEN, SESSION_STATE_RUNNING | SESSION_STATE_NOT_STARTED);
  if (IJexPipeLineController* replay = m_replayPipeline.load()) {
    if (m_document) m_document->Save();
    replay->Stop();
    // Stop has joined the thread by now. The pointer is emptied before Release deletes the
    // controller, and a later StartReplay finds null and returns -1.
    m_replayPipeline.store(nullptr);
    replay->Release();
  }
  return 0;
}

void CSession::DetachParent() {
  // StopReplay joins the reading thread and releases the pipeline before the parent is forgotten.
  // The pointer below is therefore null after a running replay; the head is given null only when
  // the replay was built but not running.
  if (m_state.load() & SESSION_STATE_RUNNING) StopReplay();
  m_parent = nullptr;
  if (IJexPipeLineController* replay = m_replayPipeline.load())
    GiveParent(replay->FindNode(component_id::REPLAY_HEAD), nullptr);
}

void CSession::ChangeState(int set, int clear) {
  int state = m_state.load();
  // When another thread changed the state, the failed exchange loads the new value and the result
  // is worked out again. Clearing comes after setting, so a bit in both masks ends up 0; state 8
  // with set 1 and clear 8 gives 9 & ~8 = 1.
  while (!m_state.compare_exchange_weak(state, (state | set) & ~clear)) {
  }
}

int CSession::DeliverLiveFrame(CJEXMessage* msg) {
  if (!msg) return -1;
  if (!m_livePipeline) {
    msg->release();
    return -1;
  }
  // The header is filled in before putq, because the pipeline thread may take the message as soon
  // as it is queued.
  FillLiveFrameHeader(msg->DataPtr());
  return m_livePipeline->putq(msg);
}

void CSession::FillLiveFrameHeader(uint8_t* data) {
  // The record is copied out first, since the header is written over it. Its captured length,
  // record bytes 10 to 13, stays at message bytes 36 to 39, so the record begins at byte 26, and
  // the zeros and the kind overwrite its start.
  uint8_t record[14];
  std::memcpy(record, data + LIVE_MSG_RECORD_OFFSET, sizeof record);
  const uint8_t port = record[0];
  const uint32_t capturedLength = byteorder::ReadLE32(record + 10);
  // The stack the port was given at Start; a port without one decodes with stack 0.
  const auto stack = m_stkIdMap.find(port);
  const uint16_t stackIndex = stack == m_stkIdMap.end() ? 0 : uint16_t(stack->second);
  // The fields are packed without gaps: length 0-3, port 4-5, frame number 6-13, time 14-21, stack
  // index 22-23, zeros 24-33, kind 34-35. A change to one width moves every offset after it.
  byteorder::WriteLE32(data + 0, _SFrame::LengthFor(capturedLength));
  byteorder::WriteLE16(data + 4, port);
  byteorder::WriteLE64(data + 6, m_frameCounter++);
  std::memcpy(data + 14, record + 2, 8);
  byteorder::WriteLE16(data + 22, stackIndex);
  std::memset(data + 24, 0, 10);
  byteorder::WriteLE16(data + 34, FRAME_KIND_PACKET);
}

// The same object serves as reader and writer and stays the session's; it is null when it could
// not be made.
CTrcFileReaderInterface* CSession::GetTrcFileReader() { return m_trace; }

CTrcFileWriterInterface* CSession::GetTrcFileWriter() { return m_trace; }

int CSession::CloseTrcFile() {
  // The object itself stays, so the pointers given out by the two getters above remain valid.
  if (m_trace) m_trace->Close();
  return 0;
}

SessionFileInterface* CSession::GetSessionFile() { return m_document.get(); }

CMsgMgrInterface* CSession::GetMsgMgr() { return CMsgMgr::instance(); }

int CSession::SetPendingViewName(const char* name) {
  m_pendingViewName = Cut(name, kMaxPendingViewName);
  return 0;
}

int CSession::GetAppGuiList(AppGuiList*& out) {
  // Hands out the session's own list, not a copy: changes by the caller are kept, and the pointer
  // holds as long as the session.
  out = &m_appGuiList;
  return 0;
}

int CSession::SetCurrentItem(void* item) {
  m_currentItem = item;
  return 0;
}

int CSession::CreateResFile(std::string& name, const std::string& extension, int guiType) {
  // m_resFiles is not checked here or below: the constructor makes it, and Init makes it again
  // after FreeParts.
  return m_resFiles->CreateResFile(name, extension, guiType);
}

CTrcFileReaderInterface* CSession::GetResFileReader(const char* name) {
  return name ? m_resFiles->GetResFileReader(name) : nullptr;
}

CDecViewBuilder* CSession::GetResFileViewBuilder(const char* name) {
  return name ? m_resFiles->GetResFileViewBuilder(name) : nullptr;
}

int CSession::CloseResFile(const std::string& name) { return m_resFiles->CloseResFile(name); }

void CSession::GetResFileList(std::list<std::string>& out) { m_resFiles->GetResFileList(out); }

int CSession::GetResFileGuiType(std::string name) { return m_resFiles->GetResFileGuiType(name); }

int CSession::GetDiskUsage(uint64_t* traceBytes, uint64_t* captureBytes, uint64_t* otherRecordBytes) {
  return m_resFiles->GetDiskUsage(traceBytes, captureBytes, otherRecordBytes);
}
