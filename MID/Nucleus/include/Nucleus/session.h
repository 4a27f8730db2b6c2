#pragma once

#include <list>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/winmsg.h"

class CDecViewBuilder;
class CMsgMgrInterface;
class CStk;
class CTrcFileReaderInterface;
class CTrcFileWriterInterface;
class ICallIO;
class IJex_Filter;
class IJexPipeLineController;
class IKpiIO;
class SessionFileInterface;
struct SProbe;
struct SProbePort;
struct _SSessionApp;

/// The five run modes of a session.
enum _EJEX_RUN_MODE {
  RUN_MODE_REALTIME = 0,  ///< new live-capture session
  RUN_MODE_REPLAY = 1,    ///< new session fed from a parent session
  RUN_MODE_OPEN = 2,      ///< saved session opened from its directory
  RUN_MODE_RUN_APPS = 3,  ///< saved session while the applications run over it
  RUN_MODE_IMPORT = 4,    ///< new session filled from a capture file
};

/// Session state bits; independent of each other.
constexpr int SESSION_STATE_RUNNING = 0x1;
constexpr int SESSION_STATE_FROZEN = 0x4;
constexpr int SESSION_STATE_NOT_STARTED = 0x8;

/// Pairs of (application name, GUI module name).
using AppGuiList = std::list<std::pair<std::string, std::string>>;
/// Port id to stack index.
using StkIdMap = std::map<unsigned long, int>;

/// One analysis session, as every engine, plug-in and view reaches it. Results are 0 for success
/// and -1 for failure unless said; getters give NULL before Init or for an unknown name.
class SessionInterface {
 public:
  virtual int Init(HWND window) = 0;
  virtual int CloseTrcFile() = 0;
  virtual _EJEX_RUN_MODE GetRunMode() = 0;
  virtual const char* GetSessionDir() = 0;
  virtual CTrcFileReaderInterface* GetTrcFileReader() = 0;
  virtual CTrcFileWriterInterface* GetTrcFileWriter() = 0;
  virtual int GetState() = 0;
  virtual int SetState(int bits) = 0;
  virtual int ClearState(int bits) = 0;
  virtual CDecViewBuilder* GetDecViewBuilder() = 0;
  virtual int Start() = 0;
  virtual int Stop() = 0;
  virtual SessionFileInterface* GetSessionFile() = 0;
  virtual const char* GetSessionFileName() = 0;
  virtual CMsgMgrInterface* GetMsgMgr() = 0;
  virtual int CreateResFile(std::string& name, const std::string& extension, int guiType) = 0;
  virtual CTrcFileReaderInterface* GetResFileReader(const char* name) = 0;
  virtual CDecViewBuilder* GetResFileViewBuilder(const char* name) = 0;
  virtual IJexPipeLineController* CreatePipeLine(int kind, HWND window) = 0;
  virtual IJex_Filter* GetFilter() = 0;
  virtual int ReplaceStk(unsigned long portId, const char* stackName) = 0;
  virtual void SetStkModified(bool modified) = 0;
  virtual bool IsStkModified() = 0;
  virtual bool SaveStks() = 0;
  virtual int StartReplay() = 0;
  virtual int StopReplay() = 0;
  virtual int GetDiskUsage(uint64_t* traceBytes, uint64_t* captureBytes, uint64_t* otherRecordBytes) = 0;
  virtual int SetPendingViewName(const char* name) = 0;
  virtual const char* GetPendingViewName() = 0;
  virtual HWND GetHwnd() = 0;
  virtual int CloseResFile(const std::string& name) = 0;
  virtual ICallIO* GetCallIO() = 0;
  virtual int GetAppGuiList(AppGuiList*& out) = 0;
  virtual int SetCurrentItem(void* item) = 0;
  virtual void* GetCurrentItem() = 0;
  virtual IJexPipeLineController* GetPipeLineController() = 0;
  virtual int AddStk(unsigned long portId, const std::string& stackName) = 0;
  virtual int RemoveStk(unsigned long portId) = 0;
  virtual int GetStkList(std::vector<CStk*>*& out) = 0;
  virtual int GetStkIdMap(StkIdMap*& out) = 0;
  virtual void GetResFileList(std::list<std::string>& out) = 0;
  virtual int GetResFileGuiType(std::string name) = 0;
  virtual IKpiIO* GetKpiIO() = 0;
  virtual void SetRunMode(_EJEX_RUN_MODE mode) = 0;

 protected:
  ~SessionInterface() = default;
};

/// The session's XML document object; the session deletes it.
class SessionFileInterface {
 public:
  virtual int Init() = 0;
  virtual int Save() = 0;
  virtual int Load() = 0;
  virtual int GetProbeCount() = 0;
  /// Copies at most max recorded probes into out; the number copied.
  virtual int GetProbes(SProbe* out, int max) = 0;
  virtual int GetPortCount(int probeIndex) = 0;
  /// Copies at most max ports of the probe at that position into out; the number copied, or -1
  /// for a position out of range.
  virtual int GetPorts(int probeIndex, SProbePort* out, int max) = 0;
  virtual int GetActivatedApps(std::list<_SSessionApp*>*& out) = 0;
  virtual int SetActivatedApps(std::list<_SSessionApp*>& apps) = 0;

 protected:
  ~SessionFileInterface() = default;
};
