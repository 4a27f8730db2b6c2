#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Nucleus/jexthread.h"

class CCallIO;
class ICall;
struct _SCallTraceInstance;

/// What the writer thread is asked to do.
enum _ECallIoRequest : int32_t {
  CALL_IO_WRITE_CALL = 1,         ///< write the call's row, then release the call
  CALL_IO_WRITE_NE = 2,           ///< write one network-element row
  CALL_IO_WRITE_DIRECTION = 3,    ///< write one direction row
  CALL_IO_WRITE_COLUMN_DEFS = 4,  ///< write one column-definition row per call-table column
  CALL_IO_FLUSH = 5,              ///< flush the network-element, direction, column-definition and call tables
  CALL_IO_WRITE_INDEX = 6,        ///< write one row of the internal-id index
};

/// The data of a writer message. The maps are owned by the message and freed by the handler.
struct _SCallIoRequest {
  int32_t kind;
  _SCallTraceInstance* instance;
  ICall* call;                                         ///< kind 1: its reference passes to the writer
  std::map<std::string, std::string>* networkElement;  ///< kind 2: column -> value
  std::map<std::string, uint32_t>* direction;          ///< kind 3: column -> id
  int32_t internalId;                                  ///< kind 6
  uint32_t callId;                                     ///< kind 6
};

/// The call store's writer thread: it alone writes the store's tables, handling the requests in
/// the order they were queued. The pipeline thread (and, before it runs, the thread that builds
/// the pipeline) queues them through the store; the store starts and stops the thread.
class CCallIoTask final : public CJEXThread {
 public:
  static constexpr long kQueueSize = 16384;

  explicit CCallIoTask(CCallIO* store) : CJEXThread(kQueueSize), m_store(store) {}
  ~CCallIoTask() override;

  /// Handles requests in queue order until it takes the stop marker.
  int run() override;
  /// Starts the thread; the result of activate.
  int Start();
  /// Ends the writer after every request queued so far: a running thread gets the stop marker
  /// behind them and is waited for; without one, the calling thread handles them. The caller
  /// keeps other producers away meanwhile.
  void StopAndDrain();

 private:
  bool m_running = false;  // started and not yet joined; touched by the owner's thread only
  CCallIO* m_store;
};
