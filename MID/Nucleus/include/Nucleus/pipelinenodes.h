#pragma once

#include <cstdint>
#include <string>

#include "Nucleus/pipeline.h"
#include "Nucleus/pipelinenode.h"
#include "platform/export.h"

class CMultiStkDec;
class CResultTrcFileWriter;
class CStkManager;

/// The result-file side of the write node, found by QueryInterface with
/// component_id::RESFILE_WRITE_IF. Its IJexUnknown operations act on the whole node.
class IPipeLineResFileWriteNode : public IJexUnknown {
 public:
  /// The name of the node's result file; empty until the file was created.
  virtual const char* GetResFileName() = 0;
  /// Keeps the extension, has the session create a new numbered result file with it and opens
  /// the node's writer on it; 0, or -1 after a notice naming the file when the file could not be
  /// created or opened.
  virtual int OpenResFile(const std::string& extension) = 0;
  /// 0 while the result file was created and everything was written and closed; -1 once any of
  /// that failed, so that a partial result is not taken for a complete one.
  virtual int GetResFileResult() = 0;

 protected:
  ~IPipeLineResFileWriteNode() = default;
};

/// The first node of the kernel's file pipelines: reads every frame of the session trace and
/// drives the run from inside ProcessMessage(NULL), reporting progress to its window
/// (WM_BACKEND_MESSAGE 1 with the total, 2 with the count every hundredth, 2 with 100 at the
/// end) and each frame's time to its controller before the frame goes down the chain. Stop may
/// come from another thread; the loop ends before it reads the next frame.
class TALVEX_EXPORT CPipeLineReadTrcFileNode final : public CPipeLineNodeBase {
 public:
  static CPipeLineReadTrcFileNode* CreateInstance();

  /// Keeps the session and the progress window; 0.
  int Init(SessionInterface* session, HWND progressWindow) override;
  /// Keeps the controller that frame times are reported to; 0.
  int SetPipeLineController(IJexPipeLineController* controller) override;
  /// The run (msg must be NULL); 0, or -1 at once when not running or given a message.
  int ProcessMessage(CJEXMessage* msg) override;

 private:
  CPipeLineReadTrcFileNode() = default;
  /// Wraps the trace reader's frame in a kind-1 message, reports its time and passes it on.
  void HandOn(_SFrame* frame);

  SessionInterface* m_session = nullptr;           // not owned
  HWND m_window = nullptr;                         // receives the progress messages
  IJexPipeLineController* m_controller = nullptr;  // not owned; NULL: no frame times reported
};

/// Decodes each frame with the session's stacks into the message's decode result; a frame that
/// decodes to nothing is dropped. It names no pipeline node to the decoder, so reassembly takes
/// no part.
class TALVEX_EXPORT CPipeLineDecoderNode final : public CPipeLineNodeBase {
 public:
  /// stacks: the catalogue the decoder instances the session's stacks through; NULL for the
  /// process-wide one.
  static CPipeLineDecoderNode* CreateInstance(CStkManager* stacks = nullptr);

  /// Makes the node's decoder for the session; 0, or -1 when none can be made.
  int Init(SessionInterface* session, HWND window) override;
  /// Decodes and passes on; -1 (the message ended) when not running or nothing was decoded.
  int ProcessMessage(CJEXMessage* msg) override;

 private:
  explicit CPipeLineDecoderNode(CStkManager* stacks) : m_stacks(stacks) {}
  ~CPipeLineDecoderNode() override;

  CStkManager* m_stacks;              // not owned; NULL: the process-wide catalogue
  CMultiStkDec* m_decoder = nullptr;  // owned
};

/// Writes the frame number of every frame that reaches it into a new numbered result file of the
/// session (created at the first frame unless OpenResFile was called), then passes the frame on.
/// Gives id component_id::RESFILE_WRITE_NODE. A file that cannot be created, written or closed
/// is reported by a notice naming it and by GetResFileResult.
class TALVEX_EXPORT CPipeLineResFileWriteNode final : public CPipeLineNodeBase,
                                                      public IPipeLineResFileWriteNode {
 public:
  static CPipeLineResFileWriteNode* CreateInstance();

  int GetId(uint64_t* id, uint32_t* instance) override;
  int QueryInterface(uint64_t id, void** out, uint8_t* flag) override;
  void Release() override { CPipeLineNodeBase::Release(); }

  /// Makes a new writer (ending one it had) and keeps the session; 0.
  int Init(SessionInterface* session, HWND window) override;
  /// Writes the frame number and passes the frame on; -1 (the message ended) when not running.
  int ProcessMessage(CJEXMessage* msg) override;
  /// Clears the running flag and closes the result file.
  void Stop() override;

  const char* GetResFileName() override { return m_name.c_str(); }
  int OpenResFile(const std::string& extension) override;
  int GetResFileResult() override { return m_failed ? -1 : 0; }

 private:
  CPipeLineResFileWriteNode() = default;
  ~CPipeLineResFileWriteNode() override;
  /// Records the first failure and tells it once.
  void Fail();

  std::string m_name;                        // the result file, empty until created
  std::string m_extension;                   // as OpenResFile gave it
  CResultTrcFileWriter* m_writer = nullptr;  // owned
  SessionInterface* m_session = nullptr;     // not owned
  bool m_opened = false;                     // a file was asked for (created or not)
  bool m_fileOpen = false;                   // the writer is open on the file until Stop closes it
  bool m_failed = false;                     // creating, writing or closing failed
};
