/*
 * Turns decoded messages into calls by walking a tree of rule states. For a message,
 * ProcessMessage sets the current frame and decode result, RunStateMachine picks the child state
 * that fits, and ExecuteAction runs that child's actions on m_currentCall, possibly stepping on to
 * a further state. Correlation keys in m_setIndexes lead later messages back to their call.
 * EndCall moves a call from m_activeCalls to m_endedCalls and gives it to the node, and
 * HandToStore passes it to the store. Timeouts and forced closing reach EndCall without a message.
 * Calls and the containers the views read change under the store's lock, which can be taken again
 * by the thread holding it.
 */
#include "engine/cce.h"

#include <cstring>
#include <mutex>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipeline.h"
#include "Nucleus/session.h"
#include "calls/call.h"
#include "calls/callpool.h"
#include "dissector/decres.h"
#include "engine/callstat.h"
#include "engine/calltracexml.h"
#include "engine/ruledefs.h"
#include "node/callprocessornode.h"
#include "platform/notifier.h"
#include "presenter/decviewbuilder.h"
#include "store/callio.h"
#include "values/payloadbits.h"

namespace {

const std::string kCallIdName = kCallIdColumn;
const std::string kCallDurationName = kCallDurationColumn;

}  // namespace

CCCE::CCCE(std::string name, SessionInterface* session, CCallProcessorNode* node, CDirManager* dirs)
    : m_session(session), m_name(std::move(name)), m_node(node) {
  // Has to be set before Build gets this engine: AddMsgDirectionDef takes the store's lock and
  // CreateCallStat passes the store on.
  m_store = session ? static_cast<CCallIO*>(session->GetCallIO()) : nullptr;
  m_timeouts = std::make_unique<CTimeoutCallMnger>();
  CCallTraceXmlWrapper reader(dirs);
  reader.CreateParser();
  if (m_store != nullptr && reader.Load((m_name + ".xml").c_str(), session) == 0 &&
      reader.Build(this, session) == 0) {
    // Reached only when both Load and Build returned 0. Otherwise m_loaded stays false and
    // ProcessMessage ignores every message, so code behind that check can rely on m_store not
    // being null.
    m_loaded = true;
    m_store->RegisterEngine(m_name, this, true);
    m_instance = m_store->Instance(m_name);
    m_callPool = m_store->GetCallPool(m_name);
  }
}

// Drops the engine's reference to each state and to the calls it still holds. Calls that went
// through CallHandedOver are no longer in m_endedCalls and so are not released here.
CCCE::~CCCE() {
  for (ICallStat* s : m_states) s->Release();
  for (CCall* call : m_activeCalls) call->Release();
  for (auto& [id, call] : m_endedCalls) call->Release();
}

int32_t CCCE::AddIeRefToListA(const _SCorrParaDef* para) {
  if (para) m_listA.push_back(std::make_unique<CCorrParaInstance>(*para));
  return 0;
}

int32_t CCCE::AddIeRefToListB(const _SCorrParaDef* para) {
  if (para) m_listB.push_back(std::make_unique<CCorrParaInstance>(*para));
  return 0;
}

// Without a parameter the set is kept unindexed, and -1 tells the caller that an equal one is
// there already. With one, the set is filed under the parameter's IE and then under its value.
int32_t CCCE::IndexParaIe(const _SCorrParaDef* para, const CCorrParaSet* set) {
  if (set == nullptr) return 0;
  if (para == nullptr) {
    for (const auto& list : m_unindexedSets)
      for (const auto& s : list)
        if (*s == *set) return -1;
    m_unindexedSets.emplace_back().push_back(std::make_unique<CCorrParaSet>(*set));
    return 0;
  }
  auto& entry = m_ieIndex[_SIeRef{para->protocolId, para->ieId}];
  if (!entry) entry = std::make_unique<_SIeIndexEntry>(_SIeIndexEntry{*para, {}});
  auto& list = entry->sets[ParaValue(*para)];
  // One set per IE and value: a later set for the same pair replaces the earlier one.
  list.clear();
  list.push_back(std::make_unique<CCorrParaSet>(*set));
  return 0;
}

int32_t CCCE::AddMsgDirectionDef(const _SCorrParaDef* source, const _SCorrParaDef* destination) {
  if (source == nullptr || destination == nullptr) return 0;
  {
    std::lock_guard lock(m_store->GetLock());
    // m_directionStore is a list, so the addresses put in m_directions stay valid as more
    // definitions are added.
    m_directions.push_back(&m_directionStore.emplace_back(*source, *destination));
  }
  m_store->WriteMsgDirection(m_name, source->protocolId, source->ieId, destination->protocolId,
                             destination->ieId);
  return 0;
}

ICallStat* CCCE::CreateCallStat() { return new CCallStat(this, m_store); }

// Releases the former states and takes over the references in the array without adding its own. A
// null array leaves the engine without states, whatever count says.
void CCCE::SetCallStats(ICallStat** states, uint32_t count) {
  for (ICallStat* s : m_states) s->Release();
  m_states.assign(states, states + (states ? count : 0));
  // A state's value is its place in m_states, which is what ExecuteAction passes to
  // RunStateMachine as the index to move to.
  for (uint32_t i = 0; i < m_states.size(); ++i) m_states[i]->SetStatValue(int32_t(i));
}

CCall* CCCE::GetActiveCall(uint32_t id) {
  std::lock_guard lock(m_store->GetLock());
  // Active ids start at m_endedCount and Call IDs of ended calls lie below it, so an id can match
  // in only one of the two containers.
  if (CCall* active = ActiveCall(id)) return active;
  // An ended call keeps answering under its Call ID until the store has it.
  // Calls end with Call IDs in turn, so the call of id sits at id less the first one's.
  if (!m_endedCalls.empty()) {
    // With ended Call IDs 5, 6, 7, id 6 gives place 1, while id 4 wraps to 4294967295 and fails
    // the size test. The id is compared as well because CallHandedOver can take a call out of the
    // middle, which leaves a gap in the numbers.
    const uint32_t place = id - m_endedCalls.front().first;
    if (place < m_endedCalls.size() && m_endedCalls[place].first == id) return m_endedCalls[place].second;
  }
  return nullptr;
}

uint32_t CCCE::GetActiveCallCount() {
  std::lock_guard lock(m_store->GetLock());
  return uint32_t(m_activeCalls.size() + m_endedCalls.size());
}

int CCCE::GetNetworkElements(std::map<std::string, CNetworkElement*>*& out) {
  out = &m_networkElements;
  return 0;
}

int CCCE::GetMsgDirectionDefs(std::deque<CCallUplinkInfo*>*& out) {
  out = &m_directions;
  return 0;
}

std::span<const uint8_t> CCCE::Payload() const {
  return m_frame ? std::span<const uint8_t>(m_frame->Data(), m_frame->dataLength)
                 : std::span<const uint8_t>();
}

_STimeVal CCCE::FrameTime() const {
  // Outside a message there is no frame, so calls ended by a timeout or a forced close take the
  // last tick as the current time.
  return m_frame ? _STimeVal{int32_t(m_frame->seconds), int32_t(m_frame->microseconds)} : m_lastTick;
}

int32_t CCCE::ProcessMessage(CJEXMessage* msg) {
  if (msg == nullptr || !m_loaded || m_states.empty()) return 0;
  auto* pipe = reinterpret_cast<_SPipeLineMsg*>(msg->DataPtr());
  const _SFrame* frame = PipeLineMsgFrame(pipe);
  if (pipe->decodeRes == nullptr || frame == nullptr) return 0;
  // The rules' ids were resolved in the session's first stack.
  if (frame->stackIndex != 0) return 0;
  m_frame = frame;
  m_decRes = pipe->decodeRes;
  if (!m_ticked) {
    // Until the first call of CheckTimeouts, frame times drive the clock. It only moves forward,
    // so a frame with an earlier time does not set it back.
    const _STimeVal t = FrameTime();
    if (t.tv_sec > m_lastTick.tv_sec || (t.tv_sec == m_lastTick.tv_sec && t.tv_usec > m_lastTick.tv_usec))
      m_lastTick = t;
  }
  {
    // The calls' setters take the store's lock again and again; held once here, each taking is
    // a count. The views wait for at most one message.
    std::lock_guard lock(m_store->GetLock());
    // Each message starts without a call: one has to be begun or found by correlation before the
    // actions that need a call do anything.
    m_currentCall = nullptr;
    m_handedOver = nullptr;
    m_moves = 0;
    RunStateMachine(0);
    // Cleared so that nothing reads the message's frame after this step and FrameTime goes back to
    // the last tick.
    m_frame = nullptr;
    m_decRes = nullptr;
  }
  // Told once, and not under the lock: the notifier may wait for the views' thread.
  if (m_movesExceeded && !m_movesReported) {
    m_movesReported = true;
    const std::string text = "Call trace instance \"" + m_name +
                             "\": action_try_move_next_stat takes more than " + std::to_string(kMaxMoves) +
                             " steps in one message; the walk stops there";
    notifier::Show(text.c_str(), "Call trace");
  }
  return 0;
}

// Finds the child of state index that fits the message and runs its actions. Returns the current
// call's state value, or -1 when there is no such state, key IE, child or call.
int CCCE::RunStateMachine(int32_t index) {
  if (index < 0 || uint32_t(index) >= m_states.size()) return -1;
  auto* state = static_cast<CCallStat*>(m_states[uint32_t(index)]);
  const _SCorrParaDef& key = state->KeyIe();
  CCallStat* child = nullptr;
  // A state without a key IE branches on the state the current call was left in, so the call must
  // have been found by an earlier step of the same walk.
  if (key.ieId == CORR_NO_ID) {
    if (m_currentCall == nullptr) return -1;
    child = static_cast<CCallStat*>(state->FindChildOfNumber(uint32_t(m_currentCall->GetCallStatValue())));
  } else {
    _SIE_Value* ie = nullptr;
    if (m_decRes->GetIeValue(key.protocolId, key.ieId, ie) != 0 || ie == nullptr) return -1;
    if (ie->kind == IE_KIND_NUMBER) {
      child = static_cast<CCallStat*>(state->FindChildOfNumber(ie->value));
    } else {
      // The value only picks the child, before any deeper step reuses it.
      m_stateValue.AssignFromIe(ie, Payload());
      child = static_cast<CCallStat*>(state->FindChild(m_stateValue));
    }
  }
  // No fitting child means no action runs, and the call keeps the state value it had.
  if (child == nullptr) return -1;
  ExecuteAction(child);
  return m_currentCall ? m_currentCall->GetCallStatValue() : -1;
}

// Runs the state's actions in the order of its parameter sets. They work together through
// m_currentCall, so an action that begins or finds a call has to come before those that use it.
void CCCE::ExecuteAction(CCallStat* state) {
  bool moved = false;
  for (const auto& [code, entry] : state->GetParaSets()) {
    const CCorrParaSet& set = entry.set;
    switch (code) {
      case action_begin_call:
        BeginCall();
        break;
      case action_do_correlation:
        // Several correlation sets act as alternatives: the first that finds a call wins, and the
        // later ones are skipped.
        if (m_currentCall == nullptr) DoCorrelation(entry);
        break;
      case action_add_correlation_para:
        if (m_currentCall) AddCorrelation(entry);
        break;
      case action_del_correlation_para:
        if (m_currentCall)
          if (const CCorrKeySet* key = LookupKey(entry)) RemoveCorrelation(set.GetName(), *key);
        break;
      case action_clear_correlation_para:
        if (m_currentCall) m_currentCall->FreeSavedEntries();
        break;
      case action_add_correlation_para_in_call:
        if (m_currentCall) {
          CCall* call = m_currentCall;
          // The entries are moved out first, so the loop runs over a list of its own while the
          // keys pass to the index. The clear is needed because a moved-from container is not
          // guaranteed to be empty.
          auto saved = std::move(call->GetSavedEntries());
          call->GetSavedEntries().clear();
          for (auto& e : saved)
            if (e && e->key) AddCorrelation(e->setName, std::move(e->key));
        }
        break;
      case action_del_correlation_para_in_call:
        if (m_currentCall) {
          auto saved = std::move(m_currentCall->GetSavedEntries());
          m_currentCall->GetSavedEntries().clear();
          for (auto& e : saved)
            if (e && e->key) RemoveCorrelation(e->setName, *e->key);
        }
        break;
      case action_save_correlation_para_to_call:
        if (m_currentCall)
          if (auto key = BuildCorrKey(set))
            m_currentCall->AddSavedEntry(
                std::make_unique<_SCorrKeyEntry>(_SCorrKeyEntry{set.GetName(), std::move(key)}));
        break;
      case action_end_call:
        if (m_currentCall) EndCall(m_currentCall, CALL_STATUS_SUCCESSFUL);
        break;
      case action_report_para:
        if (m_currentCall) ReportParas(entry);
        break;
      case action_try_move_next_stat:
        // Set even when the step limit stops the move, so the call then keeps its former state
        // value.
        moved = true;
        if (m_moves >= kMaxMoves) {
          // Rules that lead back to a state within one message would walk without end.
          m_movesExceeded = true;
          break;
        }
        ++m_moves;
        RunStateMachine(state->GetStatValue());
        break;
      case action_update_ne:
        UpdateNe(entry);
        break;
      case action_mark_call_as_failure:
        if (m_currentCall) m_currentCall->SetStatus(CALL_STATUS_FAILED);
        break;
      default:
        break;
    }
  }
  // After a move the deeper state has already stored its value in the call, and writing this one
  // would undo it.
  if (!moved && m_currentCall) m_currentCall->SetCallStatValue(state->GetStatValue());
}

void CCCE::BeginCall() {
  std::lock_guard lock(m_store->GetLock());
  CCall* call = m_callPool ? m_callPool->Take() : new CCall(m_name, m_store, m_session, true);
  m_currentCall = call;
  const _STimeVal t = FrameTime();
  call->SetLastActivity(t);
  m_timeouts->Touch(call);
  call->SetStatus(CALL_STATUS_ACTIVE);
  m_activeCalls.push_back(call);  // at m_begunCount, which is m_endedCount + the active calls before it
  call->SetBeginTime(t);
  // The correlation id fits the call's place at the back of the deque: with 10 calls ended and 3
  // active, m_begunCount is 13 and the new call sits at place 13 - 10 = 3.
  call->SetCorrelationId(int32_t(m_begunCount));
  // A placeholder that keeps the call's turn among the index rows. EndCall fills it in, and
  // WriteIndexRows writes it once all earlier rows are done.
  m_pendingIndexRows.push_back(IndexRow{m_begunCount, false});
  ++m_begunCount;
  // The frame number goes in as its low and high 32 bits: 0x100000005 becomes 5 and 1.
  call->AddFrameRef(uint32_t(m_frame->frameNo), uint32_t(m_frame->frameNo >> 32), 0);
}

// Looks the message's key up among the keys registered under the same set name. A missing IE, an
// unknown set name or an unknown key leaves m_currentCall as it was, so another set can still be
// tried.
void CCCE::DoCorrelation(const _SCallParaEntry& entry) {
  const CCorrKeySet* key = LookupKey(entry);
  if (key == nullptr) return;
  auto index = m_setIndexes.find(entry.set.GetName());
  if (index == m_setIndexes.end()) return;
  CCall* call = index->second->keys.Find(*key);
  if (call == nullptr) return;
  call->Prefetch();
  m_currentCall = call;
  m_currentCall->AddFrameRef(uint32_t(m_frame->frameNo), uint32_t(m_frame->frameNo >> 32), 0);
  m_currentCall->SetLastActivity(FrameTime());
  m_timeouts->Touch(m_currentCall);
}

// Makes a key of its own for storing, unlike LookupKey. It needs all IEs of the set: a key with
// some of them missing is never returned.
std::unique_ptr<CCorrKeySet> CCCE::BuildCorrKey(const CCorrParaSet& set) {
  if (set.Size() == 0) return nullptr;
  auto key = std::make_unique<CCorrKeySet>();
  for (const auto& [ref, para] : set.Params()) {
    if (para.protocolId == CORR_NO_ID) return nullptr;
    _SIE_Value* ie = nullptr;
    if (m_decRes->GetIeValue(para.protocolId, para.ieId, ie) != 0 || ie == nullptr) return nullptr;
    key->Insert(para.name, CCorrValue::FromIe(ie, Payload()));
  }
  // The hash covers the inserted values, so it is computed after the last of them.
  key->ComputeHash();
  return key;
}

bool CCCE::FindKeyIes(const _SCallParaEntry& entry) {
  if (!entry.keyable) return false;
  m_keyIes.clear();
  for (const _SCorrParaDef* para : entry.params) {
    _SIE_Value* ie = nullptr;
    if (m_decRes->GetIeValue(para->protocolId, para->ieId, ie) != 0 || ie == nullptr) return false;
    m_keyIes.push_back(ie);
  }
  m_keyFirsts.clear();
  // keyOrder holds places in m_keyIes. For parameters B, A with keyOrder 1, 0, m_keyIes is B, A
  // and m_keyFirsts becomes A, B, the order in which a stored key holds its names.
  for (const uint32_t place : entry.keyOrder) m_keyFirsts.push_back(m_keyIes[place]);
  return true;
}

const CCorrKeySet* CCCE::LookupKey(const _SCallParaEntry& entry) {
  if (!FindKeyIes(entry)) return nullptr;
  // The result points to m_lookupKey, which the next lookup overwrites, and is laid out from the
  // current message. Use it at once and do not keep it.
  m_lookupKey.LayOutIes(m_keyFirsts, Payload());
  return &m_lookupKey;
}

void CCCE::AddCorrelation(const _SCallParaEntry& entry) {
  // A call ended earlier in this message takes no key (RegisterSpareFront): none is built.
  if (!IsActive(m_currentCall) || !FindKeyIes(entry)) return;
  // The work is done in the first spare entry, because RegisterSpareFront takes its entry from
  // there. An empty list first gets a place for it.
  if (m_spareEntries.empty()) m_spareEntries.push_back(nullptr);
  std::unique_ptr<_SCorrKeyEntry>& spare = m_spareEntries.front();
  if (!spare) spare = std::make_unique<_SCorrKeyEntry>();
  if (!spare->key) spare->key = std::make_unique<CCorrKeySet>();
  // A spare key of the same names is refilled in place; another one is built anew.
  const auto& values = spare->key->Values();
  bool sameNames = values.size() == entry.keyOrder.size();
  size_t k = 0;
  for (auto it = values.begin(); sameNames && it != values.end(); ++it)
    sameNames = it->first == entry.params[entry.keyOrder[k++]]->name;
  if (!sameNames || !spare->key->Refill(m_keyFirsts, Payload())) {
    spare->key = BuildCorrKey(entry.set);
    // The entry stays first among the spares without a key, and the next use gives it a new one.
    if (!spare->key) return;
  }
  spare->setName = entry.set.GetName();
  RegisterSpareFront();
}

void CCCE::AddCorrelation(const std::string& name, std::unique_ptr<CCorrKeySet> key) {
  // Put first because RegisterSpareFront takes the front entry. If the call turns out to have
  // ended, the entry simply remains a spare.
  m_spareEntries.push_front(std::make_unique<_SCorrKeyEntry>(_SCorrKeyEntry{name, std::move(key)}));
  RegisterSpareFront();
}

void CCCE::RegisterSpareFront() {
  CCall* call = m_currentCall;
  // A call ended earlier in this message is handed to the store and freed once written: the
  // index must not lead to it. The entry stays spare.
  if (!IsActive(call)) return;
  // These references stay good while an older call is ended below: EndCall appends that call's
  // entries at the back of the spares, so the front entry is not touched.
  const std::string& name = m_spareEntries.front()->setName;
  const CCorrKeySet& key = *m_spareEntries.front()->key;
  auto found = m_setIndexes.find(name);
  if (found != m_setIndexes.end()) {
    CCall* older = found->second->keys.Find(key);
    if (older != nullptr && older != call) {
      // A key leads to one call. When another call holds it, that call loses the key and ends as
      // duplicated before the current call takes it.
      found->second->keys.Erase(key);
      EndCall(older, CALL_STATUS_DUPLICATED);
    }
  }
  // Ending the older call may have removed the set index: the new key goes into one that exists.
  auto& index = m_setIndexes[name];
  if (!index) index = std::make_unique<CCorrSetIndex>(CCorrSetIndex{name, {}});
  index->keys.Insert(key, call);
  auto& related = call->GetRelatedEntries();
  // Moves the list node without copying or allocating. The call now owns the entry, and EndCall
  // uses this list to find the keys to take out of the index.
  related.splice(related.end(), m_spareEntries, m_spareEntries.begin());
}

CCall* CCCE::ActiveCall(uint32_t id) const {
  // With m_endedCount 10 and three active calls, id 11 gives place 1 and id 13 gives place 3,
  // which is past the end.
  const uint32_t place = id - m_endedCount;  // ids below m_endedCount wrap past the end
  return place < m_activeCalls.size() ? m_activeCalls[place] : nullptr;
}

bool CCCE::IsActive(const CCall* call) const {
  // The pointer must be compared too: an ended call keeps its old correlation id, which may
  // meanwhile belong to another active call.
  return ActiveCall(uint32_t(call->GetCorrelationId())) == call;
}

void CCCE::RemoveCorrelation(const std::string& name, const CCorrKeySet& key) {
  // Only the index changes. The call's own list still holds the entry, and an emptied index stays
  // until EndCall erases a last key from it or the engine goes.
  auto found = m_setIndexes.find(name);
  if (found != m_setIndexes.end()) found->second->keys.Erase(key);
}

const CCCE::ColumnPlaces* CCCE::ReportPlaces(const _SCallParaEntry& entry, const CCall& call) {
  const std::vector<std::string>* layout = call.ColumnLayout();
  if (layout == nullptr) return nullptr;
  ColumnPlaces& cache = m_reportPlaces[&entry.set];
  // Places are worked out again only when the layout is a different object, so calls sharing one
  // layout cost no search by name.
  if (cache.layout.get() != layout) {
    cache.layout = call.SharedColumnLayout();
    cache.places.clear();
    for (const _SCorrParaDef* para : entry.params)
      cache.places.push_back(CCall::ColumnPlace(*layout, para->name));
    const size_t n = entry.params.size();
    // Links each parameter to the next one feeding the same column. Places 2, 5, 2 give nextSame
    // 2, -1, -1, provided the third parameter has an IE; columns not found (below 0) are not
    // linked.
    cache.nextSame.assign(n, -1);
    for (size_t i = 0; i < n; ++i)
      for (size_t j = i + 1; j < n && cache.places[i] >= 0; ++j)
        if (cache.places[j] == cache.places[i] && entry.params[j]->protocolId != CORR_NO_ID) {
          cache.nextSame[i] = int(j);
          break;
        }
  }
  return &cache;
}

void CCCE::ReportParas(const _SCallParaEntry& entry) {
  const ColumnPlaces* places = ReportPlaces(entry, *m_currentCall);
  const size_t n = entry.params.size();
  // All IEs are fetched before any column is set, because the second loop has to know whether a
  // later parameter has a value.
  m_reportIes.assign(n, nullptr);
  for (size_t i = 0; i < n; ++i) {
    const _SCorrParaDef& para = *entry.params[i];
    _SIE_Value* ie = nullptr;
    if (para.protocolId != CORR_NO_ID && para.node != nullptr &&
        m_decRes->GetIeValue(para.protocolId, para.ieId, ie) == 0)
      m_reportIes[i] = ie;
  }
  for (size_t i = 0; i < n; ++i) {
    const _SCorrParaDef& para = *entry.params[i];
    const int place = places ? places->places[i] : -1;
    if (para.protocolId == CORR_NO_ID) {
      if (para.ieId == CORR_IE_PACKET_TIME) {
        const _STimeVal t = FrameTime();
        m_currentCall->SetColumnTime(place, para.name, &t);
      }
      continue;
    }
    if (m_reportIes[i] == nullptr) continue;
    // A later parameter that sets the same column from its IE replaces all this one would set.
    bool replaced = false;
    // Follows the chain until a later parameter with a value turns up. With nextSame 2, -1, -1,
    // parameter 0 is skipped when parameter 2 has its IE and sets the column when it has not.
    for (int j = places ? places->nextSame[i] : -1; j >= 0 && !replaced; j = places->nextSame[size_t(j)])
      replaced = m_reportIes[size_t(j)] != nullptr;
    if (!replaced) m_currentCall->SetColumnFromIe(place, para.name, m_reportIes[i], para.node, m_frame);
  }
}

std::optional<CCCE::NeTextKey> CCCE::NeTextKeyOf(const _SCorrParaDef& para, const _SIE_Value& ie,
                                                 std::span<const uint8_t> payload) {
  // Only a lone number read from at most 64 bits of the payload: its text follows from the
  // catalogue node, the number and those bits.
  const uint64_t bits = BitSpan(ie.begin_bit, ie.end_bit);
  if (ie.kind != IE_KIND_NUMBER || ie.next != nullptr || ie.data != nullptr || bits == 0 || bits > 64 ||
      uint64_t(ie.begin_bit) + bits > uint64_t(payload.size()) * 8)
    return std::nullopt;
  // Zeroed because all 8 bytes enter the key: equal short values would otherwise differ in the
  // bytes they do not fill.
  uint8_t raw[8] = {};
  // The or is a multiple of 8 only if both numbers are. First bit 24 with 32 bits copies bytes 3
  // to 6.
  if ((ie.begin_bit | bits) % 8 == 0)  // whole bytes, as addresses are: at most 8, copied in place
    for (size_t i = 0; i < bits / 8; ++i) raw[i] = payload[ie.begin_bit / 8 + i];
  else
    CopyPayloadBits(raw, payload, ie.begin_bit, bits);
  // The shape keeps bit runs of different length or alignment apart: 12 bits from bit 20 give 12 *
  // 8 + 4 = 100, and 32 bits from a byte border give 256.
  NeTextKey key{para.node, ie.value, uint32_t(bits) << 3 | (ie.begin_bit & 7), 0};
  std::memcpy(&key.bits, raw, sizeof raw);
  return key;
}

void CCCE::UpdateNe(const _SCallParaEntry& entry) {
  // The row is made when a message brings an address not seen before; most bring none.
  std::unique_ptr<std::map<std::string, std::string>> row;
  const std::span<const uint8_t> payload = Payload();
  std::vector<uint32_t>& ids = m_neParaIds[&entry];
  // Filled on the first use of the entry, so later messages compare element names as numbers.
  if (ids.size() != entry.params.size()) {
    ids.clear();
    for (const _SCorrParaDef* p : entry.params) ids.push_back(ElementId(p->name));
  }
  for (size_t i = 0; i < entry.params.size(); ++i) {
    const _SCorrParaDef& para = *entry.params[i];
    _SIE_Value* ie = nullptr;
    if (m_decRes->GetIeValue(para.protocolId, para.ieId, ie) != 0 || ie == nullptr || para.node == nullptr)
      continue;
    // A row holds one text per element name. If a second new address comes for a name already in
    // it, the row is written first and the new text goes into another.
    if (row && row->count(para.name)) m_store->WriteNetworkElement(m_name, std::move(row));
    // Most messages bring addresses seen before: the text and its element's name are known
    // from the IE's bits without formatting it.
    const std::optional<NeTextKey> textKey = NeTextKeyOf(para, *ie, payload);
    if (textKey) {
      const NeText* known = m_neTexts.Find(*textKey);
      // The address already bears this element's name, so there is nothing to change and neither
      // the formatting nor the lock is needed. Under another name it goes on to be renamed.
      if (known != nullptr && known->nameId == ids[i]) continue;
    }
    char buffer[512];
    buffer[0] = 0;
    CDecViewBuilder::FormatMtMoColumnIeValue(para.node, ie, buffer, 511, payload.data(), 0xFFFFFFFF, nullptr,
                                             uint32_t(payload.size()));
    const std::string text(buffer);
    std::lock_guard lock(m_store->GetLock());
    auto named = m_addressNames.find(text);
    if (named == m_addressNames.end()) {
      if (!row) row = std::make_unique<std::map<std::string, std::string>>();
      (*row)[para.name] = text;
      named = m_addressNames.emplace(text, para.name).first;
    } else if (named->second == para.name) {
      if (textKey) m_neTexts.Insert(*textKey, NeText{&*named, ids[i]});
      continue;  // an address named so before is in that element's addresses already
    } else {
      // The latest name wins. No row is written for a renamed address, since rows are made only
      // for texts not seen before.
      named->second = para.name;
      // Renamed, which is rare: every IE form of the address follows.
      auto* renamed = &*named;
      m_neTexts.ForEachValue([renamed, id = ids[i]](NeText& t) {
        if (t.named == renamed) t.nameId = id;
      });
    }
    if (textKey) m_neTexts.Insert(*textKey, NeText{&*named, ids[i]});
    CNetworkElement*& element = m_networkElements[para.name];
    // The element lives in a list, so the pointer given to the views' map stays valid as elements
    // are added.
    if (element == nullptr) element = &m_elementStore.emplace_back(para.name);
    element->values.try_emplace(text, text);
  }
  if (row && !row->empty()) m_store->WriteNetworkElement(m_name, std::move(row));
}

uint32_t CCCE::ElementId(const std::string& name) {
  // The size is read before the insertion, so names get 0, 1, 2 and so on, and a known name keeps
  // its number.
  return m_elementIds.try_emplace(name, uint32_t(m_elementIds.size())).first->second;
}

// Takes an active call out of the index, the active calls and the timeouts, gives it its Call ID
// and duration, and passes it to the node. The reference from m_activeCalls goes along to
// m_endedCalls.
void CCCE::EndCall(CCall* call, int32_t status) {
  if (call == nullptr) return;
  std::lock_guard lock(m_store->GetLock());
  const uint32_t k = uint32_t(call->GetCorrelationId());
  // Makes ending a call twice harmless: the second time it is no longer found at its id.
  if (ActiveCall(k) != call) return;  // not active here
  for (const auto& entry : call->GetRelatedEntries()) {
    if (!entry || !entry->key) continue;
    auto found = m_setIndexes.find(entry->setName);
    if (found == m_setIndexes.end()) continue;
    // The call is passed along because the key may by now lead to another one: RemoveCorrelation
    // takes a key out of the index but leaves the entry with its call.
    if (found->second->keys.Erase(*entry->key, call) && found->second->keys.Empty())
      m_setIndexes.erase(found);
  }
  // Nothing reads an ended call's keys again: they wait to be refilled for later calls' keys.
  auto& related = call->GetRelatedEntries();
  // The limit is tested before the entries are added, so the spares can pass it by one call's
  // entries. Beyond it, the clear below frees them.
  if (m_spareEntries.size() < kSpareEntries) m_spareEntries.splice(m_spareEntries.end(), related);
  related.clear();
  // The call holding id m_endedCount, the first, moves to k; the first place goes.
  if (k != m_endedCount) {
    // Closes the gap without shifting the deque. With active ids 10 to 13, ending 12 gives call 10
    // the id 12 and place 2; the front goes, m_endedCount becomes 11 and ids 11 to 13 remain. The
    // ended call gets Call ID 10. Correlation ids can therefore change during a call's life.
    CCall* x = m_activeCalls.front();
    x->SetCorrelationId(int32_t(k));
    m_activeCalls[k - m_endedCount] = x;
  }
  m_activeCalls.pop_front();
  const uint32_t callId = m_endedCount++;
  call->SetCallId(callId);
  const std::vector<std::string>* layout = call->ColumnLayout();
  if (layout != nullptr && m_endPlaces.layout.get() != layout) {
    m_endPlaces.layout = call->SharedColumnLayout();
    m_endPlaces.places = {CCall::ColumnPlace(*layout, kCallIdName),
                          CCall::ColumnPlace(*layout, kCallDurationName)};
  }
  call->SetColumnU32(layout ? m_endPlaces.places[0] : -1, kCallIdName, callId);
  call->SetStatus(status);

  _STimeVal end = FrameTime();
  if (status == CALL_STATUS_TIMEOUT || status == CALL_STATUS_FORCE_CLOSED) {
    end = m_lastTick;
    // A forced close counts as one second after the last tick.
    if (status == CALL_STATUS_FORCE_CLOSED) ++end.tv_sec;
  }
  const _STimeVal begin = call->GetBeginTime();
  _STimeVal duration{end.tv_sec - begin.tv_sec, end.tv_usec - begin.tv_usec};
  // Borrows a second: from 10 s 900000 us to 12 s 100000 us the difference is 2 s and -800000 us,
  // which becomes 1 s and 200000 us.
  if (end.tv_usec < begin.tv_usec) {
    --duration.tv_sec;
    duration.tv_usec += 1000000;
  }
  call->SetColumnTime(layout ? m_endPlaces.places[1] : -1, kCallDurationName, &duration);
  m_timeouts->Remove(call);
  // Entered before the node gets the call, because the node may hand it over within AddEndedCall
  // and CallHandedOver must then find it here.
  m_endedCalls.emplace_back(callId, call);
  if (m_node) m_node->AddEndedCall(call, this);
  // Goes by the internal id, since the correlation id may have changed while the call was active.
  const uint32_t row = uint32_t(call->GetInternalId()) - m_firstPendingRow;
  if (row < m_pendingIndexRows.size()) m_pendingIndexRows[row] = IndexRow{callId, true};
  WriteIndexRows();
}

void CCCE::CallHandedOver(CCall* call) {
  std::lock_guard lock(m_store->GetLock());
  if (call == nullptr) return;
  // The node hands calls over in the order they ended.
  if (!m_endedCalls.empty() && m_endedCalls.front().second == call)
    m_endedCalls.pop_front();
  else
    std::erase_if(m_endedCalls, [call](const auto& ended) { return ended.second == call; });
}

int CCCE::HandToStore(CCall* call, CCallIO* store) {
  std::lock_guard lock(m_store->GetLock());
  CallHandedOver(call);
  // The call goes to the writer now, so the engine must not go on offering it as the handed-over
  // call.
  if (m_handedOver == call) m_handedOver = nullptr;
  if (store == nullptr) return -1;
  // m_instance is the record of the engine's own store, so only that store can queue by it.
  // Another store gets the call by instance name.
  return store == m_store ? store->QueueCall(m_instance, call) : store->WriteCall(m_name, call, 1);
}

void CCCE::WriteIndexRows() {
  // Rows go out strictly by internal id. If call 1 ends before call 0, nothing is written; when
  // call 0 ends, rows 0 and 1 follow together. One long call thus holds back the rows of all calls
  // begun after it.
  while (!m_pendingIndexRows.empty() && m_pendingIndexRows.front().ended) {
    m_store->QueueIndexRow(m_instance, int32_t(m_firstPendingRow), m_pendingIndexRows.front().callId);
    m_pendingIndexRows.pop_front();
    ++m_firstPendingRow;
  }
}

int CCCE::CheckTimeouts(const _STimeVal* now) {
  if (now == nullptr) return 0;
  // Set before calls expire, because EndCall takes this time as the end of a timed-out call.
  m_lastTick = *now;
  m_ticked = true;
  m_timeouts->ExpireIdle(*now, [this](CCall* call) { EndCall(call, CALL_STATUS_TIMEOUT); });
  return 0;
}

// Ends the first active call until none is left. EndCall removes one each round, so the loop comes
// to an end, and the lock is free between rounds for the views.
void CCCE::ForceCloseAll() {
  while (true) {
    CCall* call = nullptr;
    {
      std::lock_guard lock(m_store->GetLock());
      if (m_activeCalls.empty()) return;
      call = m_activeCalls.front();
    }
    EndCall(call, CALL_STATUS_FORCE_CLOSED);
  }
}
