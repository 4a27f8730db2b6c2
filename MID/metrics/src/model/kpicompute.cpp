// What an item does on the pipeline thread: its mid formulas per frame, its dimension values and
// its final formula at each interval's end.

#include <algorithm>

#include "Nucleus/session.h"
#include "formula/cellmath.h"
#include "formula/program.h"
#include "metrics/dimvalue.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/dimtimeout.h"
#include "store/kpistore.h"

namespace {
constexpr int kKpiOperand = 8;
}

int CKpiItem::ComputeKPI(_SFrame*) {
  m_computedSinceRow = true;
  if (int(m_operands.size()) <= kKpiOperand) return 0;
  // A formula's operations run in place here once its first run has laid them out.
  auto evaluateAll = [&] {
    for (const auto& formula : m_midFormulas) {
      if (const CFormulaProgram* direct = formula->Direct())
        direct->Run(formula->GetOperandTable());
      else
        formula->Run(*m_evaluator);
    }
  };
  if (m_dimensions.empty() || !m_dimIndexed) {
    evaluateAll();
    return 0;
  }
  for (SDimValue2KpiValue* value : m_currDimValues) {
    if (!value->m_ownValue) continue;
    m_operands[kKpiOperand] = value->m_ownValue->getValue();
    evaluateAll();
  }
  m_operands[kKpiOperand] = m_kpiValue.getValue();
  return 0;
}

bool CKpiItem::HasOpenInterval() {
  return (m_dimIndexed && !m_dimensions.empty()) ? !m_currTickDimValues.empty() : m_computedSinceRow;
}

int CKpiItem::ComputeTickCallbackKPIValue(bool closing) {
  if (closing) {
    if (m_interval == 0 || !HasOpenInterval()) return -1;
  } else {
    ++m_tickCount;
    if (m_interval == 0) return -1;
    if (m_interval / 1000.0 > double(m_tickCount)) return -1;
  }
  CFormulaMem* final = FinalFormula();
  // A final formula without text does nothing: the usual case, run for nothing per value.
  if (int(m_operands.size()) > kKpiOperand && !final->GetFormula().empty()) {
    if (m_dimensions.empty() || !m_dimIndexed) {
      final->Run(*m_evaluator);
    } else {
      for (SDimValue2KpiValue* value : GetCurrTickDimension2KpiValues()) {
        if (!value->m_ownValue) continue;
        m_operands[kKpiOperand] = value->m_ownValue->getValue();
        final->Run(*m_evaluator);
      }
      m_operands[kKpiOperand] = m_kpiValue.getValue();
    }
  }
  m_tickCount = 0;
  return 0;
}

std::unique_ptr<CSessionAppRecordIO> CKpiItem::CreateSessionAppIOForDimValueIndex(SessionInterface* session,
                                                                                  std::string name) {
  auto io = std::make_unique<CSessionAppRecordIO>();
  const std::string series = DimValueSeriesName(name);
  if (session && session->GetRunMode() == RUN_MODE_OPEN) {
    if (io->Open(series.c_str(), session, APP_RECORD_FILE_KPI_TABLE, true) != 0) return nullptr;
    return io;
  }
  _SRecordDataDef def{};
  std::snprintf(def.name, sizeof def.name, "%s", "index");
  def.type = APP_RECORD_DATA_UINT32;
  if (io->Init(APP_RECORD_FILE_KPI_TABLE, 1, &def, series.c_str(), 1, session, true) != 0) return nullptr;
  return io;
}

SDimValue2KpiValue* CKpiItem::DimValueOf(SessionInterface* session, const std::string& key, CKpiIO* store) {
  if (auto it = m_allDimValues.find(key); it != m_allDimValues.end()) return it->second;
  if (auto back = m_droppedDimValues.find(key); back != m_droppedDimValues.end()) {
    // Back while rows of its earlier record are still queued: that record and its index table go
    // on, so that one writer alone writes the index table.
    SDimValue2KpiValue* value = back->second;
    m_droppedDimValues.erase(back);
    m_allDimValues[key] = value;
    // Whether the writer still holds rows of a value whose interval row is written depends on how
    // far the writer is: such a value takes the other columns as a new value would, so that what
    // its rows hold does not. (Its own value is what a new value would read back.)
    if (!value->m_inInterval) {
      value->m_currentColumns = nullptr;
      for (auto& [name, cell] : m_allColumns)
        if (name != m_name && cell)
          if (auto copy = value->m_kpiValues.find(name); copy != value->m_kpiValues.end())
            copy->second->setValue(*cell->getValue());
    }
    return value;
  }
  auto* value = new SDimValue2KpiValue;
  value->m_key = key;
  value->m_indexTable = CreateSessionAppIOForDimValueIndex(session, key);
  for (auto& [name, cell] : m_allColumns) {
    CMeasValue* copy = name == m_name ? &value->m_ownCopy : new CMeasValue;
    copy->setColumnName(name);
    if (name == m_name) {
      copy->setValue(*m_kpiValue.getValue());
      // A value met in an earlier run over the session goes on from its last stored value;
      // an item that resets starts every interval from zero anyway.
      if (!m_reset && value->m_indexTable && value->m_indexTable->GetTotalRecordNo() > 0 && store) {
        std::vector<CAppRecordColumn*>* row = nullptr;
        KpiRecordMap record;
        if (value->m_indexTable->ReadRecord(RECORD_NONE, row) == 0 && row &&
            store->ReadKpiRecordInto(m_name, IndexRecord(*row), &record) == 0)
          if (auto stored = record.find(m_name); stored != record.end() && stored->second)
            copy->setValue(*stored->second);
      }
      value->m_ownValue = copy;
    } else if (cell) {
      copy->setValue(*cell->getValue());
    }
    value->m_kpiValues[name] = copy;
  }
  m_allDimValues[key] = value;
  return value;
}

void CKpiItem::SetCurrDimMeasValue(SessionInterface* session, const std::string& key,
                                   const std::string& dimNames, CKpiIO* store) {
  DimKeyCache cache;
  SetCurrDimMeasValue(session, key, store ? store->GetDimTimeoutManager(dimNames, true) : nullptr, cache,
                      store);
}

void CKpiItem::SetCurrDimMeasValue(SessionInterface* session, const std::string& key,
                                   CDimValueTimeOutKeyManager* manager, DimKeyCache& cache, CKpiIO* store,
                                   bool touch) {
  if (!m_dimIndexed) return;
  // Only this thread takes values out of the all-values map, so a value found before is still
  // there while no value was dropped since. (An empty key is never cached.)
  SDimValue2KpiValue* value = cache.value && cache.drops == m_drops ? cache.value : nullptr;
  if (!value) {
    if (key.empty()) return;
    std::lock_guard lock(m_dimLock);
    value = DimValueOf(session, key, store);
    cache = {value, m_drops};
    // A manager over several dimensions has no items from the definitions: its values expire too.
    if (manager) manager->AddItem(this);
  }
  // Into the current values in key order, once; several dimension tables add several.
  if (m_currDimValues.empty()) {
    m_currDimValues.push_back(value);
  } else {
    auto at = m_currDimValues.end();
    while (at != m_currDimValues.begin() && (*(at - 1) == value || value->m_key < (*(at - 1))->m_key)) --at;
    if (at == m_currDimValues.end() || *at != value) m_currDimValues.insert(at, value);
  }
  EnterInterval(value);
  if (!manager || !store) return;
  if (!value->m_timeoutKey) value->m_timeoutKey = manager->GetKey(key, true);
  if (touch) manager->Touch(value->m_timeoutKey, store->CurrentTime(), store->NextUse());
}

void CKpiItem::EnterInterval(SDimValue2KpiValue* value) {
  if (value->m_inInterval) return;
  // Put in key order when the interval's values are asked for: no key is read here.
  m_tickSorted = m_currTickDimValues.empty();
  m_currTickDimValues.push_back(value);
  value->m_inInterval = true;
}

const CKpiItem::DimValueList& CKpiItem::GetCurrTickDimension2KpiValues() {
  if (!m_tickSorted) {
    const auto byKey = [](const SDimValue2KpiValue* a, const SDimValue2KpiValue* b) {
      return a->m_key < b->m_key;
    };
    // Values that were in the last ordering go back to their places there without comparing
    // their keys; only the others are sorted by key and placed among them.
    m_tickPlaces.assign(m_tickOrdered, nullptr);
    m_tickFresh.clear();
    for (SDimValue2KpiValue* value : m_currTickDimValues) {
      if (m_tickOrderings && value->m_tickOrdering == m_tickOrderings)
        m_tickPlaces[value->m_tickRank] = value;
      else
        m_tickFresh.push_back(value);
    }
    std::erase(m_tickPlaces, nullptr);
    if (!std::is_sorted(m_tickFresh.begin(), m_tickFresh.end(), byKey))
      std::sort(m_tickFresh.begin(), m_tickFresh.end(), byKey);
    auto out = m_currTickDimValues.begin();
    auto known = m_tickPlaces.begin();
    for (SDimValue2KpiValue* value : m_tickFresh) {
      const auto place = std::upper_bound(known, m_tickPlaces.end(), value, byKey);
      out = std::copy(known, place, out);
      *out++ = value;
      known = place;
    }
    std::copy(known, m_tickPlaces.end(), out);
    m_tickSorted = true;
  }
  // Numbered as this ordering, even when they came in order.
  ++m_tickOrderings;
  m_tickOrdered = m_currTickDimValues.size();
  for (size_t i = 0; i < m_currTickDimValues.size(); ++i) {
    m_currTickDimValues[i]->m_tickRank = uint32_t(i);
    m_currTickDimValues[i]->m_tickOrdering = m_tickOrderings;
  }
  return m_currTickDimValues;
}

void CKpiItem::DropDimValue(const std::string& key) {
  std::lock_guard lock(m_dimLock);
  auto it = m_allDimValues.find(key);
  if (it == m_allDimValues.end()) return;
  SDimValue2KpiValue* value = it->second;
  m_allDimValues.erase(it);
  ++m_drops;
  std::erase(m_currDimValues, value);
  // Its interval's row or queued index rows still need it.
  if (value->m_inInterval || Pending(*value))
    m_droppedDimValues[key] = value;
  else
    value->Release();
}

bool CKpiItem::Pending(const SDimValue2KpiValue& value) const {
  return value.Pending(m_writtenBatches ? m_writtenBatches->load(std::memory_order_acquire) : UINT64_MAX);
}

void CKpiItem::ReapDroppedDimValues() {
  std::lock_guard lock(m_dimLock);
  std::erase_if(m_droppedDimValues, [this](auto& entry) {
    if (entry.second->m_inInterval || Pending(*entry.second)) return false;
    entry.second->Release();
    return true;
  });
}

void CKpiItem::ClearCurrTickDimValues() {
  for (SDimValue2KpiValue* value : m_currTickDimValues) value->m_inInterval = false;
  m_currTickDimValues.clear();
  m_tickSorted = true;
  ++m_intervalsEnded;
}
