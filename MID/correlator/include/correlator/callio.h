#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

class CCallUplinkInfo;
class CNetworkElement;
class ICall;
class SessionInterface;
struct _SCallTraceInstance;

/// A session's call record store, made by correlator's factory of component_id::CALL_STORE: one
/// record per call-trace instance, the instance's call, network-element, direction,
/// column-definition and index tables, written by a writer thread of the store, and the views'
/// questions about calls. Instance names are passed by value; a name that cannot stand as a file
/// name is refused like an unknown one. In a session opened for viewing a question about a new
/// name opens its tables; in a writing session only the rules and the engines make instances.
/// Called by the pipeline thread (queueing), the GUI thread (queries) and the kernel (life cycle).
class ICallIO {
 public:
  /// Keeps the session and makes the store's lock; 0 (the kernel passes version 1).
  virtual int Init(int version, SessionInterface* session) = 0;
  /// Stored calls of the instance, ended calls still queued to the writer and the running
  /// engine's active ones; 0 when the instance is unknown or cannot be opened.
  virtual uint64_t GetCallCount(std::string name) = 0;
  /// The stored call of that row number (in the instance's reused call, valid until the next
  /// GetCall), else an ended call still queued to the writer, else the running engine's active
  /// call of that correlation id; NULL when none exists. A queued or active call is held by the
  /// store until the next GetCall of the instance, so the caller can take its own reference.
  virtual ICall* GetCall(std::string name, uint32_t index) = 0;
  /// Queues the call's row for the writer, which writes it and releases the caller's reference;
  /// -1, leaving the reference with the caller, when no instance of that name exists.
  virtual int WriteCall(std::string name, ICall* call, int flag) = 0;
  /// Activates the writer thread; its result.
  virtual int Start() = 0;
  /// Stops the writer thread after it has handled everything queued; 0.
  virtual int Stop() = 0;
  /// Stops the writer thread as Stop does and deletes the store.
  virtual void Release() = 0;
  /// The instance record (owned by the store until Reset or Release); 0, or -1 when the instance
  /// cannot be opened or its column definitions cannot be read.
  virtual int GetCallTraceInstance(std::string name, _SCallTraceInstance** out) = 0;
  /// The message direction definitions (owned by the store); 0 or -1.
  virtual int GetUplinkDefs(std::string name, std::deque<CCallUplinkInfo*>** out) = 0;
  /// The network elements by column name (owned by the store; while an engine runs, a copy of
  /// its elements as they are now, which later answers extend); 0 or -1.
  virtual int GetNetworkElements(std::string name, std::map<std::string, CNetworkElement*>** out) = 0;
  /// The running engine's number of active calls; 0 without an engine.
  virtual int GetActiveCallCount(std::string name) = 0;
  /// Stops the writer thread as Stop does, starts a new one and deletes every instance.
  virtual void Reset() = 0;
  /// The column's visible flag; false for an unknown instance or column.
  virtual bool IsColumnVisible(std::string name, std::string column) = 0;
  /// The ended call the call node is showing to the next node; NULL otherwise or without an engine.
  virtual ICall* GetHandedOverCall(const std::string& name) = 0;
  /// The call whose internal id is id, through the instance's internal-id index; NULL when the
  /// index has no such row.
  virtual ICall* GetCallByInternalId(std::string name, uint32_t id) = 0;

 protected:
  ~ICallIO() = default;
};
