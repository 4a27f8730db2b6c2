/*
 * Keeps the call records of the named call-trace instances: it takes rows to be written, passes
 * them to a writer task, and answers the views from the tables, the waiting calls and the running
 * engine together. A finished call goes through Post into the pending list and its instance's
 * arriving calls; HandleQueued moves it on to the queued calls and passes the request to
 * HandleRequest. The instance map is under m_lock, which methods hold while calling others that
 * lock it again, so it has to be re-entrant. Where locks nest, m_lock comes first, then
 * m_queuedCallsLock, then m_pendingLock. In a writing session columns are declared before
 * OpenInstance, because opening fixes the tables' columns.
 */
#include "store/callio.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "Nucleus/message.h"
#include "Nucleus/session.h"
#include "calls/call.h"
#include "calls/callpool.h"
#include "platform/instancename.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/callengine.h"
#include "store/calliotask.h"
#include "store/tables.h"

CCallIO::CCallIO() : m_task(std::make_unique<CCallIoTask>(this)) {}

// The order matters: waiting requests hold plain pointers to instances, so they are handled before
// the instances go, and the task, which points back to this store, goes before both instances and
// engines.
CCallIO::~CCallIO() {
  StopWriter();
  m_task.reset();
  DeleteInstances();
}

int CCallIO::Init(int, SessionInterface* session) {
  std::lock_guard lock(m_lock);
  m_session = session;
  return 0;
}

// Without a session the answer is false, so the store then behaves as a writing one.
bool CCallIO::IsViewing() const { return m_session && m_session->GetRunMode() == RUN_MODE_OPEN; }

// An instance that exists already is returned as it is, even with its tables unopened: openTables
// counts only for a new one. The pointer outlives the lock because the map holds the instance
// through a unique_ptr; it ends with DeleteInstances or a failed OpenInstance.
_SCallTraceInstance* CCallIO::Find(const std::string& name, bool create, bool openTables) {
  std::lock_guard lock(m_lock);
  auto it = m_instances.find(name);
  if (it != m_instances.end()) return it->second.get();
  // The name becomes the tables' file names: one that could leave the folder or does not fit
  // is refused whole.
  if (!create || !instancename::IsValid(name, kInstanceNameReserve)) return nullptr;
  auto instance = std::make_unique<_SCallTraceInstance>(name, m_session);
  instance->callPool = std::make_shared<CCallPool>(name, this);
  // A failed open drops the new instance before it enters the map, so a later request for the name
  // starts afresh.
  if (openTables && OpenTables(*instance) != 0) return nullptr;
  return m_instances.emplace(name, std::move(instance)).first->second.get();
}

_SCallTraceInstance* CCallIO::FindForView(const std::string& name) {
  // A writing session's instances come from the rules; a view that asked first would open
  // tables whose columns the rules have not declared yet.
  return IsViewing() ? Find(name, true, true) : Find(name, false, false);
}

// When viewing, one table that opens is enough; when writing, a failing Init ends the whole
// attempt. That leaves opened false and the earlier tables in place, and both callers then discard
// the instance.
int CCallIO::OpenTables(_SCallTraceInstance& instance) {
  if (instance.opened) return 0;
  // The order must follow _ECallTable and kCallTableSuffixes, since t is the index into this array
  // and the suffixes and is also cast to the enum.
  std::unique_ptr<CSessionAppRecordIO>* ios[CALL_TABLE_COUNT] = {
      &instance.callIO, &instance.neIO, &instance.dirIO, &instance.colDefIO, &instance.indexIO};
  const bool viewing = IsViewing();
  bool any = false;
  for (int t = 0; t < CALL_TABLE_COUNT; ++t) {
    const std::string series = instance.name + kCallTableSuffixes[t];
    auto io = std::make_unique<CSessionAppRecordIO>();
    if (viewing) {
      // A table that was never written has no file: it reads as empty.
      if (io->Open(series.c_str(), m_session, APP_RECORD_FILE_CALL_TABLE, false) != 0) continue;
    } else {
      // The columns are taken from the instance as declared up to this moment.
      const std::vector<_SRecordDataDef> defs = TableColumnDefs(instance, _ECallTable(t));
      // A table without columns (no network elements in the rules) is not made.
      if (defs.empty()) continue;
      if (io->Init(APP_RECORD_FILE_CALL_TABLE, int(defs.size()), defs.data(), series.c_str(), 1, m_session,
                   false) != 0)
        return -1;
      // While writing, GetCallCount uses this counter instead of asking the table, so it has to
      // start from the rows the table already reports.
      if (t == CALL_TABLE) instance.storedCalls = io->GetTotalRecordNo();
    }
    *ios[t] = std::move(io);
    any = true;
  }
  if (!any) return -1;
  instance.opened = true;
  return 0;
}

// Adds up the stages a call can be in: with 10 stored, 3 queued, 2 arriving and 4 active calls the
// answer is 19. An unknown name gives 0.
uint64_t CCallIO::GetCallCount(std::string name) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return 0;
  uint64_t count = 0;
  {
    // Both locks are held across the sum, because HandleQueued moves calls from arriving to queued
    // under the same two; between separate locks a moving call could be missed or counted twice.
    std::lock_guard queued(m_queuedCallsLock);
    std::lock_guard pending(m_pendingLock);
    if (instance->callIO) count = IsViewing() ? instance->callIO->GetTotalRecordNo() : instance->storedCalls;
    count += instance->queuedCalls.Size() + instance->arrivingCalls.Size();
  }
  if (instance->engine) count += instance->engine->GetActiveCallCount();
  return count;
}

// The caller shares ownership, so the pool stays usable for it after the instance is deleted. An
// unknown name gives NULL and creates nothing.
std::shared_ptr<CCallPool> CCallIO::GetCallPool(const std::string& name) {
  std::lock_guard lock(m_lock);
  auto it = m_instances.find(name);
  return it == m_instances.end() ? nullptr : it->second->callPool;
}

size_t CCallIO::QueuedCallCount(const std::string& name) {
  std::lock_guard lock(m_lock);
  auto it = m_instances.find(name);
  if (it == m_instances.end()) return 0;
  std::lock_guard queued(m_queuedCallsLock);
  std::lock_guard pending(m_pendingLock);
  return it->second->queuedCalls.Size() + it->second->arrivingCalls.Size();
}

// The added reference belongs to the store, not to the caller: it keeps the call alive until
// DropHandedOut runs at the next GetCall for the same instance. One call per instance is held this
// way.
ICall* CCallIO::HandOut(_SCallTraceInstance& instance, ICall* call) {
  call->AddRef();
  instance.handedOut = call;
  return call;
}

void CCallIO::DropHandedOut(_SCallTraceInstance& instance) {
  if (instance.handedOut) instance.handedOut->Release();
  instance.handedOut = nullptr;
}

// The index is the call id that Post filed the call under. Waiting calls are searched before the
// table because calls move from the first to the second; in the reverse order a call written in
// between could be missed by both searches.
ICall* CCallIO::GetCall(std::string name, uint32_t index) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return nullptr;
  DropHandedOut(*instance);
  {
    // This lock stays held while the arriving calls are searched too, so HandleQueued cannot move
    // the call between the two lookups or before its reference is taken.
    std::lock_guard queued(m_queuedCallsLock);
    if (ICall* queued = instance->queuedCalls.Find(index)) return HandOut(*instance, queued);
    std::lock_guard pending(m_pendingLock);
    if (ICall* arriving = instance->arrivingCalls.Find(index)) return HandOut(*instance, arriving);
  }
  if (ICall* stored = ReadStoredCall(*instance, index)) return stored;
  if (instance->engine)
    if (CCall* active = instance->engine->GetActiveCall(index)) return HandOut(*instance, active);
  return nullptr;
}

// Fills the instance's single reused call object, so the result is overwritten by the next stored
// call read for that instance. A missing table or an unreadable record gives NULL.
ICall* CCallIO::ReadStoredCall(_SCallTraceInstance& instance, uint32_t index) {
  if (!instance.callIO) return nullptr;
  int count = 0;
  const _SRecordDataDef* defs = nullptr;
  if (instance.callIO->GetRecordDataDef(count, defs) != 0) return nullptr;
  if (instance.reusedCall == nullptr) instance.reusedCall = new CCall(instance.name, this, m_session, true);
  std::vector<CAppRecordColumn*>* row = nullptr;
  if (instance.callIO->ReadRecord(index, row) != 0 || row == nullptr) return nullptr;
  instance.reusedCall->PrepareColumns(count, defs);
  instance.reusedCall->SetCallId(index);
  instance.reusedCall->LoadStoredRow(*row);
  return instance.reusedCall;
}

// The name is only looked up: a call for an instance that does not exist is refused with -1 rather
// than creating one.
int CCallIO::WriteCall(std::string name, ICall* call, int) {
  return call ? QueueCall(Find(name, false, false), call) : -1;
}

// No reference is added here, since the caller's own passes on with the request. On -1 nothing was
// queued and the caller still has to release the call.
int CCallIO::QueueCall(_SCallTraceInstance* instance, ICall* call) {
  if (instance == nullptr || call == nullptr) return -1;
  _SCallIoRequest request{};
  request.kind = CALL_IO_WRITE_CALL;
  request.instance = instance;
  request.call = call;
  return Post(request);
}

// Request and call are entered under one lock, so a call cannot be waiting for the writer without
// also being counted and found. Running out of memory gives -1 and leaves no request behind.
int CCallIO::Post(const _SCallIoRequest& request) {
  bool wake = false;
  {
    std::lock_guard lock(m_pendingLock);
    try {
      m_pending.push_back(request);
    } catch (const std::bad_alloc&) {
      return -1;
    }
    // A call to be written is counted and found as queued from now on.
    if (request.kind == CALL_IO_WRITE_CALL && request.instance && request.call) {
      try {
        // An instance is listed when its first arriving call comes in, so HandleQueued visits only
        // instances with something to move.
        if (request.instance->arrivingCalls.Empty()) m_arrivingInstances.push_back(request.instance);
        request.instance->arrivingCalls.Put(request.call->GetCallId(), request.call);
      } catch (const std::bad_alloc&) {
        // The request has to come out again: the caller is told -1 and releases the call, which
        // the writer would otherwise still handle.
        m_pending.pop_back();
        return -1;
      }
    }
    // One wake-up serves a whole batch: once it is sent, further requests send none until
    // HandleQueued has taken the list and cleared m_wakeSent.
    if (!m_wakeSent && m_pending.size() >= kWakeBatch) wake = m_wakeSent = true;
  }
  // Sent after m_pendingLock is released. StopWriter takes m_queueLock first and m_pendingLock
  // inside it, so taking them here the other way round could deadlock.
  if (wake) WakeWriter();
  return 0;
}

void CCallIO::WakeWriter() {
  CMsgMgrInterface* allocator = m_session ? m_session->GetMsgMgr() : nullptr;
  if (allocator == nullptr) allocator = CMsgMgr::instance();
  // Without a message the writer still finds the requests when its wait ends.
  CJEXMessage* msg = allocator->AllocMsg(0);
  if (msg == nullptr) return;
  // Reset replaces m_task under this lock, so the message goes to a task that still exists.
  std::lock_guard lock(m_queueLock);
  m_task->putq(msg);
}

// The locks cover only the swap and the move, so other threads can go on posting while the taken
// requests are handled. m_taken itself has no lock: two threads must not run this at once, which
// is why StopWriter calls it only after stopping the task.
void CCallIO::HandleQueued() {
  {
    std::lock_guard queued(m_queuedCallsLock);
    std::lock_guard lock(m_pendingLock);
    m_taken.swap(m_pending);
    m_wakeSent = false;
    // Every arriving call's request is taken now, so all arriving calls move over; the writer
    // has mostly written the queued ones by now, and one swap does it.
    for (_SCallTraceInstance* instance : m_arrivingInstances)
      instance->queuedCalls.TakeAll(instance->arrivingCalls);
    m_arrivingInstances.clear();
  }
  for (const _SCallIoRequest& request : m_taken) HandleRequest(request);
  m_taken.clear();  // the two vectors trade places and keep their room
}

int CCallIO::Start() { return m_task->Start(); }

void CCallIO::StopWriter() {
  std::lock_guard lock(m_queueLock);
  m_task->Stop();
  // Handles, on the calling thread, whatever the stopped task left in the pending list.
  HandleQueued();
}

int CCallIO::Stop() {
  StopWriter();
  return 0;
}

// The store must have been made with new, as the exported factory does, and the pointer is dead
// afterwards.
void CCallIO::Release() { delete this; }

// The writer must be stopped first, since its requests point to the instances deleted here.
void CCallIO::DeleteInstances() {
  std::lock_guard lock(m_lock);
  m_instances.clear();
  // The writer is drained: no queued row refers to an engine any more.
  std::vector<ICallStoreEngine*> engines;
  // The list is emptied before the engines are freed, so the store no longer holds them while
  // FreeEngine runs. The instances went earlier, which leaves none pointing to a freed engine.
  engines.swap(m_engines);
  for (ICallStoreEngine* engine : engines) engine->FreeEngine();
}

// Empties the store but keeps its session, then starts a new writer. Instance pointers and calls
// handed out earlier are no longer valid.
void CCallIO::Reset() {
  StopWriter();
  DeleteInstances();
  std::lock_guard lock(m_queueLock);
  m_task = std::make_unique<CCallIoTask>(this);
  m_task->Start();
}

// The instance stays the store's property. A saved session's column types are read on demand, and
// a failed read gives -1 with out left unset.
int CCallIO::GetCallTraceInstance(std::string name, _SCallTraceInstance** out) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return -1;
  // A saved session's columns are those of its call table; a call table never written leaves
  // the four initial ones.
  if (IsViewing() && instance->columnTypes.size() <= 4 && instance->callIO && ReadColumnTypes(*instance) != 0)
    return -1;
  if (out) *out = instance;
  return 0;
}

// With a running engine the answer is the engine's own list. Otherwise the stored directions are
// read into the instance on first use and kept; a list that is still empty is read again at the
// next call.
int CCallIO::GetUplinkDefs(std::string name, std::deque<CCallUplinkInfo*>** out) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return -1;
  std::deque<CCallUplinkInfo*>* defs = &instance->directions;
  if (instance->engine)
    instance->engine->GetMsgDirectionDefs(defs);
  else if (instance->directions.empty())
    ReadDirections(*instance);
  if (out) *out = defs;
  return 0;
}

// The answer is always the instance's own map, brought up to date from the engine if one runs and
// otherwise read from the table while it is empty.
int CCallIO::GetNetworkElements(std::string name, std::map<std::string, CNetworkElement*>** out) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return -1;
  if (instance->engine)
    CopyEngineNetworkElements(*instance);
  else if (instance->networkElements.empty())
    ReadNetworkElements(*instance);
  if (out) *out = &instance->networkElements;
  return 0;
}

void CCallIO::CopyEngineNetworkElements(_SCallTraceInstance& instance) {
  // The engine adds addresses while the view reads: the view gets a copy, taken under the lock
  // the engine changes them under. Elements and addresses only ever join it, so what an earlier
  // answer pointed to stays valid.
  std::map<std::string, CNetworkElement*>* live = nullptr;
  if (instance.engine->GetNetworkElements(live) != 0 || live == nullptr) return;
  for (const auto& [name, element] : *live) {
    if (element == nullptr) continue;
    // A reference to the map's entry, so a new name appears as NULL and is filled by the next
    // line. The map keeps plain pointers, so networkElementStore must not move its elements as it
    // grows.
    CNetworkElement*& copy = instance.networkElements[name];
    if (copy == nullptr) copy = &instance.networkElementStore.emplace_back(name);
    copy->values.insert(element->values.begin(), element->values.end());
  }
}

// Looks the name up without creating or opening anything; no instance or no engine means 0.
int CCallIO::GetActiveCallCount(std::string name) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, false, false);
  return instance && instance->engine ? int(instance->engine->GetActiveCallCount()) : 0;
}

bool CCallIO::IsColumnVisible(std::string name, std::string column) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, false, false);
  if (instance == nullptr) return false;
  // Uses find instead of the index operator, so asking about an unknown column does not add it.
  auto it = instance->columnVisible.find(column);
  return it != instance->columnVisible.end() && it->second;
}

// Unlike GetCall this adds no reference, so the pointer is good only while the call node is
// showing the call.
ICall* CCallIO::GetHandedOverCall(const std::string& name) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, false, false);
  return instance && instance->engine ? instance->engine->GetHandedOverCall() : nullptr;
}

// Takes two steps: record id of the index table holds the call id in its first column, and GetCall
// finds the call by that. If record 7 holds 42, the result is call 42.
ICall* CCallIO::GetCallByInternalId(std::string name, uint32_t id) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr || !instance->indexIO) return nullptr;
  std::vector<CAppRecordColumn*>* row = nullptr;
  // The type is checked before the value is read as u32, so a column of another type gives NULL
  // and not a misread number.
  if (instance->indexIO->ReadRecord(id, row) != 0 || row == nullptr || row->empty() || (*row)[0] == nullptr ||
      (*row)[0]->GetType() != APP_RECORD_DATA_UINT32)
    return nullptr;
  return GetCall(name, (*row)[0]->GetValue().u32);
}

// Passing NULL detaches the instance from its engine, but an engine registered earlier for freeing
// stays on that list. The list holds an engine once, even when it is registered again or under
// several names, so it is freed once.
int CCallIO::RegisterEngine(const std::string& name, ICallStoreEngine* engine, bool storeFrees) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, true, true);
  if (instance == nullptr) return -1;
  instance->engine = engine;
  if (engine && storeFrees && std::find(m_engines.begin(), m_engines.end(), engine) == m_engines.end())
    m_engines.push_back(engine);
  return 0;
}

// Creates the instance with its tables still closed, because more columns may follow; OpenInstance
// opens them when the declarations are complete.
int CCallIO::SetColumnType(const std::string& name, const std::string& column, int type, bool visible) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, true, false);
  if (instance == nullptr) return -1;
  instance->columnTypes[column] = type;
  instance->columnVisible[column] = visible;
  instance->callPool->ColumnsChanged();
  return 0;
}

int CCallIO::AddColumnIeDef(const std::string& name, const std::string& column, const _SCorrParaDef* para) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, true, true);
  if (instance == nullptr) return -1;
  auto def = std::make_unique<_SCorrParaDef>();
  def->name = column;
  def->protocolId = para ? para->protocolId : CORR_NO_ID;
  def->ieId = para ? para->ieId : CORR_NO_ID;
  def->node = para ? para->node : nullptr;
  // A second definition for the same column replaces and destroys the first, so pointers to the
  // earlier one must not be kept.
  instance->columnIeDefs[column] = std::move(def);
  return 0;
}

// Has to run before the tables are opened, since a table with no columns is not made. Repeating a
// name changes nothing.
int CCallIO::AddNeColumn(const std::string& name, const std::string& column) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, true, false);
  if (instance == nullptr) return -1;
  instance->neColumns[column] = column;
  return 0;
}

// Ends the declarations: the instance must exist by now, or the result is -1. The column
// definitions are queued after the tables are open, so the writer has somewhere to put them.
int CCallIO::OpenInstance(const std::string& name) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = Find(name, false, false);
  if (instance == nullptr) return -1;
  if (OpenTables(*instance) != 0) {
    m_instances.erase(name);
    return -1;
  }
  _SCallIoRequest request{};
  request.kind = CALL_IO_WRITE_COLUMN_DEFS;
  request.instance = instance;
  Post(request);
  return 0;
}

int CCallIO::WriteNetworkElement(const std::string& name,
                                 std::unique_ptr<std::map<std::string, std::string>> values) {
  _SCallTraceInstance* instance = Find(name, false, false);
  if (instance == nullptr || values == nullptr) return -1;
  _SCallIoRequest request{};
  request.kind = CALL_IO_WRITE_NE;
  request.instance = instance;
  request.networkElement = values.get();
  if (Post(request) != 0) return -1;
  // Ownership is given up only after Post has succeeded; on the earlier returns the unique_ptr
  // still frees the map. The writer may already be using it here, so values must not be read after
  // Post.
  values.release();  // the message owns it now
  return 0;
}

int CCallIO::WriteMsgDirection(const std::string& name, uint32_t sourceProtocolId, uint32_t sourceIeId,
                               uint32_t destProtocolId, uint32_t destIeId) {
  _SCallTraceInstance* instance = Find(name, false, false);
  if (instance == nullptr) return -1;
  auto values = std::make_unique<std::map<std::string, uint32_t>>(
      std::map<std::string, uint32_t>{{kDestIeColumn, destIeId},
                                      {kDestProtocolColumn, destProtocolId},
                                      {kSourceIeColumn, sourceIeId},
                                      {kSourceProtocolColumn, sourceProtocolId}});
  _SCallIoRequest request{};
  request.kind = CALL_IO_WRITE_DIRECTION;
  request.instance = instance;
  request.direction = values.get();
  // As with network elements, a refused request leaves the map with the unique_ptr, which frees it
  // on return.
  if (Post(request) != 0) return -1;
  values.release();  // the message owns it now
  return 0;
}

int CCallIO::WriteCallIdIndex(const std::string& name, int32_t internalId, uint32_t callId) {
  return QueueIndexRow(Find(name, false, false), internalId, callId);
}

int CCallIO::QueueIndexRow(_SCallTraceInstance* instance, int32_t internalId, uint32_t callId) {
  if (instance == nullptr) return -1;
  _SCallIoRequest request{};
  request.kind = CALL_IO_WRITE_INDEX;
  request.instance = instance;
  request.internalId = internalId;
  request.callId = callId;
  return Post(request);
}

// Only queues the flushes and does not wait for them. Each one goes behind the requests already
// pending, so rows posted earlier are handled before it.
int CCallIO::FlushAll() {
  std::lock_guard lock(m_lock);
  for (auto& [name, instance] : m_instances) {
    if (!instance->opened) continue;
    _SCallIoRequest request{};
    request.kind = CALL_IO_FLUSH;
    request.instance = instance.get();
    Post(request);
  }
  return 0;
}

int CCallIO::GetColumnIeDefs(const std::string& name, const ColumnIeDefs** out) {
  std::lock_guard lock(m_lock);
  _SCallTraceInstance* instance = FindForView(name);
  if (instance == nullptr) return -1;
  // Only a saved session reads them back: in a writing session the rules gave them, and the
  // writer reads the map.
  if (IsViewing() && instance->columnIeDefs.size() <= 2) ReadColumnIeDefs(*instance);
  if (out) *out = &instance->columnIeDefs;
  return 0;
}
