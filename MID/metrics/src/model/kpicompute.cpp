// What an item does on the pipeline thread: its mid formulas per frame, its dimension values and
// its final formula at each interval's end.

#include "Nucleus/session.h"
#include "formula/cellmath.h"
#include "metrics/dimvalue.h"
#include "metrics/formula.h"
#include "metrics/kpiitem.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/sessionrecordio.h"
#include "store/kpistore.h"

namespace {
constexpr int kKpiOperand = 8;
}

int CKpiItem::ComputeKPI(_SFrame*) {
  m_computedSinceRow = true;
  if (int(m_operands.size()) <= kKpiOperand) return 0;
  auto evaluateAll = [&] {
    for (const auto& formula : m_midFormulas) m_evaluator->Evaluate(formula.get());
  };
  if (m_dimensions.empty() || !m_dimIndexed) {
    evaluateAll();
    return 0;
  }
  for (auto& [key, value] : m_currDimValues) {
    auto own = value->m_kpiValues.find(m_name);
    if (own == value->m_kpiValues.end()) continue;
    m_operands[kKpiOperand] = own->second->getValue();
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
  if (int(m_operands.size()) > kKpiOperand) {
    if (m_dimensions.empty() || !m_dimIndexed) {
      m_evaluator->Evaluate(final);
    } else {
      for (auto& [key, value] : m_currTickDimValues) {
        auto own = value->m_kpiValues.find(m_name);
        if (own == value->m_kpiValues.end()) continue;
        m_operands[kKpiOperand] = own->second->getValue();
        m_evaluator->Evaluate(final);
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

void CKpiItem::SetCurrDimMeasValue(SessionInterface* session, const std::string& key,
                                   const std::string& dimNames, CKpiIO* store) {
  if (key.empty() || !m_dimIndexed) return;
  SDimValue2KpiValue* value = nullptr;
  {
    std::lock_guard lock(m_dimLock);
    if (auto it = m_allDimValues.find(key); it != m_allDimValues.end()) {
      value = it->second;
    } else if (auto back = m_droppedDimValues.find(key); back != m_droppedDimValues.end()) {
      // Back while rows of its earlier record are still queued: that record, its values and its
      // index table go on, so that one writer alone writes the index table.
      value = back->second;
      m_droppedDimValues.erase(back);
      m_allDimValues[key] = value;
    } else {
      value = new SDimValue2KpiValue;
      value->m_indexTable = CreateSessionAppIOForDimValueIndex(session, key);
      for (auto& [name, cell] : m_allColumns) {
        auto* copy = new CMeasValue;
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
        } else if (cell) {
          copy->setValue(*cell->getValue());
        }
        value->m_kpiValues[name] = copy;
      }
      m_allDimValues[key] = value;
    }
    m_currDimValues[key] = value;
    if (m_currTickDimValues.try_emplace(key, value).second) value->AddRef();
  }
  if (!store) return;
  CDimValueTimeOutKeyManager* manager = store->GetDimTimeoutManager(dimNames, true);
  // A manager over several dimensions has no items from the definitions: its values expire too.
  manager->AddItem(this);
  if (!value->m_timeoutKey) value->m_timeoutKey = manager->GetKey(key, true);
  value->m_timeoutKey->setLatestTime(store->CurrentTime());
  manager->addTimeoutKey(value->m_timeoutKey);
}

void CKpiItem::DropDimValue(const std::string& key) {
  std::lock_guard lock(m_dimLock);
  auto it = m_allDimValues.find(key);
  if (it == m_allDimValues.end()) return;
  SDimValue2KpiValue* value = it->second;
  m_allDimValues.erase(it);
  m_currDimValues.erase(key);
  if (value->RefCount() > 1)
    m_droppedDimValues[key] = value;
  else
    value->Release();
}

void CKpiItem::ReapDroppedDimValues() {
  std::lock_guard lock(m_dimLock);
  std::erase_if(m_droppedDimValues, [](auto& entry) {
    if (entry.second->RefCount() > 1) return false;
    entry.second->Release();
    return true;
  });
}

void CKpiItem::ClearCurrTickDimValues() {
  for (auto& [key, value] : m_currTickDimValues) value->Release();
  m_currTickDimValues.clear();
}
