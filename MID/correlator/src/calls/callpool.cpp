/*
 * Recycles the released CCall objects of one instance through a stack guarded by a mutex. Take
 * pops a kept call or makes a new one stamped with the current generation, and Keep accepts a call
 * back while that stamp still matches. ColumnsChanged and Close swap the stack out under the lock
 * and delete its calls after letting go of it.
 */
#include "calls/callpool.h"

#include "calls/call.h"

CCallPool::CCallPool(std::string instanceName, CCallIO* store)
    : m_instanceName(std::move(instanceName)), m_store(store) {
  m_kept.reserve(kKept);  // no allocation while calls come back
}

CCallPool::~CCallPool() { FreeKept(std::move(m_kept)); }

CCall* CCallPool::Take() {
  CCall* call = nullptr;
  uint32_t generation = 0;
  {
    std::lock_guard lock(m_lock);
    generation = m_generation;
    if (!m_kept.empty()) {
      call = m_kept.back();
      m_kept.pop_back();
    }
  }
  if (call) {
    call->Reuse();
  } else {
    call = new CCall(m_instanceName, m_store, nullptr, true);
    // The generation was read under the first lock, so a call made while the columns change
    // carries the old number and Keep turns it away.
    call->m_poolGeneration = generation;
    // The calls of one set of columns share their names.
    std::lock_guard lock(m_lock);
    if (m_columnNames && call->m_columnNames && *m_columnNames == *call->m_columnNames)
      call->m_columnNames = m_columnNames;
    else
      m_columnNames = call->m_columnNames;
  }
  call->m_pool = shared_from_this();
  return call;
}

bool CCallPool::Keep(CCall* call) {
  std::lock_guard lock(m_lock);
  if (m_closed || call->m_poolGeneration != m_generation || m_kept.size() >= kKept) return false;
  m_kept.push_back(call);
  return true;
}

void CCallPool::ColumnsChanged() {
  std::vector<CCall*> kept;
  {
    std::lock_guard lock(m_lock);
    ++m_generation;
    kept.swap(m_kept);
  }
  FreeKept(std::move(kept));
}

void CCallPool::Close() {
  std::vector<CCall*> kept;
  {
    std::lock_guard lock(m_lock);
    m_closed = true;
    kept.swap(m_kept);
  }
  FreeKept(std::move(kept));
}

void CCallPool::FreeKept(std::vector<CCall*> calls) {
  for (CCall* call : calls) delete call;
}
