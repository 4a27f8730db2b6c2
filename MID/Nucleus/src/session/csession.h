#pragma once

#include <atomic>
#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include "Nucleus/capturemanager.h"
#include "Nucleus/session.h"

class CJexPipeLineController;
class CSessionFile;
class CSessionManager;
class CSessionResFiles;
class CSessionTrcFileIO;
class IDataProcessorNode;

/// The one analysis session: a directory with its document, trace, result files and stacks, and
/// the pipelines, filter set, call store and KPI store that work on its frames. Made and destroyed
/// only by the session manager; the parts are made by Init by run mode.
///
/// Threads: construction, Init, Start, StartReplay, the stack operations, the builders and the
/// destructor run on the GUI thread; Stop and StopReplay may run on a worker while GUI timers read
/// the state (one atomic) and the replay pipeline pointer; DeliverLiveFrame runs on the capture
/// threads, one at a time under the capture manager's hand-over lock, and reads the port-to-stack
/// map, which only changes while no port delivers.
class CSession final : public SessionInterface, public ILiveFrameDelivery {
 public:
  /// A session of that document and directory (each cut to 259 characters; NULL is empty), run
  /// mode and parent (a replay's source, or NULL); libraries load through loader. State 0x8.
  CSession(const char* documentPath, const char* sessionDir, _EJEX_RUN_MODE mode, SessionInterface* parent,
           CSessionManager* loader);
  /// Stops what runs, releases the pipelines, then the parts they used.
  virtual ~CSession();
  CSession(const CSession&) = delete;
  CSession& operator=(const CSession&) = delete;

  int Init(HWND window) override;
  int CloseTrcFile() override;
  _EJEX_RUN_MODE GetRunMode() override { return m_runMode; }
  const char* GetSessionDir() override { return m_sessionDir.c_str(); }
  CTrcFileReaderInterface* GetTrcFileReader() override;
  CTrcFileWriterInterface* GetTrcFileWriter() override;
  int GetState() override { return m_state.load(); }
  int SetState(int bits) override { return m_state.fetch_or(bits) | bits; }
  int ClearState(int bits) override { return m_state.fetch_and(~bits) & ~bits; }
  CDecViewBuilder* GetDecViewBuilder() override { return m_viewBuilder; }
  /// Live sessions: starts capture, the probes and the live pipeline; 0. -1 without a live
  /// pipeline and for a session that was started before (its capture files would be overwritten).
  int Start() override;
  /// Stops the probes (run mode 0), then, when running, saves the document, sets the state
  /// stopped and frozen, stops the capture (run mode 0) and the live pipeline; 0, or -1 when not
  /// running. Nothing in run mode 2.
  int Stop() override;
  SessionFileInterface* GetSessionFile() override;
  const char* GetSessionFileName() override { return m_documentPath.c_str(); }
  CMsgMgrInterface* GetMsgMgr() override;
  int CreateResFile(std::string& name, const std::string& extension, int guiType) override;
  CTrcFileReaderInterface* GetResFileReader(const char* name) override;
  CDecViewBuilder* GetResFileViewBuilder(const char* name) override;
  /// The pipeline of kind 1 to 5 for the window, as the builders below make it; NULL for another
  /// kind and when a part is missing (after a notice naming it).
  IJexPipeLineController* CreatePipeLine(int kind, HWND window) override;
  IJex_Filter* GetFilter() override { return m_filter; }
  int ReplaceStk(unsigned long portId, const char* stackName) override;
  void SetStkModified(bool modified) override { m_stkModified = modified; }
  bool IsStkModified() override { return m_stkModified; }
  bool SaveStks() override;
  /// Starts the replay pipeline; -1 without one or while it runs.
  int StartReplay() override;
  int StopReplay() override;
  int GetDiskUsage(uint64_t* traceBytes, uint64_t* captureBytes, uint64_t* otherRecordBytes) override;
  int SetPendingViewName(const char* name) override;
  const char* GetPendingViewName() override { return m_pendingViewName.c_str(); }
  HWND GetHwnd() override { return m_window; }
  int CloseResFile(const std::string& name) override;
  ICallIO* GetCallIO() override { return m_callIO; }
  int GetAppGuiList(AppGuiList*& out) override;
  int SetCurrentItem(void* item) override;
  void* GetCurrentItem() override { return m_currentItem; }
  IJexPipeLineController* GetPipeLineController() override;
  int AddStk(unsigned long portId, const std::string& stackName) override;
  int RemoveStk(unsigned long portId) override;
  int GetStkList(std::vector<CStk*>*& out) override;
  int GetStkIdMap(StkIdMap*& out) override;
  void GetResFileList(std::list<std::string>& out) override;
  int GetResFileGuiType(std::string name) override;
  IKpiIO* GetKpiIO() override { return m_kpiIO; }
  void SetRunMode(_EJEX_RUN_MODE mode) override { m_runMode = mode; }

  /// Rewrites the message's first 40 bytes into the frame header and queues it to the live
  /// pipeline; the result of the queueing, or -1 (the message released) without a live pipeline.
  int DeliverLiveFrame(CJEXMessage* msg) override;
  /// The frame header of a live message: length, port, the next frame number, time, the port's
  /// stack index, first protocol 0, zeros, kind 0xFFFF. Bytes 36-39 (the captured length) and the
  /// packet from byte 40 on stay as they are.
  void FillLiveFrameHeader(uint8_t* data);

  /// The session a replay reads; NULL otherwise.
  SessionInterface* GetParent() const { return m_parent; }
  /// The parent is going away: a running replay is stopped, the parent forgotten and a replay head
  /// built already is given NULL, so that a later start is an empty run.
  void DetachParent();

  /// The builders behind CreatePipeLine, for kinds 1 to 5.
  IJexPipeLineController* CreateFilterPipeLine(HWND window);
  IJexPipeLineController* CreateImportPipeLine(HWND window);
  IJexPipeLineController* CreateReplayPipeLine(HWND window);
  IJexPipeLineController* CreateRealTimePipeLine(HWND window);
  IJexPipeLineController* CreateRunAppsPipeLine(HWND window);
  /// The filter set from sieve, given this session; NULL when sieve or its factory is missing.
  void CreateFilterSet();
  /// The object that the factory of id in the library of that module name ("x.dll") makes; NULL,
  /// after a notice, when the library, its export or the object is missing. The library is opened
  /// apart from the session manager's cache and stays loaded.
  void* CreateStore(const char* module, uint64_t id);

 private:
  struct ControllerRelease {
    void operator()(CJexPipeLineController* controller) const;
  };
  using Controller = std::unique_ptr<CJexPipeLineController, ControllerRelease>;

  /// A new controller for the window, loading application libraries through the session's loader.
  Controller NewController(HWND window, int kind);
  /// The node that the factory of id (or of that export name) in module makes; NULL after a notice
  /// naming what is missing.
  IDataProcessorNode* MakeNode(const char* module, uint64_t id);
  IDataProcessorNode* MakeNode(const char* module, const std::string& exportName);
  /// The trace-read node, given the controller, and the decoder node: the head of kinds 1 and 5.
  void AppendReadAndDecode(CJexPipeLineController& controller, HWND window);
  /// Init (with the window) and AddNode; false, with nothing added, for a NULL node.
  bool Append(CJexPipeLineController& controller, IDataProcessorNode* node, HWND window);
  /// Hands the replay head its parent through its parent interface; false when it has none.
  bool GiveParent(IDataProcessorNode* head, SessionInterface* parent);

  /// Sets and clears state bits in one step, so that a reader never sees half a change.
  void ChangeState(int set, int clear);
  /// Stops a running live session or replay, ends the probes this session set up, then releases
  /// every part, the pipelines first.
  void FreeParts();
  /// AddStk with the stack looked up confined to the stack folders (names read from files).
  int AddStoredStk(unsigned long portId, const std::string& stackName);
  /// Maps the port to the next index and appends the stack; the trace record outside modes 2, 3.
  int RegisterStk(unsigned long portId, CStk* stack);
  /// The stacks recorded in the trace added again (inline ones written to the temporary stack
  /// folder first); 0, or -1 when such a file could not be written.
  int RestoreStks();
  /// The text of a loaded stack's file for the trace; false when it cannot be read whole.
  bool ReadStkText(const std::string& name, std::string& text);

  CSessionManager* m_loader;  // not owned; the process's session manager or a test's
  std::string m_documentPath;
  std::string m_sessionDir;
  _EJEX_RUN_MODE m_runMode;
  SessionInterface* m_parent;  // not owned; NULL once detached
  HWND m_window = nullptr;
  std::atomic<int> m_state{SESSION_STATE_NOT_STARTED};
  bool m_initialised = false;
  bool m_started = false;      // Start ran once: a live session does not run twice
  bool m_probesSetUp = false;  // this session set up the process-wide probe manager

  std::unique_ptr<CSessionFile> m_document;
  CDecViewBuilder* m_viewBuilder = nullptr;  // owned (DeleteInstance)
  CSessionTrcFileIO* m_trace = nullptr;      // owned (Delete)
  std::unique_ptr<CSessionResFiles> m_resFiles;
  CJexPipeLineController* m_livePipeline = nullptr;                // owned (Release)
  std::atomic<IJexPipeLineController*> m_replayPipeline{nullptr};  // owned (Release)
  IJex_Filter* m_filter = nullptr;                                 // owned (Release)
  ICallIO* m_callIO = nullptr;                                     // owned (Release)
  IKpiIO* m_kpiIO = nullptr;                                       // owned (Release)

  uint64_t m_frameCounter = 0;  // the next live frame's number; deliveries are serialised
  std::string m_pendingViewName;
  AppGuiList m_appGuiList;
  void* m_currentItem = nullptr;

  bool m_stkModified = false;
  int m_nextStackIndex = 0;
  StkIdMap m_stkIdMap;
  std::vector<CStk*> m_stacks;  // the catalogue's cached stacks, in index order; not owned
};
