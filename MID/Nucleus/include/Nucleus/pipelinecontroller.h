#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <vector>

#include "Nucleus/jexthread.h"
#include "Nucleus/pipeline.h"
#include "platform/export.h"
#include "platform/winmsg.h"

class CSessionManager;
class SessionInterface;
struct _SSessionApp;

/// A pipeline: an ordered chain of nodes that it owns, run on a thread of its own.
///
/// In file mode the first node drives the whole run from inside one ProcessMessage(NULL) call
/// and reports each frame's time through OnFrameTime; in queue mode (live sessions) frames
/// arrive as messages in the inbound ring and the body hands each one down the chain, with the
/// wall-clock tick after a frame whenever the one-second ticker has marked one.
///
/// Threads: the caller's thread (the GUI thread) builds the chain, starts, stops and releases;
/// the pipeline thread runs the body and every node call except the first node's Stop in file
/// mode, which Stop makes from the caller's thread; the timer thread only marks ticks; in queue
/// mode other threads (capture) fill the ring. The chain and the application list change only
/// before Start, so the body reads them without a lock.
class TALVEX_EXPORT CJexPipeLineController final : public CJEXThread, public IJexPipeLineController {
 public:
  /// An idle controller; progress messages of the run go to progressWindow. The kind is kept
  /// but not acted upon.
  CJexPipeLineController(HWND progressWindow, int kind, SessionInterface* session);

  /// Appends node to the chain (linked to the last node both ways) and owns it; 0.
  int AddNode(IDataProcessorNode* node);
  /// Switches queue mode on or off; before Start.
  void SetQueueMode(bool on);
  /// The controller's own copies of the activated applications, in the order the nodes were
  /// (or will be) appended.
  std::list<_SSessionApp*>& GetActivatedApps();
  /// Starts the pipeline thread; 0, or -1 when a thread could not be started (a second Start of
  /// a started pipeline is one).
  virtual int StartTask();

  /// The thread body.
  int run() override;

  /// Starts the pipeline thread; 0 (a thread that cannot be created leaves the pipeline unstarted).
  int Start() override;
  /// The first node in chain order whose GetId gives id (both outputs cleared before each ask,
  /// so a node without an id never matches); NULL when none does.
  IDataProcessorNode* FindNode(uint64_t id) override;
  /// Ends the run and waits for the thread: frames still queued pass down the chain first, then
  /// WM_BACKEND_MESSAGE 3 is posted and the nodes stop. Posts WM_PIPELINE_PROGRESS 100 to the
  /// session's window, also for a pipeline that never started (which returns at once). 0.
  int Stop() override;
  /// Ends a run still in progress (without the progress message), then releases every node, the
  /// application copies and the controller.
  void Release() override;
  /// Appends a copy of each application; 0.
  int SetActivatedApps(std::list<_SSessionApp*>& apps) override;
  /// Appends one node per activated application (the KPI node last, at most one KPI
  /// application), hands each its store, empties the session's CT/ or KPI/ folder, tells the
  /// session window, records the applications in the session document and starts the ticker.
  /// 0, or -1 after a notice when a library, factory, node, store or call-trace instance is
  /// missing (the nodes appended so far stay, the document is not changed, no ticker starts).
  int CreateAppNodes() override;
  /// The frame-time tick of file pipelines: OnTimeTick on every node with the frame's time once
  /// at least a second of frame time has passed since the last tick (or time went backwards);
  /// the first frame only sets the reference. 0.
  int OnFrameTime(const _SFrame* frame) override;

  /// Where CreateAppNodes loads plug-in libraries; the process's session manager unless a test
  /// gives its own.
  void SetLibraryLoader(CSessionManager* loader);

 private:
  ~CJexPipeLineController() override;

  /// Sets the stop flag, stops the first node in file mode and joins the thread; nothing when
  /// no thread was started.
  void EndRun();
  /// Queue mode: one dequeued frame message down the chain, then the tick when one is pending;
  /// releases the controller's reference.
  void PassQueued(CJEXMessage* frame);
  /// OnTimeTick on every node in chain order.
  void TickAll(const _STimeVal& now);
  /// The node of one application (CT or KPI); 0, or -1 after a notice.
  int CreateCallNode(_SSessionApp& app);
  int CreateKpiNode(_SSessionApp& app);
  /// The node that the factory export of id in module makes, Init-ed and appended; NULL after a
  /// notice naming what is missing.
  IDataProcessorNode* MakeAppNode(const char* module, uint64_t id);
  /// Empties the session folder's sub-folder (files deleted, folders kept) and makes sure it exists.
  void EmptySessionFolder(const char* sub);
  /// Appends to the session document the applications it does not hold yet.
  void RecordAppsInDocument();

  std::vector<IDataProcessorNode*> m_nodes;          // the chain, owned; changed only before Start
  std::list<std::unique_ptr<_SSessionApp>> m_owned;  // the application copies m_apps lists
  std::list<_SSessionApp*> m_apps;                   // in node order once CreateAppNodes ran
  HWND m_progressWindow;
  int m_kind;
  SessionInterface* m_session;          // not owned
  CSessionManager* m_loader = nullptr;  // NULL: the process's session manager
  bool m_queueMode = false;             // set before Start
  std::atomic<bool> m_started{false};   // a thread was started and not yet joined
  std::atomic<bool> m_stop{false};      // set by Stop, polled by the body
  std::atomic<bool> m_done{false};      // set by the body when the nodes are stopped
  std::mutex m_startLock;      // orders the body's starting of the nodes against Stop's stop of the head
  int64_t m_lastTickSec = -1;  // frame time of the last tick; -1: none yet
  int64_t m_lastTickUsec = -1;
};
