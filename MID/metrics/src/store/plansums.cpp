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

bool FixedSize(_eAppRecordDataType type) {
  return type != APP_RECORD_DATA_STRING && type != APP_RECORD_DATA_BYTES && type != APP_RECORD_DATA_BLOB &&
         type != APP_RECORD_DATA_IPV6;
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

// Sets the item up to sum when it can: one measured value of the frame in an integer cell, an
// integer KPI value, an interval, and values of at most one dimension table of fixed-size
// dimensions from the frame.
void SetUpSums(CKpiFramePlan& plan, size_t index) {
  CKpiFramePlan::Item& planned = plan.items[index];
  CKpiItem& item = *planned.item;
  if (item.GetInterval() == 0 || planned.values.size() != 1) return;
  const CKpiFramePlan::Measured& measured = planned.values.front();
  const int32_t source = measured.source->source;
  const _eAppRecordDataType type = measured.cell->GetType();
  if ((source != KPI_SOURCE_PACKET && source != KPI_SOURCE_PACKET_LEN) ||
      (type != APP_RECORD_DATA_INT32 && type != APP_RECORD_DATA_UINT32 && type != APP_RECORD_DATA_INT64 &&
       type != APP_RECORD_DATA_UINT64))
    return;
  if (!kpi_number::IsInteger(item.getKpiMeasValue()->getValue()->GetType())) return;
  const int addend = SummedOperand(item);
  if (addend < 0) return;
  CAppRecordColumn* const* operands = item.GetOperandTable();
  CKpiItem::ColumnMap* values = nullptr;
  item.GetAllMeasValues(values);
  if (operands[addend] == measured.cell) {
    planned.literal = false;
  } else if (addend > kKpiOperand + int(values->size()) && operands[addend] &&
             kpi_number::IsInteger(operands[addend]->GetType())) {
    planned.literal = true;
    planned.constant = uint64_t(kpi_cell::detail::IntegerOf(kpi_cell::ValueOf(*operands[addend])));
  } else {
    return;
  }
  CKpiItem::ColumnMap* dims = nullptr;
  item.GetDimensions(dims);
  if (item.GetDimIndexed() && !dims->empty()) {
    size_t found = SIZE_MAX, count = 0;
    for (size_t t = 0; t < plan.tables.size(); ++t)
      if (plan.tables[t].item == &item) {
        found = t;
        ++count;
      }
    if (count != 1 || plan.tables[found].set == SIZE_MAX) return;
    for (size_t g : plan.sets[plan.tables[found].set].globals) {
      const int32_t from = plan.globals[g].source->source;
      if ((from != KPI_SOURCE_PACKET && from != KPI_SOURCE_PACKET_LEN) ||
          !FixedSize(plan.globals[g].cell->GetType()))
        return;
    }
    planned.table = found;
    plan.tables[found].sums = index;
  }
  planned.sums = true;
}

}  // namespace

void CKpiFramePlan::SetUpSummingItems() {
  for (size_t i = 0; i < items.size(); ++i) SetUpSums(*this, i);
}

uint64_t CKpiFramePlan::Addend(Item& item, uint32_t number, bool isNumber, bool packet) {
  if (isNumber) {
    item.number = number;
    item.packet = packet;
    item.pending = true;
  }
  if (item.literal) return item.constant;
  kpi_cell::Value v = kpi_cell::ValueOf(*item.values.front().cell);
  if (item.pending) kpi_number::ValueOf(v.type, item.number, item.packet, true, v);
  return uint64_t(kpi_cell::detail::IntegerOf(v));
}

void CKpiFramePlan::Flush() {
  if (!dirty) return;
  dirty = false;
  for (Item& planned : items) {
    if (!planned.sums) continue;
    if (planned.pending) {
      kpi_number::Store(*planned.values.front().cell, planned.number, planned.packet, true);
      planned.pending = false;
    }
    if (!planned.computed) continue;
    planned.computed = false;
    planned.item->MarkComputed();
    kpi_number::Add(*planned.item->getKpiMeasValue()->getValue(), planned.sum);
    planned.sum = 0;
  }
  for (Table& table : tables) {
    for (uint32_t n : table.used) {
      Table::Slot& slot = table.byCombo[n];
      SDimValue2KpiValue* value = slot.cache.value;
      kpi_number::Add(*value->m_ownValue->getValue(), slot.sum);
      slot.sum = 0;
      slot.listed = false;
      if (table.manager && value->m_timeoutKey)
        table.manager->Touch(value->m_timeoutKey, slot.lastTime, slot.lastUse);
    }
    table.used.clear();
  }
}

void CKpiFramePlan::StopSumming(Item& item) {
  Flush();
  item.sums = false;
  if (item.table != SIZE_MAX) tables[item.table].sums = SIZE_MAX;
  item.table = SIZE_MAX;
}
