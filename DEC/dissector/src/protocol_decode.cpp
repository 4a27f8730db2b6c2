// Decoding a frame protocol by protocol: run the protocol's program (or hand the frame to its
// reassembly module), then let its selectors choose the protocol that decodes the rest.

#include <algorithm>

#include "dissector/cpu.h"
#include "dissector/decctxt.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/reassemble.h"
#include "platform/presence_bits.h"

namespace {

// A chain of selectors may form a cycle. Hops that start where the previous one started (same
// position and window: nothing was consumed) end the chain after this many; a chain never takes
// more than kMaxHops hops in all.
constexpr int kMaxStalledHops = 16;
constexpr int kMaxHops = 1024;

// The instance of the protocol just decoded: with a protocol decoded twice in a frame, the inner
// instance's values choose what follows it. NULL when the protocol is absent from the frame.
inline __attribute__((always_inline)) const _SProtocol_Value* CurrentInstance(const _SDecResRoot* root,
                                                                              uint32_t id) {
  if (root == nullptr || id >= root->protocolCount || !presence::Test(root->protocolBits, id)) return nullptr;
  return root->headers[id].current;
}

inline __attribute__((always_inline)) const _SProtocol_Value* CurrentInstance(const CDecCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->decRes == nullptr) return nullptr;
  return CurrentInstance(ctxt->decRes->GetRoot(), ctxt->protocolId);
}

// The first value of IE ieId in instance; NULL when it has none.
inline __attribute__((always_inline)) const _SIE_Value* FirstValue(const _SProtocol_Value* instance,
                                                                   uint32_t ieId) {
  if (instance == nullptr || ieId >= instance->ie_count) return nullptr;
  if (!presence::Test(instance->ie_bits, ieId)) return nullptr;
  return instance->slots[ieId].first;
}

// Whether a value of the chain from v satisfies holds.
template <class Holds>
inline __attribute__((always_inline)) bool AnyValue(const _SIE_Value* v, Holds holds) {
  for (; v != nullptr; v = v->next)
    if (holds(v->value)) return true;
  return false;
}

// Whether a value of the chain from v satisfies condition. Inline, for selection, which runs after
// every protocol of every frame; the comparison is chosen once for the whole chain.
inline __attribute__((always_inline)) bool TestChain(const CCondition& condition, const _SIE_Value* v) {
  const int32_t single = condition.GetSingleValue();
  switch (condition.GetConditionType()) {
    case CONDITION_EQ:
      return AnyValue(v, [&](uint32_t u) {
        for (int32_t listed : condition.GetValueList())
          if (int32_t(u) == listed) return true;
        return false;
      });
    case CONDITION_GT:
      return AnyValue(v, [single](uint32_t u) { return int32_t(u) > single; });
    case CONDITION_GE:
      return AnyValue(v, [single](uint32_t u) { return int32_t(u) >= single; });
    case CONDITION_LT:
      return AnyValue(v, [single](uint32_t u) { return int32_t(u) < single; });
    case CONDITION_LE:
      return AnyValue(v, [single](uint32_t u) { return int32_t(u) <= single; });
    case CONDITION_NE:
      return AnyValue(v, [single](uint32_t u) { return int32_t(u) != single; });
    case CONDITION_RNG: {
      const uint32_t low = condition.GetRangeLow(), high = condition.GetRangeHigh();
      return AnyValue(v, [low, high](uint32_t u) { return low <= u && u <= high; });
    }
    case CONDITION_PRES:
      return v != nullptr;
    default:
      return false;
  }
}

}  // namespace

bool CCondition::Test(CDecCtxt* ctxt) const { return TestValues(FirstValue(CurrentInstance(ctxt), m_ieId)); }

bool CCondition::TestValues(const _SIE_Value* values) const { return TestChain(*this, values); }

bool CProtocolSelector::Test(CDecCtxt* ctxt) const { return TestInstance(CurrentInstance(ctxt)); }

bool CProtocolSelector::TestInstance(const _SProtocol_Value* instance) const {
  for (const CCondition& condition : m_conditions)
    if (condition.TestValues(FirstValue(instance, condition.GetIeId()))) return true;
  return false;
}

uint32_t CProtocol::SelectionTable::FindSorted(uint32_t value) const {
  auto hit = std::lower_bound(entries.begin(), entries.end(), value,
                              [](const auto& entry, uint32_t v) { return entry.first < v; });
  return hit != entries.end() && hit->first == value ? hit->second : UINT32_MAX;
}

void CProtocol::SelectionTable::BuildHash() {
  multiplier = 0;
  buckets.clear();
  if (entries.empty()) return;
  // At most half the buckets are used, so that a multiplier that separates the values is found within
  // a few tries; past kMaxBits the table would cost more cache than the binary search.
  constexpr uint32_t kMaxBits = 12;
  constexpr int kTries = 64;
  uint32_t bits = 1;
  while (bits <= kMaxBits && (size_t(1) << bits) < 2 * entries.size()) ++bits;
  std::vector<uint8_t> used;
  for (; bits <= kMaxBits; ++bits) {
    // A fixed sequence of odd multipliers, so that every load of a stack builds the same table.
    uint32_t seed = 0x9E3779B9u;
    for (int attempt = 0; attempt < kTries; ++attempt, seed = seed * 0x5851F42Du + 0x14057B7Fu) {
      const uint32_t m = seed | 1u;
      const uint32_t s = 32 - bits;
      used.assign(size_t(1) << bits, 0);
      bool separated = true;
      for (size_t i = 0; i < entries.size() && separated; ++i)
        separated = used[uint32_t(entries[i].first * m) >> s]++ == 0;
      if (!separated) continue;
      multiplier = m;
      shift = s;
      buckets.assign(used.size(), Bucket{});
      for (const auto& [value, selector] : entries)
        buckets[uint32_t(value * m) >> s] = Bucket{value, selector};
      return;
    }
  }
}

void CProtocol::CompileSelection() {
  m_selectionIeCount = kNotCompiled;
  m_selectionTables.clear();
  m_probes.clear();
  m_guards.clear();
  m_selectPlan = m_laidOutPlan = m_selectors.empty() ? kNoSelectors : kWalked;
  m_selectMask = m_selectors.empty() ? 0 : uint8_t(1u << (m_nProtocolId % 8));
  if (!CDinProgram::Fusion() || m_selectors.empty()) return;
  const uint32_t ieCount = GetTotalIENum();
  // The compiled plan's probes, each with the lowest selector it can give: first the conditions
  // other than EQ, in selector order (their own selectors), then the tables below.
  std::vector<std::pair<Probe, uint32_t>> walked;
  for (uint32_t i = 0; i < m_selectors.size(); ++i) {
    for (uint32_t k = 0; k < m_selectors[i].GetConditionNum(); ++k) {
      const CCondition& condition = *m_selectors[i].GetCondition(k);
      const uint32_t ieId = condition.GetIeId();
      if (ieId >= ieCount) continue;
      if (condition.GetConditionType() != CONDITION_EQ) {
        Probe probe;
        probe.presenceByte = ieId / 8;
        probe.presenceMask = uint8_t(1u << (ieId % 8));
        probe.slot = uint32_t(ieId * sizeof(_SIE_Slot));
        probe.selector = i;
        if (condition.GetConditionType() == CONDITION_NE) {
          probe.kind = kProbeNotEqual;
          probe.value = uint32_t(condition.GetSingleValue());
        } else {
          probe.kind = kProbeWalked;
          probe.condition = &condition;
        }
        walked.emplace_back(probe, i);
        continue;
      }
      auto table = std::find_if(m_selectionTables.begin(), m_selectionTables.end(),
                                [&](const SelectionTable& t) { return t.ieId == ieId; });
      if (table == m_selectionTables.end()) {
        table = m_selectionTables.insert(m_selectionTables.end(), SelectionTable{});
        table->ieId = ieId;
        table->slot = uint32_t(ieId * sizeof(_SIE_Slot));
        table->presenceByte = ieId / 8;
        table->presenceMask = uint8_t(1u << (ieId % 8));
      }
      // The selectors are visited in order, so a value listed again keeps its first selector.
      for (int32_t listed : condition.GetValueList()) table->entries.emplace_back(uint32_t(listed), i);
    }
  }
  for (SelectionTable& table : m_selectionTables) {
    std::stable_sort(table.entries.begin(), table.entries.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    table.entries.erase(std::unique(table.entries.begin(), table.entries.end(),
                                    [](const auto& x, const auto& y) { return x.first == y.first; }),
                        table.entries.end());
    table.BuildHash();
    for (SelectionTable::Bucket& bucket : table.buckets)
      bucket.target =
          bucket.selector != UINT32_MAX ? m_selectors[bucket.selector].GetTarget() : m_pDefaultNextProtocol;
  }
  const bool tablesHashed = std::all_of(m_selectionTables.begin(), m_selectionTables.end(),
                                        [](const SelectionTable& table) { return table.multiplier != 0; });
  m_selectionIeCount = ieCount;
  // Two tables of the same values (a port pair: source or destination) are both looked up in the
  // first one.
  const bool pair =
      m_selectionTables.size() == 2 && m_selectionTables[0].entries == m_selectionTables[1].entries;
  m_selectPlan = !walked.empty() || !tablesHashed ? kCompiled
                 : m_selectionTables.size() == 1  ? kOneTable
                 : pair                           ? kHashedPair
                                                  : kHashedTables;
  // A run leaves instances of the program's IE count: the compiled plan serves them when it was
  // compiled for that count.
  m_laidOutPlan = m_pProgram != nullptr && m_pProgram->GetIeCount() == ieCount ? m_selectPlan : kWalked;
  if (m_selectPlan != kCompiled) return;
  // The compiled plan's probes: the walked conditions and the tables (a table of one value is
  // one comparison; one without values never holds), by their lowest selector.
  for (const SelectionTable& table : m_selectionTables) {
    if (table.entries.empty()) continue;
    Probe probe;
    probe.presenceByte = table.presenceByte;
    probe.presenceMask = table.presenceMask;
    probe.slot = table.slot;
    uint32_t low = UINT32_MAX;
    for (const auto& entry : table.entries) low = std::min(low, entry.second);
    if (table.entries.size() == 1) {
      probe.kind = kProbeEqualOne;
      probe.value = table.entries.front().first;
      probe.selector = table.entries.front().second;
    } else if (table.multiplier != 0) {
      probe.kind = kProbeHashed;
      probe.multiplier = table.multiplier;
      probe.shift = uint8_t(table.shift);
      probe.buckets = table.buckets.data();
    } else {
      probe.kind = kProbeSorted;
      probe.table = &table;
    }
    walked.emplace_back(probe, low);
  }
  std::stable_sort(walked.begin(), walked.end(),
                   [](const auto& x, const auto& y) { return x.second < y.second; });
  for (const auto& [probe, low] : walked) m_probes.push_back(probe);
  // One hashed table after comparisons with one value whose selectors are not above the table's:
  // the first comparison that holds chooses, else the table does.
  const auto hashed = [](const auto& probe) { return probe.first.kind == kProbeHashed; };
  if (std::count_if(walked.begin(), walked.end(), hashed) != 1) return;
  const auto& [table, tableLow] = *std::find_if(walked.begin(), walked.end(), hashed);
  for (const auto& [probe, low] : walked) {
    if (probe.kind == kProbeHashed) continue;
    if ((probe.kind != kProbeEqualOne && probe.kind != kProbeNotEqual) || probe.selector > tableLow) return;
  }
  m_guardedTable = table;
  for (auto [probe, low] : walked) {
    if (probe.kind == kProbeHashed) continue;
    // Equal to the value: a difference of 0; not equal: any difference but 0.
    const bool equal = probe.kind == kProbeEqualOne;
    probe.low = equal ? probe.value : probe.value + 1;
    probe.span = equal ? 0 : UINT32_MAX - 1;
    probe.target = m_selectors[probe.selector].GetTarget();
    m_guards.push_back(probe);
  }
  m_selectPlan = kGuardedTable;
  if (m_laidOutPlan == kCompiled) m_laidOutPlan = kGuardedTable;
}

namespace {

// The first value of a table's IE in instance, which has it.
template <class Table>
inline __attribute__((always_inline)) const _SIE_Value* TableValues(const _SProtocol_Value& instance,
                                                                    const Table& table) {
  return reinterpret_cast<const _SIE_Slot*>(reinterpret_cast<const char*>(instance.slots) + table.slot)
      ->first;
}

// The lowest selector below best among the table entries of every value of each table's IE (the
// tables are hashed).
template <class Tables>
inline __attribute__((always_inline)) uint32_t ProbeTables(const Tables& tables,
                                                           const _SProtocol_Value& instance, uint32_t best) {
  // Taken once for all tables.
  const uint8_t* const present = instance.ie_bits;
  const char* const slots = reinterpret_cast<const char*>(instance.slots);
  for (const auto& table : tables) {
    if (!(present[table.presenceByte] & table.presenceMask)) continue;
    const _SIE_Value* v = reinterpret_cast<const _SIE_Slot*>(slots + table.slot)->first;
    do {
      best = std::min(best, table.FindHashed(v->value));
      v = v->next;
    } while (v != nullptr);
  }
  return best;
}

}  // namespace

// The target of the lowest selector a hashed table (a SelectionTable or a hashed Probe) gives the
// values from `v` on; the usual IE of one value takes its bucket's target at once.
template <class Hashed>
inline __attribute__((always_inline)) CProtocol* CProtocol::HashedTarget(const Hashed& table,
                                                                         const _SIE_Value* v) const {
  const SelectionTable::Bucket& bucket = table.BucketOf(v->value);
  if (v->next == nullptr) return bucket.value == v->value ? bucket.target : m_pDefaultNextProtocol;
  uint32_t best = bucket.SelectorOf(v->value);
  for (v = v->next; v != nullptr; v = v->next) best = std::min(best, table.FindHashed(v->value));
  return best != UINT32_MAX ? m_selectors[best].GetTarget() : m_pDefaultNextProtocol;
}

inline __attribute__((always_inline)) CProtocol* CProtocol::SelectOneTable(
    const _SProtocol_Value& instance) const {
  // One IE chooses (a type field): the lowest selector among its values.
  const SelectionTable& table = m_selectionTables.front();
  if (!(instance.ie_bits[table.presenceByte] & table.presenceMask)) return m_pDefaultNextProtocol;
  return HashedTarget(table, TableValues(instance, table));
}

inline __attribute__((always_inline)) CProtocol* CProtocol::SelectPair(
    const _SProtocol_Value& instance) const {
  // The values of both IEs are looked up in the first table, which the second one equals.
  const SelectionTable& table = m_selectionTables[0];
  const SelectionTable& other = m_selectionTables[1];
  const uint8_t* present = instance.ie_bits;
  // A present IE has its first value.
  const bool first = present[table.presenceByte] & table.presenceMask;
  const bool second = present[other.presenceByte] & other.presenceMask;
  if (first && second) {
    const _SIE_Value* v = TableValues(instance, table);
    const _SIE_Value* w = TableValues(instance, other);
    // The usual IEs of one value each: the target of the bucket with the lower selector.
    if (v->next == nullptr && w->next == nullptr) {
      const SelectionTable::Bucket& bv = table.BucketOf(v->value);
      const SelectionTable::Bucket& bw = table.BucketOf(w->value);
      const uint32_t sv = bv.SelectorOf(v->value);
      const uint32_t sw = bw.SelectorOf(w->value);
      if (std::min(sv, sw) == UINT32_MAX) return m_pDefaultNextProtocol;
      return sv <= sw ? bv.target : bw.target;
    }
  }
  uint32_t best = UINT32_MAX;
  if (first) {
    const _SIE_Value* v = TableValues(instance, table);
    do {
      best = std::min(best, table.FindHashed(v->value));
      v = v->next;
    } while (v != nullptr);
  }
  if (second) {
    const _SIE_Value* v = TableValues(instance, other);
    do {
      best = std::min(best, table.FindHashed(v->value));
      v = v->next;
    } while (v != nullptr);
  }
  return best != UINT32_MAX ? m_selectors[best].GetTarget() : m_pDefaultNextProtocol;
}

__attribute__((noinline)) CProtocol* CProtocol::SelectCompiled(const _SProtocol_Value& instance) const {
  // The first selector with a true condition: the lowest selector among the probes that hold.
  // Every probe's IE id is below the instance's IE count (CompileSelection), and a present IE has
  // its first value.
  const uint8_t* const present = instance.ie_bits;
  const char* const slots = reinterpret_cast<const char*>(instance.slots);
  uint32_t best = UINT32_MAX;
  for (const Probe& probe : m_probes) {
    if (!(present[probe.presenceByte] & probe.presenceMask)) continue;
    const _SIE_Value* v = reinterpret_cast<const _SIE_Slot*>(slots + probe.slot)->first;
    bool holds;
    switch (probe.kind) {
      case kProbeHashed:
        do {
          best = std::min(best, probe.FindHashed(v->value));
          v = v->next;
        } while (v != nullptr);
        continue;
      case kProbeSorted:
        do {
          best = std::min(best, probe.table->FindSorted(v->value));
          v = v->next;
        } while (v != nullptr);
        continue;
      case kProbeEqualOne:
        holds = AnyValue(v, [value = probe.value](uint32_t u) { return u == value; });
        break;
      case kProbeNotEqual:
        holds = AnyValue(v, [value = probe.value](uint32_t u) { return u != value; });
        break;
      default:
        holds = TestChain(*probe.condition, v);
        break;
    }
    // A comparison's low is its selector: no later probe gives a lower one.
    if (holds) {
      best = std::min(best, probe.selector);
      break;
    }
  }
  return best != UINT32_MAX ? m_selectors[best].GetTarget() : m_pDefaultNextProtocol;
}

inline __attribute__((always_inline)) CProtocol* CProtocol::SelectGuarded(
    const _SProtocol_Value& instance) const {
  // The comparisons are in selector order, none above the table's lowest selector: the first that
  // holds for a value of its IE chooses.
  const uint8_t* const present = instance.ie_bits;
  const char* const slots = reinterpret_cast<const char*>(instance.slots);
  for (const Probe& guard : m_guards) {
    if (!(present[guard.presenceByte] & guard.presenceMask)) continue;
    // A present IE has its first value.
    const _SIE_Value* v = reinterpret_cast<const _SIE_Slot*>(slots + guard.slot)->first;
    // The usual IE of one value first.
    if (v->next == nullptr) {
      if (v->value - guard.low <= guard.span) return guard.target;
      continue;
    }
    do {
      if (v->value - guard.low <= guard.span) return guard.target;
      v = v->next;
    } while (v != nullptr);
  }
  const Probe& table = m_guardedTable;
  if (!(present[table.presenceByte] & table.presenceMask)) return m_pDefaultNextProtocol;
  return HashedTarget(table, reinterpret_cast<const _SIE_Slot*>(slots + table.slot)->first);
}

// Inline: the decode loop below is its only caller, and selection runs after every protocol.
inline __attribute__((always_inline)) CProtocol* CProtocol::SelectProtocol(const _SDecResRoot* root,
                                                                           uint32_t protocolId) {
  if (m_selectors.empty()) return m_pDefaultNextProtocol;
  // The instance is looked up once for all conditions: they all test the same protocol.
  const _SProtocol_Value* instance = CurrentInstance(root, protocolId);
  // The compiled selection holds for instances of the IE count it was compiled for (never for an
  // absent protocol, whose selectors all fail in the walk).
  if (instance != nullptr && instance->ie_count == m_selectionIeCount)
    return m_selectPlan == kOneTable ? SelectOneTable(*instance) : SelectCompiled(*instance);
  return SelectWalked(instance);
}

CProtocol* CProtocol::SelectWalked(const _SProtocol_Value* instance) const {
  for (const CProtocolSelector& selector : m_selectors)
    if (selector.TestInstance(instance)) return selector.GetTarget();
  return m_pDefaultNextProtocol;
}

inline __attribute__((always_inline)) CProtocol* CProtocol::SelectLaidOut() const {
  // An absent protocol's selectors all fail; without selectors the mask is 0.
  if (!(*m_presentByte & m_selectMask)) return m_pDefaultNextProtocol;
  // The instance has the program's IE count, which the layout fits.
  const _SProtocol_Value& instance = *m_header->current;
  // The plans of a type field, a port pair and a header's guarded type field are tested first.
  const SelectPlan plan = m_laidOutPlan;
  if (plan == kOneTable) return SelectOneTable(instance);
  if (plan == kHashedPair) return SelectPair(instance);
  if (plan == kGuardedTable) return SelectGuarded(instance);
  return SelectLaidOutOther(instance);
}

CProtocol* CProtocol::SelectLaidOutOther(const _SProtocol_Value& instance) const {
  switch (m_laidOutPlan) {
    case kHashedTables: {
      const uint32_t best = ProbeTables(m_selectionTables, instance, UINT32_MAX);
      return best != UINT32_MAX ? m_selectors[best].GetTarget() : m_pDefaultNextProtocol;
    }
    case kCompiled:
      return SelectCompiled(instance);
    default:
      return SelectWalked(&instance);
  }
}

bool CProtocol::FitsLayout(const CPU* cpu, const _SDecResRoot* root) const {
  return cpu != nullptr && m_pProgram != nullptr && root != nullptr && m_nProtocolId < root->protocolCount &&
         root->headers[m_nProtocolId].first->ie_count == m_pProgram->GetIeCount();
}

int CProtocol::Decode(CDecCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->decRes == nullptr) return -1;
  return DecodeChecked(ctxt, ctxt->decRes);
}

int CProtocol::DecodeChecked(CDecCtxt* ctxt, CDecRes* res) {
  // The result's root is laid out once: no run or module moves it.
  const _SDecResRoot* root = res->GetRoot();
  // Neither changes during a decode. Without a machine no program runs: no protocol holds the
  // serial number that then stands for the result.
  CPU* const cpu = ctxt->cpu;
  const uint64_t checkedFor = cpu != nullptr ? res->m_serial : UINT64_MAX;
  // The result bits are gathered here and given to the result where the decode ends or hands the
  // frame to a module.
  int bits = res->GetResultBits();
  CProtocol* protocol = this;
  int hops = 0;
  int stalled = 0;
  // The chain is walked in a loop rather than by recursion, so that its length is bounded.
  for (;;) {
    // Only the position is kept across the run: a run moves neither the window's start nor its
    // length, so that the payload mark alone can change them.
    const uint32_t pos = ctxt->bitPos;
    CProtocol* next;
    // The machine runs only a program whose IE count is the one the result laid out for it; once
    // found so, the protocol remembers the result. Only a din protocol is ever found so.
    if (__builtin_expect(protocol->m_checkedFor != checkedFor, 0) && protocol->m_eType == PROTOCOL_TYPE_DIN &&
        protocol->FitsLayout(cpu, root)) {
      const uint32_t id = protocol->m_nProtocolId;
      protocol->m_checkedFor = checkedFor;
      protocol->m_header = &root->headers[id];
      protocol->m_firstInstance = root->headers[id].first;
      protocol->m_presentByte = root->protocolBits + id / 8;
      // A run of the untouched protocol that begins fresh leaves its presence bit to the decode,
      // which sets it right before the run: for such a program the bit is the touched mark as
      // well (only runs make a protocol present, and Reset clears both kinds of marks).
      protocol->m_touchedByte =
          (protocol->m_pProgram->BeginsFresh() ? root->protocolBits : res->m_touched) + id / 8;
      protocol->m_touchedMask = uint8_t(1u << (id % 8));
    }
    if (__builtin_expect(protocol->m_checkedFor == checkedFor, 1)) {
      ctxt->protocolId = protocol->m_nProtocolId;
      // The run may change the protocol's instances from here on: the next Reset clears them.
      const bool untouched = CDecRes::Touch(protocol->m_touchedByte, protocol->m_touchedMask);
      bits |= CPU::Execute(cpu, ctxt, protocol->m_pProgram, protocol->m_firstInstance, untouched);
      next = protocol->SelectLaidOut();
    } else if (protocol->m_eType == PROTOCOL_TYPE_DIN) {
      const uint32_t id = protocol->m_nProtocolId;
      ctxt->protocolId = id;
      bits |= DEC_RES_DATA_ENDED;
      next = protocol->SelectProtocol(root, id);
    } else if (protocol->m_pReassemble != nullptr) {
      res->SetLastProtocol(protocol);
      res->AddResultBits(bits);
      return res->GetResultBits() | protocol->m_pReassemble->Decode(ctxt);
    } else {
      next = protocol->SelectProtocol(root, ctxt->protocolId);
    }
    protocol->m_pNextProtocol = next;
    // The last protocol is recorded only where the decode ends: nothing reads it on the way.
    if (next == nullptr) break;
    // A hop that starts where this one started (position and window) consumed nothing.
    bool same;
    if (ctxt->payload.set) {
      const uint32_t begin = ctxt->payload.beginBit;
      same = begin == pos && begin == ctxt->startBit && ctxt->payload.bitLength == ctxt->bitLength;
      ctxt->bitPos = ctxt->startBit = begin;
      ctxt->bitLength = ctxt->payload.bitLength;
      ctxt->payload.set = 0;
    } else {
      same = ctxt->bitPos == pos;
    }
    ctxt->parentProtocolId = protocol->m_nProtocolId;
    stalled = same ? stalled + 1 : 0;
    if (__builtin_expect(stalled >= kMaxStalledHops, 0) || __builtin_expect(++hops >= kMaxHops, 0)) {
      bits |= DEC_RES_DATA_ENDED;
      break;
    }
    protocol = next;
  }
  res->SetLastProtocol(protocol);
  res->AddResultBits(bits);
  return res->GetResultBits();
}
