#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/export.h"
#include "recordstore/trcfile.h"

class CAppRecordColumn;
class CSessionAppRecordIO;
class SessionInterface;

/// Series prefixes, file types' access values and sizes of the session trace.
constexpr const char* TRC_FRAME_PREFIX = "JEX_TRC_";
constexpr const char* TRC_STACK_PREFIX = "JEX_STK_";
constexpr unsigned TRC_FRAME_ACCESS = 256;
constexpr unsigned TRC_STACK_ACCESS = 4352;
/// Bytes of a stored stack content (text, NUL, zero filler) and the longest text kept.
constexpr uint32_t TRC_STACK_CONTENT_SIZE = 262144;
constexpr uint32_t TRC_STACK_CONTENT_MAX_TEXT = 261120;
/// The frame header every stored frame begins with.
constexpr uint32_t TRC_FRAME_HEADER_SIZE = 40;

/// The session trace: the session's frames (series "JEX_TRC_", one blob column "Frame" holding
/// the whole _SFrame) and the protocol stacks they were decoded with (series "JEX_STK_", four
/// columns), in the session folder. Written in the run modes that fill a session (live capture,
/// replay, import) and read otherwise.
///
/// One thread writes frames while any number of threads read them: reads are serialised on a
/// lock of the trace's own and every reading thread gets its frames in a buffer of its own, so a
/// frame stays valid until that thread's next frame read through this trace. Reading a frame
/// allocates nothing once the thread's buffer has grown to the largest frame it has read.
class TALVEX_EXPORT CSessionTrcFileIO final : public CTrcFileReaderInterface, public CTrcFileWriterInterface {
 public:
  /// A new trace of the session, not yet initialised; free it with Delete.
  static CSessionTrcFileIO* CreateInstance(SessionInterface* session);
  /// Closes both series and destroys the trace.
  void Delete();

  /// Frame 0; 0, or -1 with *frame null.
  int GetFirstFrame(_SFrame** frame) override;
  /// The frame numbered the frame number of *frame + 1; 0, or -1 with *frame null (also for a
  /// null *frame and after the last frame).
  int GetNextFrame(_SFrame** frame) override;
  /// Frame n, after checking that it holds a whole 40-byte header and that its length fields
  /// agree with the stored record; 0, or -1 with *frame null for a missing or damaged frame.
  int GetFrame(uint64_t n, _SFrame** frame) override;
  /// Not served: -1 with *frame null.
  int GetLastFrame(_SFrame** frame) override;
  /// Frames in the trace (written so far, when the trace is being written).
  uint64_t GetTotalFrameNumber() override;
  /// The stack of internal id `id`, read from the stack series (the content points into the
  /// series' read buffer); valid until the next stack read. Null when there is no such record or
  /// it is damaged (wrong columns, a content without its NUL).
  _SStackInfo* GetStackById(int id) override;

  /// Opens the series by the session's run mode: for writing in run modes 0, 1 and 4, for reading
  /// otherwise (frames read only, stacks through a read-only writer that can still rewrite them
  /// in place). A trace read back with its stacks and no frame file at all was finished without
  /// frames and opens with none. 0, or -1 as soon as a series cannot be set up.
  virtual int Init();
  /// Closes the stack series, then the frame series; 0, or -1 when the last buffered data of
  /// either could not be written.
  virtual int Close();

  /// Appends the frame (header and data, RecordSize() bytes) as the next frame record. 0; -1 when
  /// nothing was stored: no frame, lengths that do not describe a whole frame, a trace opened for
  /// reading, or a failed write.
  int WriteFrame(_SFrame* frame) override;
  /// Appends a stack record (stacks are written in the order of their internal ids, from 0) and
  /// makes the stack series complete on disk. 0, or -1 when it was not stored.
  int WriteStack(_SStackInfo* stack) override;
  /// Makes both series complete on disk (both are tried); 0, or -1 when either could not be
  /// written (a full disk): what was not written stays buffered for the next Flush.
  int Flush() override;

  /// Rewrites the stack record of the stack's internal id in place, then makes the stack series
  /// complete on disk. 0 (also when no stack file exists yet), or -1 on a failure.
  int UpdateStack(_SStackInfo* stack);
  /// Ends writing of the stack series (the stack records stay readable).
  void FinishStackWriting();
  /// Stacks in the stack series.
  int GetStackNo();

 private:
  explicit CSessionTrcFileIO(SessionInterface* session);
  ~CSessionTrcFileIO();
  /// Fills the stack row from `stack`; false when there is none.
  bool BuildStackRow(const _SStackInfo* stack);
  /// The reading thread's frame buffer; called with readLock_ held.
  std::vector<uint8_t>& ThreadBuffer();

  struct ThreadSlot {
    std::thread::id thread;
    std::vector<uint8_t> bytes;  ///< the last frame handed to that thread
  };

  std::unique_ptr<CSessionAppRecordIO> frames_;
  std::unique_ptr<CSessionAppRecordIO> stacks_;
  SessionInterface* session_;  ///< supplies run mode and folder; not owned
  std::vector<std::unique_ptr<CAppRecordColumn>> stackColumns_;
  std::vector<CAppRecordColumn*> stackRow_;  ///< the four stack columns in column order
  std::vector<uint8_t> stackContent_;        ///< the stored content being built
  uint64_t framesWritten_ = 0;
  _SStackInfo stackInfo_{};  ///< what GetStackById returns

  std::mutex readLock_;                             ///< serialises frame reads and the frame count
  std::vector<std::unique_ptr<ThreadSlot>> slots_;  ///< one per thread that has read a frame
  std::mutex stackLock_;                            ///< serialises every use of the stack series
};
