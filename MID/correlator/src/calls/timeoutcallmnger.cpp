/*
 * Keeps calls in a doubly linked list in order of their last touch. Touch unlinks a call and
 * appends it at the tail. ExpireIdle walks from the head, so the longest untouched calls are
 * looked at first.
 */
#include "calls/timeoutcallmnger.h"

#include "calls/call.h"

int CTimeoutCallMnger::Remove(CCall* call) {
  if (m_tail == nullptr || call == nullptr) return -1;
  CCall* p = call->GetPrevious();
  CCall* n = call->GetNext();
  if (p && n) {
    p->SetNext(n);
    n->SetPrevious(p);
  } else if (!p && !n) {
    // A sole element has no neighbours either, so head and tail tell it from an unlinked call.
    if (call != m_head || call != m_tail) return -1;
    m_head = m_tail = nullptr;
  } else if (!p) {
    n->SetPrevious(nullptr);
    m_head = n;
  } else {
    p->SetNext(nullptr);
    m_tail = p;
  }
  call->SetPrevious(nullptr);
  call->SetNext(nullptr);
  return 0;
}

int CTimeoutCallMnger::Touch(CCall* call) {
  if (call == nullptr) return -1;
  if ((call->GetPrevious() || call->GetNext()) && Remove(call) != 0) return -1;
  if (m_tail == nullptr) {
    m_head = m_tail = call;
    call->SetPrevious(nullptr);
    call->SetNext(nullptr);
  } else if (call != m_tail) {
    m_tail->SetNext(call);
    call->SetPrevious(m_tail);
    call->SetNext(nullptr);
    m_tail = call;
  }
  return 0;
}

int CTimeoutCallMnger::ExpireIdle(const _STimeVal& now, const std::function<void(CCall*)>& end) {
  CCall* call = m_head;
  while (call != nullptr) {
    // With last activity at second 100, a call stays at 109 and expires at 110.
    if (uint32_t(now.tv_sec) < uint32_t(call->GetLastActivity().tv_sec) + kTimeoutSeconds) break;
    // Read first, because Remove clears the link.
    CCall* next = call->GetNext();
    Remove(call);
    end(call);
    call = next;
  }
  return 0;
}
