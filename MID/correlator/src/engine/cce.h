#pragma once

#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "Nucleus/timevalue.h"
#include "calls/timeoutcallmnger.h"
#include "correlator/calltrace.h"
#include "engine/flatlookup.h"
#include "engine/icce.h"
#include "store/callengine.h"
#include "values/corrkeyindex.h"
#include "values/corrkeyset.h"
#include "values/corrparaset.h"
#include "values/ieref.h"

class CCall;
class CCallIO;
class CCallPool;
class CCallProcessorNode;
class CCallStat;
class CDecRes;
struct _SCallParaEntry;
class CDirManager;
class SessionInterface;
struct _SCallTraceInstance;
struct _SFrame;

/// The keys registered under one parameter-set name and the call of each.
struct CCorrSetIndex {
  std::string name;
  CCorrKeyIndex keys;
};

/// An IE of the engine's IE index with the sets indexed under its values.
struct _SIeIndexEntry {
  _SCorrParaDef para;
  std::unordered_map<CCorrValue, std::vector<std::unique_ptr<CCorrParaSet>>, CCorrValueHash> sets;
};

/// The correlation engine of one call-trace instance: reads its rule file when made, then walks
/// the state machine for every decoded message of the pipeline thread, begins, correlates and
/// ends calls and hands ended calls to its node. The call store's views read its active calls,
/// network elements and directions under the store's lock, which the engine holds while it
/// changes them. Freed by the call store at its Reset or Release.
class CCCE final : public ICCE, public ICallStoreEngine {
 public:
  /// How many steps "action_try_move_next_stat" may take within one message, counted over the
  /// whole walk: a state with two such actions that leads back to itself branches.
  static constexpr int kMaxMoves = 32;

  /// dirs: where the rule files are; NULL for the installation's.
  CCCE(std::string name, SessionInterface* session, CCallProcessorNode* node, CDirManager* dirs = nullptr);
  ~CCCE();
  CCCE(const CCCE&) = delete;
  CCCE& operator=(const CCCE&) = delete;

  // ICCE, in slot order.
  std::string GetName() override { return m_name; }
  int32_t GetReservedValue() override { return m_reserved; }
  int32_t Reserved2(int) override { return 0; }
  int32_t AddIeRefToListA(const _SCorrParaDef* para) override;
  int32_t IndexParaIe(const _SCorrParaDef* para, const CCorrParaSet* set) override;
  int32_t AddIeRefToListB(const _SCorrParaDef* para) override;
  int32_t Reserved6(int, int, int) override { return 0; }
  int32_t AddMsgDirectionDef(const _SCorrParaDef* source, const _SCorrParaDef* destination) override;
  int32_t Reserved8(int) override { return 0; }
  int32_t ProcessMessage(CJEXMessage* msg) override;
  int32_t Reserved10(int, int, int) override { return 0; }
  ICallStat* CreateCallStat() override;
  void SetCallStats(ICallStat** states, uint32_t count) override;

  // ICallStoreEngine (the store's views, under the store's lock).
  CCall* GetActiveCall(uint32_t correlationId) override;
  uint32_t GetActiveCallCount() override;
  int GetNetworkElements(std::map<std::string, CNetworkElement*>*& out) override;
  int GetMsgDirectionDefs(std::deque<CCallUplinkInfo*>*& out) override;
  CCall* GetHandedOverCall() override { return m_handedOver; }
  void FreeEngine() override { delete this; }

  bool IsLoaded() const { return m_loaded; }
  int CheckTimeouts(const _STimeVal* now);
  void ForceCloseAll();
  void EndCall(CCall* call, int32_t status);
  CCallIO* GetCallIO() const { return m_store; }
  void SetHandedOverCall(CCall* call) { m_handedOver = call; }
  /// The node has handed the ended call to the store (WriteCall), under the store's lock: the
  /// engine no longer answers for it.
  void CallHandedOver(CCall* call);
  /// Lets go of an ended call (CallHandedOver) and queues it to store's writer, under the store's
  /// lock; 0, or -1 when there is no store or it does not take the call (the caller holds it then).
  int HandToStore(CCall* call, CCallIO* store);

 private:
  int RunStateMachine(int32_t index);
  void ExecuteAction(CCallStat* state);
  /// The active call of correlation id id; NULL when none has it.
  CCall* ActiveCall(uint32_t id) const;
  /// The call is among the active calls (not ended).
  bool IsActive(const CCall* call) const;
  void BeginCall();
  void DoCorrelation(const _SCallParaEntry& entry);
  std::unique_ptr<CCorrKeySet> BuildCorrKey(const CCorrParaSet& set);
  /// The key of entry's set in this message, laid out for lookups only (in a key reused by every
  /// lookup); NULL when an IE is absent or the set makes no key.
  const CCorrKeySet* LookupKey(const _SCallParaEntry& entry);
  void AddCorrelation(const std::string& name, std::unique_ptr<CCorrKeySet> key);
  /// Registers the key of entry's set in this message for the current call.
  void AddCorrelation(const _SCallParaEntry& entry);
  /// Registers the first spare entry's key for the current call, which then holds the entry.
  void RegisterSpareFront();
  /// The values of the IEs of entry's parameters into m_keyIes (set order) and m_keyFirsts (those
  /// a key takes, in name order); false when one is absent or the set makes no key.
  bool FindKeyIes(const _SCallParaEntry& entry);
  void RemoveCorrelation(const std::string& name, const CCorrKeySet& key);
  void ReportParas(const _SCallParaEntry& entry);
  /// Places of columns in the calls' column layout, found by name once per layout.
  struct ColumnPlaces {
    std::shared_ptr<const std::vector<std::string>> layout;  // held: its address stays its own
    std::vector<int> places;
    // Per parameter, the next one of its set that feeds the same column from an IE; -1 for none.
    std::vector<int> nextSame;
  };
  /// The places of the columns of entry's parameters, in set order, in call's layout; NULL when
  /// the call has no layout of its own.
  const ColumnPlaces* ReportPlaces(const _SCallParaEntry& entry, const CCall& call);
  void UpdateNe(const _SCallParaEntry& entry);
  /// The id of an element name, made when first asked for.
  uint32_t ElementId(const std::string& name);
  /// What an address's text follows from: the IE's catalogue node, number and bits.
  struct NeTextKey {
    const _CtiNodeInfo* node;
    uint32_t value;
    uint32_t shape;  // bit count << 3 | first bit's place in its byte
    uint64_t bits;
    bool operator==(const NeTextKey&) const = default;
  };
  struct NeTextKeyHash {
    size_t operator()(const NeTextKey& k) const {
      // Every field reaches the low bits, which pick the slot.
      uint64_t h = (k.bits ^ (uint64_t(k.value) << 32 | k.shape)) * 0x9E3779B97F4A7C15ull;
      h ^= uint64_t(reinterpret_cast<uintptr_t>(k.node)) * 0xC2B2AE3D27D4EB4Full;
      return size_t(h ^ (h >> 31));
    }
  };
  static std::optional<NeTextKey> NeTextKeyOf(const _SCorrParaDef& para, const _SIE_Value& ie,
                                              std::span<const uint8_t> payload);
  void WriteIndexRows();
  std::span<const uint8_t> Payload() const;
  _STimeVal FrameTime() const;

  SessionInterface* m_session;
  int32_t m_reserved = 0;
  std::string m_name;
  std::list<std::unique_ptr<CCorrParaInstance>> m_listA, m_listB;
  std::unordered_map<_SIeRef, std::unique_ptr<_SIeIndexEntry>, IeRefHash> m_ieIndex;
  std::list<std::vector<std::unique_ptr<CCorrParaSet>>> m_unindexedSets;
  std::unordered_map<std::string, std::unique_ptr<CCorrSetIndex>> m_setIndexes;
  std::deque<CCallUplinkInfo*> m_directions;  // the views' view of m_directionStore
  std::list<CCallUplinkInfo> m_directionStore;
  uint32_t m_endedCount = 0;
  uint32_t m_begunCount = 0;
  CDecRes* m_decRes = nullptr;
  const _SFrame* m_frame = nullptr;
  CCall* m_currentCall = nullptr;
  std::vector<ICallStat*> m_states;
  CCallIO* m_store = nullptr;
  _SCallTraceInstance* m_instance = nullptr;                  // the store's record of this instance
  std::map<std::string, CNetworkElement*> m_networkElements;  // the views' view of m_elementStore
  std::list<CNetworkElement> m_elementStore;
  std::unordered_map<std::string, std::string> m_addressNames;  // address text -> element name
  // The entry of m_addressNames an IE's bits gave (entries are never removed, so they stay put),
  // with the id of its element's name, so that a known address is told without reading it.
  struct NeText {
    std::pair<const std::string, std::string>* named = nullptr;
    uint32_t nameId = 0;
  };
  FlatLookup<NeTextKey, NeText, NeTextKeyHash> m_neTexts;
  std::unordered_map<std::string, uint32_t> m_elementIds;                         // element name -> id
  std::unordered_map<const _SCallParaEntry*, std::vector<uint32_t>> m_neParaIds;  // per parameter
  // Key entries of ended calls, kept to be refilled for new calls' keys without allocating.
  std::list<std::unique_ptr<_SCorrKeyEntry>> m_spareEntries;
  static constexpr size_t kSpareEntries = 4096;
  CCorrKeySet m_lookupKey;                     // see LookupKey
  std::vector<const _SIE_Value*> m_keyIes;     // LookupKey's values, in set order
  std::vector<const _SIE_Value*> m_keyFirsts;  // and those it lays out, in name order
  std::unordered_map<const CCorrParaSet*, ColumnPlaces> m_reportPlaces;  // see ReportPlaces
  std::vector<const _SIE_Value*> m_reportIes;                            // ReportParas' values
  ColumnPlaces m_endPlaces;  // of "Call ID" and "Call Duration", which EndCall sets
  CCorrValue m_stateValue;   // the key value of the state being walked
  // The active calls by correlation id, one reference each: the ids are always m_endedCount,
  // m_endedCount + 1, ... in turn, so the call of id k is at place k - m_endedCount.
  std::deque<CCall*> m_activeCalls;
  // Ended, not yet handed to the store, with their Call IDs: the node hands them over in the
  // same step, so there are few.
  std::deque<std::pair<uint32_t, CCall*>> m_endedCalls;
  bool m_loaded = false;
  std::unique_ptr<CTimeoutCallMnger> m_timeouts;
  std::shared_ptr<CCallPool> m_callPool;  // where new calls come from
  _STimeVal m_lastTick{0, 0};
  bool m_ticked = false;  // a tick has come; before it the last tick is the latest frame time
  CCallProcessorNode* m_node;
  CCall* m_handedOver = nullptr;
  struct IndexRow {
    uint32_t callId = 0;
    bool ended = false;
  };
  // Index rows not yet written, by internal id from m_firstPendingRow on: internal ids are given
  // in turn as calls begin.
  std::deque<IndexRow> m_pendingIndexRows;
  uint32_t m_firstPendingRow = 0;
  int m_moves = 0;               // steps of "action_try_move_next_stat" taken for the current message
  bool m_movesExceeded = false;  // a message took more steps than allowed
  bool m_movesReported = false;
};
