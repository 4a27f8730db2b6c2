#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "correlator/callio.h"
#include "correlator/calltrace.h"
#include "platform/export.h"
#include "store/reentrantlock.h"

class CCallIoTask;
class CCallPool;
class CJEXMessage;
class ICallStoreEngine;
struct _SCallIoRequest;
struct _SCorrParaDef;
struct _SRecordDataDef;

/// Table name suffixes of an instance, in the order its tables are opened.
inline constexpr const char* kCallTableSuffixes[] = {"_CALL_", "_NE_", "_DIR_", "_CLM_DEF_ID_",
                                                     "_FAKE_CALL_ID_INDEX_"};

/// The session's call record store. Threads: the pipeline thread declares columns while the
/// rules load, registers engines and queues work; the writer thread (CCallIoTask) alone writes
/// the tables while it runs; the GUI threads ask through ICallIO. The store's lock (re-entrant)
/// serialises the views' reads of calls, instances and engines against the engine's changes; the
/// writer never takes it, so a thread that holds it may queue. Requests wait in the store's queue
/// in order; the writer is woken once per batch of them and looks at the queue whenever its wait
/// ends, and Stop handles every request queued before it. A separate lock keeps the count of
/// stored and queued calls consistent while the writer moves a call from one to the other; the
/// pipeline thread does not take it. Locks nest in the order: store lock, queued-calls lock,
/// queue lock.
class TALVEX_EXPORT CCallIO final : public ICallIO {
 public:
  using ColumnIeDefs = std::map<std::string, std::unique_ptr<_SCorrParaDef>>;

  CCallIO();
  CCallIO(const CCallIO&) = delete;
  CCallIO& operator=(const CCallIO&) = delete;

  // ICallIO, in slot order.
  int Init(int version, SessionInterface* session) override;
  uint64_t GetCallCount(std::string name) override;
  ICall* GetCall(std::string name, uint32_t index) override;
  int WriteCall(std::string name, ICall* call, int flag) override;
  int Start() override;
  int Stop() override;
  void Release() override;
  int GetCallTraceInstance(std::string name, _SCallTraceInstance** out) override;
  int GetUplinkDefs(std::string name, std::deque<CCallUplinkInfo*>** out) override;
  int GetNetworkElements(std::string name, std::map<std::string, CNetworkElement*>** out) override;
  int GetActiveCallCount(std::string name) override;
  void Reset() override;
  bool IsColumnVisible(std::string name, std::string column) override;
  ICall* GetHandedOverCall(const std::string& name) override;
  ICall* GetCallByInternalId(std::string name, uint32_t id) override;

  /// Makes the engine the instance's running engine, making the instance and opening its tables
  /// when it is new; 0, or -1 when the tables cannot be opened (the instance is then dropped).
  /// With storeFrees the store frees the engine (FreeEngine) at Reset and Release.
  int RegisterEngine(const std::string& name, ICallStoreEngine* engine, bool storeFrees = false);
  /// Declares a call-table column with its type and visible flag (making the instance, tables
  /// not opened); 0, or -1 for a name that cannot be an instance.
  int SetColumnType(const std::string& name, const std::string& column, int type, bool visible);
  /// Records the IE that feeds a call-table column (ids and catalogue node of para; none when
  /// para is NULL); a new instance's tables are opened. 0, or -1 when they cannot be.
  int AddColumnIeDef(const std::string& name, const std::string& column, const _SCorrParaDef* para);
  /// Declares a network-element column (making the instance, tables not opened); 0 or -1.
  int AddNeColumn(const std::string& name, const std::string& column);
  /// Opens the instance's tables and queues the writing of its column definitions; -1 for an
  /// unknown instance or tables that cannot be opened (the instance is then dropped).
  int OpenInstance(const std::string& name);
  /// Queues one network-element row (column -> value); -1 for an unknown instance.
  int WriteNetworkElement(const std::string& name,
                          std::unique_ptr<std::map<std::string, std::string>> values);
  /// Queues one direction row; -1 for an unknown instance.
  int WriteMsgDirection(const std::string& name, uint32_t sourceProtocolId, uint32_t sourceIeId,
                        uint32_t destProtocolId, uint32_t destIeId);
  /// Queues one row of the internal-id index: the call of that internal id ended as callId; -1
  /// for an unknown instance.
  int WriteCallIdIndex(const std::string& name, int32_t internalId, uint32_t callId);
  /// The instance of that name; NULL when there is none. Valid until Reset or Release.
  _SCallTraceInstance* Instance(const std::string& name) { return Find(name, false, false); }
  /// WriteCall and WriteCallIdIndex for an instance the caller has found (Instance), without
  /// finding it by name again; -1 for NULL.
  int QueueCall(_SCallTraceInstance* instance, ICall* call);
  int QueueIndexRow(_SCallTraceInstance* instance, int32_t internalId, uint32_t callId);
  /// Queues a flush of every open instance's tables; 0.
  int FlushAll();
  /// The instance's call-table column -> IE definitions; in a session opened for viewing read
  /// back from its column-definition table (with catalogue nodes from the session's first stack)
  /// when the rules gave none. 0, or -1 when the instance is unknown or cannot be opened.
  int GetColumnIeDefs(const std::string& name, const ColumnIeDefs** out);
  /// The store's lock.
  CReentrantLock& GetLock() { return m_lock; }
  /// The pool of the instance's calls; NULL for an unknown instance.
  std::shared_ptr<CCallPool> GetCallPool(const std::string& name);
  /// The instance's ended calls queued to the writer and not yet written; 0 for an unknown one.
  size_t QueuedCallCount(const std::string& name);

  /// Requests queued before the writer is woken.
  static constexpr size_t kWakeBatch = 512;
  /// Writer thread (or the thread that stops it): takes every queued request and handles them in
  /// queue order.
  void HandleQueued();

 private:
  ~CCallIO();

  /// The instance of that name; with create, a new one (its tables opened when openTables)
  /// when it is missing. NULL for a refused name, a missing one, or tables that cannot be opened.
  _SCallTraceInstance* Find(const std::string& name, bool create, bool openTables);
  /// Find as the views' questions do: a saved session opens new instances, a writing session
  /// makes none.
  _SCallTraceInstance* FindForView(const std::string& name);
  bool IsViewing() const;
  int OpenTables(_SCallTraceInstance& instance);
  /// Queues a request (waking the writer when a batch is full); 0, or -1 when it cannot be queued.
  int Post(const _SCallIoRequest& request);
  void WakeWriter();
  /// Ends the writer thread and handles what is left in the queue on the calling thread.
  void StopWriter();
  void DeleteInstances();
  /// Holds a queued or active call for the view until the next one; returns it.
  ICall* HandOut(_SCallTraceInstance& instance, ICall* call);
  void DropHandedOut(_SCallTraceInstance& instance);

  // Writer thread.
  void HandleRequest(const _SCallIoRequest& request);
  void WriteCallRow(_SCallTraceInstance& instance, ICall* call);
  void WriteNeRow(_SCallTraceInstance& instance, std::unique_ptr<std::map<std::string, std::string>> values);
  void WriteDirectionRow(_SCallTraceInstance& instance,
                         std::unique_ptr<std::map<std::string, uint32_t>> values);
  void WriteColumnDefRows(_SCallTraceInstance& instance);
  void WriteIndexRow(_SCallTraceInstance& instance, int32_t internalId, uint32_t callId);

  // Read back of a saved session.
  int ReadColumnTypes(_SCallTraceInstance& instance);
  void ReadDirections(_SCallTraceInstance& instance);
  void ReadNetworkElements(_SCallTraceInstance& instance);
  void ReadColumnIeDefs(_SCallTraceInstance& instance);
  void CopyEngineNetworkElements(_SCallTraceInstance& instance);
  /// Reads the instance's stored row index into its reused call; NULL when there is none.
  ICall* ReadStoredCall(_SCallTraceInstance& instance, uint32_t index);

  SessionInterface* m_session = nullptr;
  CReentrantLock m_lock;
  std::map<std::string, std::unique_ptr<_SCallTraceInstance>> m_instances;
  std::vector<ICallStoreEngine*> m_engines;  // every engine registered, freed with the instances
  std::unique_ptr<CCallIoTask> m_task;
  std::mutex m_queueLock;  // producers take turns at the writer's ring; held while it stops
  // What the pipeline thread and the writer share, and what the writer alone uses, each on cache
  // lines of its own: the pipeline thread's locking of the store's lock does not wait for them.
  alignas(64) std::mutex m_pendingLock;                   // the queue lock: the three below, arriving calls
  std::vector<_SCallIoRequest> m_pending;                 // queued requests, oldest first
  bool m_wakeSent = false;                                // a wake-up is on its way for the requests queued
  std::vector<_SCallTraceInstance*> m_arrivingInstances;  // instances with arriving calls, for the take
  alignas(64) std::vector<_SCallIoRequest> m_taken;       // the writer's: the requests it handles now
  std::mutex m_queuedCallsLock;  // the instances' queued calls against their call tables
};
