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
inline __attribute__((always_inline)) const _SProtocol_Value* CurrentInstance(const CDecCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->decRes == nullptr) return nullptr;
  const _SDecResRoot* root = ctxt->decRes->GetRoot();
  const uint32_t id = ctxt->protocolId;
  if (root == nullptr || id >= root->protocolCount || !presence::Test(root->protocolBits, id)) return nullptr;
  return root->headers[id].current;
}

// The first value of IE ieId in instance; NULL when it has none.
inline __attribute__((always_inline)) const _SIE_Value* FirstValue(const _SProtocol_Value* instance,
                                                                   uint32_t ieId) {
  if (instance == nullptr || ieId >= instance->ie_count) return nullptr;
  if (!presence::Test(instance->ie_bits, ieId)) return nullptr;
  return instance->slots[ieId].first;
}

}  // namespace

bool CCondition::Test(CDecCtxt* ctxt) const { return TestValues(FirstValue(CurrentInstance(ctxt), m_ieId)); }

bool CCondition::TestValues(const _SIE_Value* v) const {
  for (; v != nullptr; v = v->next) {
    const uint32_t u = v->value;
    const int32_t s = int32_t(u);
    switch (m_type) {
      case CONDITION_EQ:
        for (int32_t listed : m_valueList)
          if (s == listed) return true;
        break;
      case CONDITION_GT:
        if (s > m_singleValue) return true;
        break;
      case CONDITION_GE:
        if (s >= m_singleValue) return true;
        break;
      case CONDITION_LT:
        if (s < m_singleValue) return true;
        break;
      case CONDITION_LE:
        if (s <= m_singleValue) return true;
        break;
      case CONDITION_NE:
        if (s != m_singleValue) return true;
        break;
      case CONDITION_RNG:
        if (m_rangeLow <= u && u <= m_rangeHigh) return true;
        break;
      case CONDITION_PRES:
        return true;
      default:
        return false;
    }
  }
  return false;
}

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

void CProtocol::CompileSelection() {
  m_selectionCompiled = false;
  m_selectionTables.clear();
  m_walkedConditions.clear();
  if (!CDinProgram::Fusion()) return;
  for (uint32_t i = 0; i < m_selectors.size(); ++i) {
    for (uint32_t k = 0; k < m_selectors[i].GetConditionNum(); ++k) {
      const CCondition& condition = *m_selectors[i].GetCondition(k);
      if (condition.GetConditionType() != CONDITION_EQ) {
        m_walkedConditions.push_back({i, &condition});
        continue;
      }
      auto table = std::find_if(m_selectionTables.begin(), m_selectionTables.end(),
                                [&](const SelectionTable& t) { return t.ieId == condition.GetIeId(); });
      if (table == m_selectionTables.end())
        table = m_selectionTables.insert(m_selectionTables.end(), SelectionTable{condition.GetIeId(), {}});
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
  }
  m_selectionCompiled = true;
}

CProtocol* CProtocol::SelectProtocol(CDecCtxt* ctxt) {
  if (m_selectors.empty()) return m_pDefaultNextProtocol;
  // The instance is looked up once for all conditions: they all test the same protocol.
  const _SProtocol_Value* instance = CurrentInstance(ctxt);
  if (m_selectionCompiled) {
    // No instance: no condition holds.
    if (instance == nullptr) return m_pDefaultNextProtocol;
    // The first selector with a true condition: the lowest index among the walked conditions
    // that hold and the table entries of every value of each table's IE.
    uint32_t best = UINT32_MAX;
    for (const WalkedCondition& walked : m_walkedConditions) {
      if (walked.condition->TestValues(FirstValue(instance, walked.condition->GetIeId()))) {
        best = walked.selector;
        break;
      }
    }
    for (const SelectionTable& table : m_selectionTables) {
      for (const _SIE_Value* v = FirstValue(instance, table.ieId); v != nullptr; v = v->next) {
        const uint32_t selector = table.Find(v->value);
        if (selector < best) best = selector;
      }
    }
    return best != UINT32_MAX ? m_selectors[best].GetTarget() : m_pDefaultNextProtocol;
  }
  for (const CProtocolSelector& selector : m_selectors)
    if (selector.TestInstance(instance)) return selector.GetTarget();
  return m_pDefaultNextProtocol;
}

int CProtocol::Decode(CDecCtxt* ctxt) {
  if (ctxt == nullptr || ctxt->decRes == nullptr) return -1;
  CDecRes* res = ctxt->decRes;
  CProtocol* protocol = this;
  int stalled = 0;
  uint32_t lastPos = ctxt->bitPos, lastStart = ctxt->startBit, lastLength = ctxt->bitLength;
  // The chain is walked in a loop rather than by recursion, so that its length is bounded.
  for (int hop = 0;; ++hop) {
    if (hop != 0) {
      const bool same =
          ctxt->bitPos == lastPos && ctxt->startBit == lastStart && ctxt->bitLength == lastLength;
      stalled = same ? stalled + 1 : 0;
      if (stalled >= kMaxStalledHops || hop >= kMaxHops) {
        res->AddResultBits(DEC_RES_DATA_ENDED);
        return res->GetResultBits();
      }
      lastPos = ctxt->bitPos;
      lastStart = ctxt->startBit;
      lastLength = ctxt->bitLength;
    }

    res->SetLastProtocol(protocol);
    if (protocol->m_eType == PROTOCOL_TYPE_DIN) {
      protocol->m_pNextProtocol = nullptr;
      ctxt->protocolId = protocol->m_nProtocolId;
      const int bits = ctxt->cpu != nullptr && protocol->m_pProgram != nullptr
                           ? ctxt->cpu->Run(ctxt, protocol->m_pProgram)
                           : DEC_RES_DATA_ENDED;
      res->AddResultBits(bits);
    } else if (protocol->m_pReassemble != nullptr) {
      return res->GetResultBits() | protocol->m_pReassemble->Decode(ctxt);
    }

    CProtocol* next = protocol->SelectProtocol(ctxt);
    if (next == nullptr) return res->GetResultBits();
    if (ctxt->payload.set) {
      ctxt->bitPos = ctxt->startBit = ctxt->payload.beginBit;
      ctxt->bitLength = ctxt->payload.bitLength;
      ctxt->payload.set = 0;
    }
    protocol->m_pNextProtocol = next;
    ctxt->parentProtocolId = protocol->m_nProtocolId;
    protocol = next;
  }
}
