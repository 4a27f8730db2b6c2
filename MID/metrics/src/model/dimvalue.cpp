#include "metrics/dimvalue.h"

#include "metrics/measvalue.h"
#include "recordstore/sessionrecordio.h"

SDimValue2KpiValue::SDimValue2KpiValue() = default;

SDimValue2KpiValue::~SDimValue2KpiValue() {
  if (m_indexTable) {
    m_indexTable->Flush();
    m_indexTable->CloseAll();
  }
  for (auto& [name, value] : m_kpiValues)
    if (value != &m_ownCopy) delete value;
}

long SDimValue2KpiValue::AddRef() { return m_refCount.fetch_add(1, std::memory_order_relaxed) + 1; }

long SDimValue2KpiValue::Release() {
  // The releasing thread that reaches 0 must see every write the other holders made before they
  // released: acquire-release on the count orders them before the destruction.
  const long left = m_refCount.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) delete this;
  return left;
}
