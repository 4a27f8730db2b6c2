#pragma once

#include <cstdint>
#include <list>

#include "Nucleus/timevalue.h"
#include "platform/export.h"
#include "platform/winmsg.h"

class CDecRes;
class CJEXMessage;
class IDecReassemble;
class SessionInterface;
struct _SFrame;
struct _SSessionApp;

/// How a pipeline message holds its frame, and so what a node that ends it releases.
enum _EPipeLineMsgKind : uint32_t {
  PIPELINE_MSG_LIVE = 0,      ///< frame: the CJEXMessage holding the _SFrame, owned by the controller
  PIPELINE_MSG_TRACE = 1,     ///< frame: a _SFrame owned by the trace reader
  PIPELINE_MSG_INJECTED = 2,  ///< frame: a CJEXMessage holding the _SFrame, owned by the wrapper
  PIPELINE_MSG_UNOWNED = 4,   ///< nothing is released
};

/// The message handed from node to node, the data of a wrapper CJEXMessage. Its fourth word is
/// pointer-sized so that a node can hand a pointer to the nodes behind it.
struct _SPipeLineMsg {
  uint32_t kind;       ///< an _EPipeLineMsgKind
  void* frame;         ///< see _EPipeLineMsgKind
  CDecRes* decodeRes;  ///< the frame's decode result, set by the decoder; 0 when made
  uintptr_t fourth;    ///< 0 when made; free for a node to hand a value on
};
static_assert(sizeof(_SPipeLineMsg) == 32);

/// The frame header a pipeline message refers to, whatever its kind; NULL for kind 4 or no frame.
TALVEX_EXPORT _SFrame* PipeLineMsgFrame(_SPipeLineMsg* msg);

/// Ends a pipeline message that is not passed on: kind 2 releases the inner message and then the
/// wrapper, kind 4 releases nothing, every other kind the wrapper only.
TALVEX_EXPORT void ReleasePipeLineMsg(CJEXMessage* wrapper);

/// Root interface of every plug-in object.
class IJexUnknown {
 public:
  /// 0 with the object's class id and instance number; a class without an id gives nothing.
  virtual int GetId(uint64_t* id, uint32_t* instance) = 0;
  /// Clears *out and *flag, then stores the sub-interface for a known id and returns 0; -1 otherwise.
  virtual int QueryInterface(uint64_t id, void** out, uint8_t* flag) = 0;
  /// Deletes the object.
  virtual void Release() = 0;

 protected:
  ~IJexUnknown() = default;
};

class IJexPipeLineController;

/// A pipeline stage. Nodes form a doubly linked chain owned by one pipeline controller.
class IDataProcessorNode : public IJexUnknown {
 public:
  /// Works on the message (a wrapper whose data is an _SPipeLineMsg), then passes it to the next
  /// node or ends it by the release rule; -1 when not running or the frame cannot be processed.
  virtual int ProcessMessage(CJEXMessage* msg) = 0;
  virtual int SetPrev(IDataProcessorNode* prev) = 0;
  virtual int SetNext(IDataProcessorNode* next) = 0;
  virtual IDataProcessorNode* GetPrev() = 0;
  virtual IDataProcessorNode* GetNext() = 0;
  /// Marks the node running.
  virtual void Start() = 0;
  /// Marks the node stopped; may be called from another thread than the pipeline's.
  virtual void Stop() = 0;
  /// Binds the node to a session and its progress window; -1 when it cannot work for it.
  virtual int Init(SessionInterface* session, HWND progressWindow) = 0;
  /// A reassembly module injects a reassembled datagram (kind 2); ignored by default.
  virtual int Reserved11(CJEXMessage*) { return 0; }
  /// The time tick: a second of frame time in file pipelines, of wall time in the live loop.
  virtual int OnTimeTick(const _STimeVal*) { return 0; }
  /// A reassembly module registers itself; ignored by default.
  virtual int Reserved13(IDecReassemble*) { return 0; }
  /// A reassembly module unregisters itself; ignored by default.
  virtual int Reserved14(IDecReassemble*) { return 0; }
  /// Gives the node its controller.
  virtual int SetPipeLineController(IJexPipeLineController*) { return 0; }

 protected:
  ~IDataProcessorNode() = default;
};

/// A pipeline as seen from outside.
class IJexPipeLineController {
 public:
  /// Starts the pipeline thread; 0.
  virtual int Start() = 0;
  /// The first node in chain order that gives this id; NULL when none does.
  virtual IDataProcessorNode* FindNode(uint64_t id) = 0;
  /// Stops the run; 0.
  virtual int Stop() = 0;
  /// Destroys the controller and its nodes (stop it first when it was started).
  virtual void Release() = 0;
  /// Keeps copies of the activated applications; 0.
  virtual int SetActivatedApps(std::list<_SSessionApp*>& apps) = 0;
  /// Appends one node per activated application; -1 when a call-trace instance cannot be loaded.
  virtual int CreateAppNodes() = 0;
  /// The frame-time tick of file pipelines; 0.
  virtual int OnFrameTime(const _SFrame* frame) = 0;

 protected:
  ~IJexPipeLineController() = default;
};

/// Component ids of plug-in objects and their sub-interfaces.
namespace component_id {
constexpr uint64_t CALL_STORE = 0x9F22AAF5599843F5ull;     ///< correlator: ICallIO
constexpr uint64_t KPI_STORE = 0x7A22ABD5499543F5ull;      ///< metrics: IKpiIO
constexpr uint64_t CALL_NODE = 0x161475A9E7E64C11ull;      ///< correlator: call node / ICallProcessorNode
constexpr uint64_t KPI_NODE = 0x241475B0D7F64C13ull;       ///< metrics: KPI node / IKpiProcessorNode
constexpr uint64_t REPLAY_HEAD = 0x5141B3C32AEA4FBAull;    ///< nodepack: first node of the replay pipeline
constexpr uint64_t REPLAY_PARENT = 0x00F2BAF7F67B4D75ull;  ///< its sub-interface taking the parent session
constexpr uint64_t LIVE_HEAD = 0x2FB4B76EAD3F405Dull;      ///< nodepack: first node of the live pipeline
constexpr uint64_t LIVE_SECOND = 0x8B9477371CED34F9ull;    ///< nodepack: second node of live and replay
constexpr uint64_t IMPORT_HEAD = 0x7E06C03A543C41C9ull;    ///< exportkit: first node of the import pipeline
constexpr uint64_t CHAIN_TAIL = 0xD493279E66FE4A94ull;     ///< exportkit: last node of import, replay, live
constexpr uint64_t RESFILE_WRITE_NODE = 0x782CC2796CE843DFull;  ///< built-in result-file write node
constexpr uint64_t RESFILE_WRITE_IF = 0xAE23945650C12BC9ull;    ///< its IPipeLineResFileWriteNode
}  // namespace component_id

/// The factory export name of a component id: "CreateInstance_" and the id's eight bytes as 16
/// upper-case hexadecimal digits, most significant first. The name lives in one process-wide
/// buffer that the next call overwrites; use it at once.
TALVEX_EXPORT char* BuildCreateInstanceName(uint64_t id);
