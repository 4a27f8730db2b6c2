#pragma once

#include <memory>
#include <mutex>

#include "platform/export.h"

class CJEXMessage;
class CKCapFileWriter;
class CKCapFileWriter_Task;
class SessionInterface;
struct _SKCAP_FRAME_HDR;

/// Size of a live message: the captured bytes plus the frame header in front of them and the
/// copy of the capture record behind them.
constexpr int LIVE_MSG_EXTRA_BYTES = 54;
/// Offset of the capture record (an _SKCAP_FRAME_HDR) in a live message.
constexpr int LIVE_MSG_RECORD_OFFSET = 26;
/// Offset of the packet in a live message; the record's copy follows the packet.
constexpr int LIVE_MSG_PACKET_OFFSET = 40;

/// The live session's side of the capture: it numbers each captured frame, turns the message's
/// first 40 bytes into the frame header and queues it to the live pipeline. A session object
/// that captures implements it beside SessionInterface.
class TALVEX_EXPORT ILiveFrameDelivery {
 public:
  /// Takes over one reference of msg, whatever the result: a live message with the capture
  /// record at offset 26 and the packet at offset 40. Bytes 36 to 39 (the captured length) and
  /// everything from offset 40 on stay as they are: the capture-file writer reads them on its
  /// own thread. Called under the capture manager's hand-over lock, one frame at a time, in the
  /// order the frames go to the capture files. The result of the queueing.
  virtual int DeliverLiveFrame(CJEXMessage* msg) = 0;

 protected:
  ~ILiveFrameDelivery() = default;
};

/// The process-wide capture manager: owns the capture-file writer of the running live session
/// and its writer thread, and hands every captured frame both to that thread and to the session.
///
/// Threads: the capture threads of the ports call HandOver (and so PutToWriter and Deliver); the
/// writer thread calls WriteFrame; Start, Stop and GetBufferedDataSize come from the session's
/// threads. Every hand-over takes one lock, so the producers of the writer's queue and of the
/// session's pipeline queue take turns, and the session numbers frames in capture-file order.
class TALVEX_EXPORT CCaptureManager {
 public:
  /// The manager, made on the first call and destroyed at process exit.
  static CCaptureManager* instance();

  CCaptureManager(const CCaptureManager&) = delete;
  CCaptureManager& operator=(const CCaptureManager&) = delete;
  /// Stops what still runs.
  ~CCaptureManager();

  /// Ends an earlier run, makes the capture-file writer for the session's folder and starts the
  /// writer thread; frames are then delivered to the session's ILiveFrameDelivery (none when the
  /// session has none). 0, or -1 when the writer or its thread cannot be made.
  int Start(SessionInterface* session);
  /// Stops the writer thread once it has written every frame queued to it, flushes and destroys
  /// the writer and forgets the session; frames handed over later are released. 0, or -1 when a
  /// frame could not be written to the capture files during the run or the flush failed.
  int Stop();

  /// Queues msg (one reference) to the writer thread; -1, with the reference released, when no
  /// writer runs.
  int PutToWriter(CJEXMessage* msg);
  /// Hands msg (one reference) to the session's live delivery and returns its result; -1, with
  /// the reference released, without a session.
  int Deliver(CJEXMessage* msg);
  /// What a capture thread does with a frame of a delivering port: msg carries two references,
  /// one for the writer (PutToWriter) and one for the session (Deliver), both handed over under
  /// one lock. The result of Deliver.
  int HandOver(CJEXMessage* msg);

  /// Appends the capture record at hdr to the capture files (CKCapFileWriter::WriteFrame); -1
  /// without a writer. Called by the writer thread.
  int WriteFrame(_SKCAP_FRAME_HDR* hdr);
  /// Bytes the writer still buffers, 0 without a writer; callable from any thread.
  int GetBufferedDataSize();

 private:
  CCaptureManager();
  int PutToWriterLocked(CJEXMessage* msg);
  int DeliverLocked(CJEXMessage* msg);

  std::mutex m_handOver;                               // serialises hand-overs; guards the two below
  std::unique_ptr<CKCapFileWriter_Task> m_writerTask;  // the writer thread of the running session
  ILiveFrameDelivery* m_delivery = nullptr;            // the running session's delivery; not owned
  std::mutex m_writerLife;                             // guards m_writer against Stop from another thread
  std::unique_ptr<CKCapFileWriter> m_writer;           // the capture files of the running session
};
