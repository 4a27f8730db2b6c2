#pragma once

#include <atomic>
#include <cstdint>

#include "Nucleus/jexthread.h"
#include "kpitables.h"

class CKpiIO;
class SessionInterface;
struct SDimValue2KpiValue;

/// What a writer message carries, at the start of its data.
enum _EKpiIOMsgKind : int32_t {
  KPI_IO_ITEM_ROW = 1,    ///< CKpiItemDbIO*, row
  KPI_IO_ITEM_FLUSH = 2,  ///< CKpiItemDbIO*
  KPI_IO_DIM_ROW = 3,     ///< CKpiDimTableIO*, row
  KPI_IO_INDEX_ROW = 4,   ///< SDimValue2KpiValue* (one reference), row
};

struct SKpiIOMsg {
  int32_t kind;
  void* table;
  KpiRow* row;
};
static_assert(sizeof(SKpiIOMsg) <= 64);

/// The writer of one KPI store: takes rows from the pipeline thread in order and writes them to
/// their tables; when stopped it writes out the queue, flushes every table and reports the flush
/// progress to the session window.
class CKpiIOThread final : public CJEXThread {
 public:
  /// The size of a writer message.
  static constexpr int kMsgSize = 64;

  CKpiIOThread(SessionInterface* session, CKpiIO* store);
  ~CKpiIOThread() override;

  void SetSession(SessionInterface* session) { m_session.store(session, std::memory_order_release); }
  /// Hands a row (or a flush) to the writer; the message's table and row become its.
  void Queue(_EKpiIOMsgKind kind, void* table, KpiRow* row);
  /// Lets the queue run dry, flush everything and end; waits for the thread. 0.
  int Stop();
  int Slot5(int, int) {
    m_slot5 = true;
    return 0;
  }

  int run() override;

 private:
  void Handle(SKpiIOMsg& msg);
  void FlushAll();

  std::atomic<bool> m_stop{false};
  std::atomic<bool> m_stopped{false};
  bool m_slot5 = false;
  CKpiIO* m_store;
  std::atomic<SessionInterface*> m_session;
};
