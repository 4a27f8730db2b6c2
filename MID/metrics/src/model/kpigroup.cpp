/*
 * A group owns its items and deletes them when it is destroyed.
 */
#include "metrics/kpigroup.h"

#include "metrics/kpiitem.h"

CKpiGroup::CKpiGroup() = default;

CKpiGroup::~CKpiGroup() {
  for (CKpiItem* item : m_items) delete item;
}
