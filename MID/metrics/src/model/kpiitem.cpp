/*
 * Keeps the columns that an item's formulas work on, and the formulas themselves. m_allColumns is
 * an index by name that owns nothing: it points at the time cell, the item's own value and the
 * store's dimension cells. Dimensions are entered with null cells first, and
 * UpdateDimensionMeasValue binds them later.
 */
#include "metrics/kpiitem.h"

#include "formula/cellmath.h"
#include "metrics/dimvalue.h"
#include "metrics/formula.h"
#include "metrics/kpiconfigtarget.h"
#include "recordstore/recordcolumn.h"

CKpiItem::CKpiItem()
    : m_evaluator(std::make_unique<CFormulaEvaluator>()), m_timeStamp(std::make_unique<CMeasValue>()) {
  m_timeStamp->setColumnName(kTimeColumn);
  kpi_cell::SetType(*m_timeStamp->getValue(), APP_RECORD_DATA_TIMESTAMP);
  m_allColumns[kTimeColumn] = m_timeStamp.get();
}

CKpiItem::~CKpiItem() {
  {
    std::lock_guard lock(m_dimLock);
    for (DimValueMap* map : {&m_allDimValues, &m_droppedDimValues}) {
      // Released rather than deleted: another holder may still need the value.
      for (auto& [key, value] : *map) value->Release();
      map->clear();
    }
    // The interval's values are the maps' (a dropped one waits among the dropped values).
    m_currTickDimValues.clear();
    m_currDimValues.clear();
  }
  for (auto& [name, value] : m_measValues) delete value;
}

int CKpiItem::GetChildCateoryKpiItem(std::list<CKpiItem*>*& out) {
  out = nullptr;
  return -1;
}

std::string CKpiItem::GetItemName() { return m_name; }

void CKpiItem::SetItemName(std::string name) {
  // An entry under the old name that points elsewhere belongs to another column and must survive
  // the rename.
  if (auto it = m_allColumns.find(m_name); it != m_allColumns.end() && it->second == &m_kpiValue)
    m_allColumns.erase(it);
  m_name = std::move(name);
  m_kpiValue.setColumnName(m_name);
  // A column of that name already ("time", a dimension) keeps its entry.
  m_allColumns.try_emplace(m_name, &m_kpiValue);
}

int CKpiItem::getAllColumns(ColumnMap*& out) {
  out = &m_allColumns;
  return 0;
}

int CKpiItem::GetDimensions(ColumnMap*& out) {
  out = &m_dimensions;
  return 0;
}

int CKpiItem::GetAllMeasValues(ColumnMap*& out) {
  out = &m_measValues;
  return 0;
}

// The item takes ownership. A different value of the same column name replaces and deletes the old
// one; the same pointer given again is kept.
int CKpiItem::AddMeasValues(std::vector<CMeasValue*>* values) {
  if (!values) return 0;
  for (CMeasValue* value : *values) {
    if (!value) continue;
    auto [it, added] = m_measValues.try_emplace(value->getColumnName(), value);
    if (!added && it->second != value) {
      delete it->second;
      it->second = value;
    }
  }
  return 0;
}

int CKpiItem::AddDimension(std::string name) {
  if (name == kTimeColumn || name == m_name) return -1;
  m_dimensions.try_emplace(name, nullptr);
  // Only this second use may move the name, as the line above still needs it.
  m_allColumns.try_emplace(std::move(name), nullptr);
  return 0;
}

void CKpiItem::AddMidFormula(std::string text) {
  m_midFormulas.push_back(std::make_unique<CFormulaMem>(std::move(text)));
}

// Created on first use, so callers never get null; without a text set, its formula is empty.
CFormulaMem* CKpiItem::FinalFormula() {
  if (!m_finalFormula) m_finalFormula = std::make_unique<CFormulaMem>();
  return m_finalFormula.get();
}

void CKpiItem::SetFinalFormula(std::string text) { FinalFormula()->SetFormula(std::move(text)); }

std::string CKpiItem::GetFinalFormula() { return FinalFormula()->GetFormula(); }

// A missing dimension keeps its previous cell and makes the result -1, but the others are still
// bound.
int CKpiItem::UpdateDimensionMeasValue(IKpiConfigTarget* store) {
  int result = 0;
  for (auto& [name, value] : m_dimensions) {
    CMeasValue* global = store ? store->FindGlobalDimension(name, true) : nullptr;
    if (!global) {
      result = -1;
      continue;
    }
    value = global;
    m_allColumns[name] = global;
  }
  return result;
}

int CCategoryKpiItems::GetChildCateoryKpiItem(std::list<CKpiItem*>*& out) {
  out = &m_children;
  return 0;
}
