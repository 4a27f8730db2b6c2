// The plan's summing items: which items sum outside their cells, and their flush.

#include <algorithm>

#include "cellnumbers.h"
#include "dimtimeout.h"
#include "formula/program.h"
#include "frameplan.h"
#include "metrics/dimvalue.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"
#include "metrics/measvalue.h"

namespace {

constexpr int kKpiOperand = 8;

// How many combinations ahead the spread asks for the cache lines of the values it reaches.
constexpr size_t kAhead = 4;

bool FromFrame(const _SKpiDataSrc& source) {
  return source.source == KPI_SOURCE_PACKET || source.source == KPI_SOURCE_PACKET_LEN;
}

// The addend of "kpi = kpi + addend" when that is the item's only formula and its final formula
// changes nothing but the KPI value; -1 otherwise.
int SummedOperand(CKpiItem& item) {
  if (item.GetMidFormulas().size() != 1 || item.GetOperandCount() <= kKpiOperand) return -1;
  const CFormulaMem& mid = *item.GetMidFormulas().front();
  if (mid.GetOperandTable() != item.GetOperandTable()) return -1;
  if (const CFormulaMem* final = item.GetFinalFormulaMem(); final && !final->GetFormula().empty())
    if (!CFormulaProgram(*final).AssignsOnlyTo(kKpiOperand)) return -1;
  const int addend = CFormulaProgram(mid).AddendTo(kKpiOperand);
  return addend > kKpiOperand && addend < item.GetOperandCount() ? addend : -1;
}

// How the item sums, when it can: one measured value of the frame in a 32- or 64-bit integer
// cell, an integer KPI value, an interval, and values of at most one dimension table of
// fixed-size dimensions from the frame.
bool SumsAs(CKpiFramePlan& plan, CKpiFramePlan::Item& planned, CKpiFramePlan::Summed& out) {
  CKpiItem& item = *planned.item;
  if (item.GetInterval() == 0 || planned.values.size() != 1) return false;
  const CKpiFramePlan::Measured& measured = planned.values.front();
  const _eAppRecordDataType type = measured.cell->GetType();
  const bool packet = measured.source->source == KPI_SOURCE_PACKET;
  if (!FromFrame(*measured.source) || !kpi_number::IsInteger(item.getKpiMeasValue()->getValue()->GetType()))
    return false;
  // The cell's number as a formula reads it: int32 cells, and 64-bit cells of an IE, sign-extend.
  if (type == APP_RECORD_DATA_INT32 ||
      (packet && (type == APP_RECORD_DATA_INT64 || type == APP_RECORD_DATA_UINT64)))
    out.sign = true;
  else if (type != APP_RECORD_DATA_UINT32 && type != APP_RECORD_DATA_INT64 && type != APP_RECORD_DATA_UINT64)
    return false;
  const int addend = SummedOperand(item);
  if (addend < 0) return false;
  CAppRecordColumn* const* operands = item.GetOperandTable();
  if (operands[addend] != measured.cell) {
    // Else a literal: the operands after the measured values.
    if (addend <= kKpiOperand + int(planned.values.size()) || !operands[addend] ||
        !kpi_number::IsInteger(operands[addend]->GetType()))
      return false;
    out.literal = true;
    out.constant = uint64_t(kpi_cell::detail::IntegerOf(kpi_cell::ValueOf(*operands[addend])));
  }
  CKpiItem::ColumnMap* dims = nullptr;
  item.GetDimensions(dims);
  if (!item.GetDimIndexed() || dims->empty()) return true;
  size_t count = 0;
  for (size_t t = 0; t < plan.tables.size(); ++t)
    if (plan.tables[t].item == &item) {
      out.table = t;
      ++count;
    }
  if (count != 1 || plan.tables[out.table].set == SIZE_MAX) return false;
  for (size_t g : plan.sets[plan.tables[out.table].set].globals)
    if (!plan.globals[g].FixedFromFrame()) return false;
  return true;
}

}  // namespace

void CKpiFramePlan::SetUpSummingItems() {
  sources.clear();
  summed.clear();
  ownSums.clear();
  formulaItems.clear();
  for (size_t i = 0; i < items.size(); ++i) {
    Summed s;
    if (!SumsAs(*this, items[i], s)) {
      formulaItems.push_back(i);
      continue;
    }
    // Items of the same source share its fetch.
    const _SKpiDataSrc& source = *items[i].values.front().source;
    for (s.source = 0; s.source < sources.size(); ++s.source) {
      const _SKpiDataSrc& other = *sources[s.source].source;
      if (other.source == source.source &&
          (source.source == KPI_SOURCE_PACKET_LEN ||
           (other.protocolId == source.protocolId && other.ieId == source.ieId)))
        break;
    }
    if (s.source == sources.size()) {
      SumSource& added = sources.emplace_back();
      added.source = &source;
      added.packet = source.source == KPI_SOURCE_PACKET;
      added.protocolId = uint32_t(source.protocolId);
      added.ieId = uint32_t(source.ieId);
    }
    s.item = i;
    if (s.table == SIZE_MAX)
      ownSums.push_back(summed.size());
    else
      tables[s.table].sums = summed.size();
    items[i].summed = summed.size();
    summed.push_back(s);
  }
  // Pointers into summed and sources, now that they have their sizes.
  for (Summed& s : summed) {
    SumSource& source = sources[s.source];
    s.addend = s.literal ? &s.constant : s.sign ? &source.asSigned : &source.asUnsigned;
    s.now = &source.now3[s.literal ? 2 : s.sign ? 1 : 0];
    s.factor = s.literal ? s.constant : 1;
    s.word = size_t(s.now - source.now3) + 3 * s.source;
  }
  for (DimSet& set : sets) {
    set.adders.clear();
    for (size_t t : set.tables) {
      DimSet::Adder& adder = set.adders.emplace_back();
      if (tables[t].sums == SIZE_MAX) continue;
      const Summed& s = summed[tables[t].sums];
      adder = {s.now, s.factor, tables[t].sums, s.word};
    }
  }
}

uint64_t CKpiFramePlan::CellAddend(const Summed& item) const {
  return uint64_t(kpi_cell::detail::IntegerOf(kpi_cell::ValueOf(*items[item.item].values.front().cell)));
}

void CKpiFramePlan::SetUpFast() {
  fastRoot = SIZE_MAX;
  allGlobals = 0;
  usesPerMessage = 0;
  for (DimSet& set : sets) {
    usesPerMessage += set.tables.size();
    set.usesThrough = 0;
  }
  size_t through = 0;
  for (size_t s : setOrder) sets[s].usesThrough = through += sets[s].tables.size();
  if (!formulaItems.empty() || sets.empty()) return;
  for (const Global& global : globals) {
    if (!global.lazy || global.take == Global::Take::kNothing || !global.bit) return;
    allGlobals |= global.bit;
  }
  const size_t root = setOrder.front();
  if (sets[root].from != SIZE_MAX || !sets[root].combos.Fixed() ||
      sets[root].globals.size() > CGatheredCombos::kMostWords)
    return;
  for (size_t s = 0; s < sets.size(); ++s) {
    if (s != root && sets[s].from != root) return;
    for (const DimSet::Adder& adder : sets[s].adders)
      if (!adder.now) return;
  }
  fastRoot = root;
  std::vector<const uint64_t*> words;
  for (size_t g : sets[root].globals) words.push_back(&globals[g].word);
  gathering.Reset(std::move(words), sources.size());
  ownWords.assign(3 * sources.size(), 0);
  watched.clear();
  for (const DimSet& set : sets)
    for (size_t t : set.tables) watched.push_back({tables[t].item, tables[t].item->Drops()});
}

void CKpiFramePlan::SpreadGathered() {
  const size_t words = 3 * sources.size();
  // What the spread needs of every table over every set, in the order of setOrder, laid out
  // once for all combinations: what stays the same through a spread is read from here.
  lanes.clear();
  for (size_t s : setOrder) {
    DimSet& set = sets[s];
    const uint32_t* const byFrom = s == fastRoot ? nullptr : set.byFrom.data();
    const size_t width = set.tables.size();
    for (size_t i = 0; i < width; ++i) {
      Table& table = tables[set.tables[i]];
      // One use number per table of the set, as if each message had noted its use.
      lanes.push_back({byFrom, table.byCombo.data(), table.item, table.item->IntervalsEnded(), table.manager,
                       set.adders[i].factor, set.adders[i].word, set.usesThrough - width + 1 + i});
    }
  }
  const Lane* const laneBegin = lanes.data();
  const Lane* const laneEnd = laneBegin + lanes.size();
  // A value's first cache line is read here first, once an interval, after frames of decoding
  // have pushed it out: it is asked for some combinations ahead.
  const auto ahead = [&](uint32_t next) {
    for (const Lane* lane = laneBegin; lane != laneEnd; ++lane) {
      // The fields read first, the cell of its own KPI value after them, and its time-out key.
      const Table::Slot& slot = lane->slots[lane->byFrom ? lane->byFrom[next] : next];
      __builtin_prefetch(slot.cache.value);
      __builtin_prefetch(slot.cache.value->m_ownCopy.getValue());
      __builtin_prefetch(slot.keyAhead);
    }
  };
  uint64_t* const own = ownWords.data();
  gathering.Spread<kAhead>(ahead, [&](uint32_t c, uint64_t base, const _STimeVal& time, const uint64_t* sum) {
    // Each value takes its sum, its place in the interval and its last use at once, while its
    // lines are at hand.
    for (const Lane* lane = laneBegin; lane != laneEnd; ++lane) {
      Table::Slot& slot = lane->slots[lane->byFrom ? lane->byFrom[c] : c];
      SDimValue2KpiValue* const value = slot.cache.value;
      kpi_number::Add(*value->m_ownValue->getValue(), lane->factor * sum[lane->word]);
      // The first use in an interval enters the value in the interval's values.
      if (slot.interval != lane->interval) {
        lane->item->EnterInterval(value);
        slot.interval = lane->interval;
      }
      SDimValueTimeoutKey* const key = value->m_timeoutKey;
      slot.keyAhead = key;
      const uint64_t use = base + lane->use;
      if (lane->manager && key && key->m_use < use) lane->manager->Touch(key, time, use);
    }
    // Every gathered message has its addends in the items without a table too.
    for (size_t w = 0; w < words; ++w) own[w] += sum[w];
  });
  for (size_t i : ownSums) summed[i].sum += summed[i].factor * ownWords[summed[i].word];
  std::fill(ownWords.begin(), ownWords.end(), 0);
}

void CKpiFramePlan::SeeDrops() {
  if (fastRoot == SIZE_MAX) return;
  bool dropped = false;
  for (Watched& w : watched)
    if (w.item->Drops() != w.drops) {
      w.drops = w.item->Drops();
      dropped = true;
    }
  if (dropped) ++slotEpoch;
}

void CKpiFramePlan::Flush() {
  if (!dirty) return;
  dirty = false;
  if (fastRoot != SIZE_MAX) SpreadGathered();
  for (Summed& s : summed) {
    const SumSource& source = sources[s.source];
    if (!s.active) continue;
    CKpiItem& item = *items[s.item].item;
    if (source.pending)
      kpi_number::Store(*items[s.item].values.front().cell, source.number, source.packet, true);
    if (!source.seen) continue;
    item.MarkComputed();
    kpi_number::Add(*item.getKpiMeasValue()->getValue(), s.sum);
    s.sum = 0;
  }
  for (SumSource& source : sources) source.pending = source.seen = false;
  for (Table& table : tables) {
    for (uint32_t n : table.used) {
      Table::Slot& slot = table.byCombo[n];
      SDimValue2KpiValue* value = slot.cache.value;
      uint64_t& sum = SumOf(table, n);
      kpi_number::Add(*value->m_ownValue->getValue(), sum);
      sum = 0;
      slot.listed = false;
      // A later use may have been told already, by the spread.
      if (table.manager && value->m_timeoutKey && value->m_timeoutKey->m_use < slot.lastUse)
        table.manager->Touch(value->m_timeoutKey, slot.lastTime, slot.lastUse);
    }
    table.used.clear();
  }
  // Uses noted for a whole set by messages that did not gather; a later use of the value was
  // told above.
  for (DimSet& set : sets) {
    const size_t width = set.tables.size();
    for (uint32_t n : set.used) {
      DimSet::Hot& use = set.hot[n];
      uint64_t number = use.last - width;
      for (size_t i = 0; i < width; ++i) {
        Table& table = tables[set.tables[i]];
        SDimValue2KpiValue* value = table.byCombo[n].cache.value;
        uint64_t& sum = set.sums[size_t(n) * width + i];
        kpi_number::Add(*value->m_ownValue->getValue(), sum);
        sum = 0;
        ++number;
        if (table.manager && value->m_timeoutKey && value->m_timeoutKey->m_use < number)
          table.manager->Touch(value->m_timeoutKey, use.time, number);
      }
      use.listed = false;
    }
    set.used.clear();
  }
}

void CKpiFramePlan::StopSumming(Summed& item) {
  Flush();
  ++epoch;
  ++slotEpoch;
  fastRoot = SIZE_MAX;  // gathered nothing since the flush
  // Left in summed, inactive, so that no message adds to it.
  item.active = false;
  items[item.item].summed = SIZE_MAX;
  formulaItems.insert(std::lower_bound(formulaItems.begin(), formulaItems.end(), item.item), item.item);
  if (item.table != SIZE_MAX) tables[item.table].sums = SIZE_MAX;
  item.table = SIZE_MAX;
  std::erase(ownSums, size_t(&item - summed.data()));
}
