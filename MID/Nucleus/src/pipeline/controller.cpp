/*
 * Moves messages through a chain of nodes on one worker thread. AddNode links the chain, StartTask
 * starts the thread, and run either calls the head once to produce its own data or, in queue mode,
 * feeds it frames from the queue. Stop and Release both go through EndRun, which raises m_stop and
 * joins the thread before anything is freed.
 */
#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinecontroller.h"
#include "Nucleus/session.h"
#include "Nucleus/sessionapp.h"
#include "Nucleus/winmessages.h"

namespace {
constexpr int64_t kMicrosPerSecond = 1000000;
}  // namespace

CJexPipeLineController::CJexPipeLineController(HWND progressWindow, int kind, SessionInterface* session)
    : m_progressWindow(progressWindow), m_kind(kind), m_session(session) {}

CJexPipeLineController::~CJexPipeLineController() = default;

int CJexPipeLineController::AddNode(IDataProcessorNode* node) {
  if (!node) return -1;
  // The links are made while back() is still the old tail: adding A and then B gives A the next
  // node B and B the previous node A.
  if (!m_nodes.empty()) {
    m_nodes.back()->SetNext(node);
    node->SetPrev(m_nodes.back());
  }
  m_nodes.push_back(node);
  return 0;
}

void CJexPipeLineController::SetQueueMode(bool on) { m_queueMode = on; }

std::list<_SSessionApp*>& CJexPipeLineController::GetActivatedApps() { return m_apps; }

void CJexPipeLineController::SetLibraryLoader(CSessionManager* loader) { m_loader = loader; }

int CJexPipeLineController::StartTask() {
  if (m_started.load()) return -1;
  // The flags are reset before activate, because the new thread may read m_stop at once and would
  // take a left-over true for a stop.
  m_stop.store(false);
  m_done.store(false);
  if (activate() != 0) return -1;
  m_started.store(true);
  return 0;
}

int CJexPipeLineController::Start() {
  StartTask();
  return 0;
}

void CJexPipeLineController::TickAll(const _STimeVal& now) {
  for (IDataProcessorNode* node : m_nodes) node->OnTimeTick(&now);
}

void CJexPipeLineController::PassQueued(CJEXMessage* frame) {
  if (CJEXMessage* wrapper = CMsgMgr::instance()->AllocMsg(sizeof(_SPipeLineMsg))) {
    *reinterpret_cast<_SPipeLineMsg*>(wrapper->DataPtr()) = {PIPELINE_MSG_LIVE, frame, nullptr, 0};
    m_nodes.front()->ProcessMessage(wrapper);
  }
  if (consumeTick()) {
    _STimeVal now{};
    JexGetTimeOfDay(&now, nullptr);
    TickAll(now);
  }
  frame->release();
}

int CJexPipeLineController::run() {
  bool stopped = false;
  {
    // Stop takes the same lock to stop the head, so a Stop that came before this point is seen
    // here and one that comes later stops a head that has already been started.
    std::lock_guard lock(m_startLock);
    for (IDataProcessorNode* node : m_nodes) node->Start();
    stopped = m_stop.load();
  }
  if (!m_nodes.empty()) {
    if (!m_queueMode) {
      if (!stopped) m_nodes.front()->ProcessMessage(nullptr);
    } else {
      CJEXMessage* frame = nullptr;
      while (!m_stop.load()) {
        if (getq(frame) == 0 && frame) PassQueued(frame);
      }
      // What was queued before the stop still reaches the nodes, which are running yet.
      while (getq(frame) == 0 && frame) PassQueued(frame);
    }
  }
  PostMessage(m_progressWindow, WM_BACKEND_MESSAGE, BACKEND_RUN_ENDED, 0);
  // The nodes are stopped on this thread after the last message, so a file that a node closes in
  // Stop is closed when EndRun's join returns.
  for (IDataProcessorNode* node : m_nodes) node->Stop();
  m_done.store(true);
  return 0;
}

void CJexPipeLineController::EndRun() {
  if (!m_started.load()) return;
  {
    std::lock_guard lock(m_startLock);
    m_stop.store(true);
    // Only the head is stopped, which ends its read loop; the nodes after it finish the message in
    // hand. In queue mode none is stopped here, so that run can still pass on what is queued.
    if (!m_queueMode && !m_nodes.empty()) m_nodes.front()->Stop();
  }
  // Joining waits until the lock is given back: run takes the same lock at its start and would
  // otherwise block for ever.
  join();
  m_started.store(false);
}

int CJexPipeLineController::Stop() {
  EndRun();
  PostMessage(m_session ? m_session->GetHwnd() : nullptr, WM_PIPELINE_PROGRESS, 0, 100);
  return 0;
}

void CJexPipeLineController::Release() {
  EndRun();
  for (IDataProcessorNode* node : m_nodes) node->Release();
  m_nodes.clear();
  m_apps.clear();
  m_owned.clear();
  delete this;
}

IDataProcessorNode* CJexPipeLineController::FindNode(uint64_t id) {
  for (IDataProcessorNode* node : m_nodes) {
    uint64_t given = 0;
    uint32_t instance = 0;
    if (node->GetId(&given, &instance) == 0 && given == id) return node;
  }
  return nullptr;
}

int CJexPipeLineController::SetActivatedApps(std::list<_SSessionApp*>& apps) {
  for (const _SSessionApp* app : apps) {
    if (!app) continue;
    // The controller works on its own copies: m_owned holds them and m_apps points to them.
    m_owned.push_back(std::make_unique<_SSessionApp>(*app));
    m_apps.push_back(m_owned.back().get());
  }
  return 0;
}

int CJexPipeLineController::OnFrameTime(const _SFrame* frame) {
  if (!frame) return 0;
  const int64_t sec = frame->seconds;
  const int64_t usec = frame->microseconds;
  if (m_lastTickSec < 0) {
    m_lastTickSec = sec;
    m_lastTickUsec = usec;
    return 0;
  }
  // With the reference at 10 s 900000 us, a frame at 11 s 200000 us gives 1000000 - 700000 =
  // 300000 and no tick; one at 11 s 900000 us gives 1000000 and a tick. A gap of several seconds
  // still makes one tick.
  const int64_t elapsed = (sec - m_lastTickSec) * kMicrosPerSecond + (usec - m_lastTickUsec);
  // Time that went backwards counts as elapsed too and resets the reference.
  if (elapsed >= kMicrosPerSecond || elapsed < 0) {
    TickAll(_STimeVal{int32_t(frame->seconds), int32_t(frame->microseconds)});
    m_lastTickSec = sec;
    m_lastTickUsec = usec;
  }
  return 0;
}
