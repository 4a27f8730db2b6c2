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

/// One request to the writer. The maps are owned by the request and freed by the handler.
struct _SCallIoRequest {
  int32_t kind;
  _SCallTraceInstance* instance;
  ICall* call;                                         ///< kind 1: its reference passes to the writer
  std::map<std::string, std::string>* networkElement;  ///< kind 2: column -> value
  std::map<std::string, uint32_t>* direction;          ///< kind 3: column -> id
  int32_t internalId;                                  ///< kind 6
  uint32_t callId;                                     ///< kind 6
};

/// The call store's writer thread: it alone writes the store's tables while it runs, handling the
/// requests in the order they were queued. The requests wait in the store's queue; the thread
/// takes all of them whenever a wake-up message comes (the store sends one per batch, not per
/// request) and whenever its wait for one ends, so none waits longer than that. The store starts
/// and stops the thread.
class CCallIoTask final : public CJEXThread {
 public:
  static constexpr long kQueueSize = 16384;

  explicit CCallIoTask(CCallIO* store) : CJEXThread(kQueueSize), m_store(store) {}
  ~CCallIoTask() override;

  /// Handles the store's queued requests until it takes the stop marker.
  int run() override;
  /// Starts the thread; the result of activate.
  int Start();
  /// Ends the thread: a running one gets the stop marker and is waited for; the store handles
  /// what is left in its queue. (A wake-up message left in the ring is released with the
  /// object.) The caller keeps other producers away meanwhile.
  void Stop();

 private:
  bool m_running = false;  // started and not yet joined; touched by the owner's thread only
  CCallIO* m_store;
};
