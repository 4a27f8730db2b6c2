#include "Nucleus/timeoutkey.h"

#include <cstdint>

bool CTimeOutKeyManager::addTimeoutKey(ITimeOutKey* key) {
  if (key == nullptr) return false;
  if (key->getPreviousKey() != nullptr || key->getNextKey() != nullptr || key == head_) {
    if (!removeTimeoutKey(key)) return false;
  }
  if (tail_ == nullptr) {
    head_ = tail_ = key;
    key->setPreviousKey(nullptr);
    key->setNextKey(nullptr);
  } else {
    tail_->setNextKey(key);
    key->setPreviousKey(tail_);
    key->setNextKey(nullptr);
    tail_ = key;
  }
  ++count_;
  return true;
}

bool CTimeOutKeyManager::removeTimeoutKey(ITimeOutKey* key) {
  if (head_ == nullptr || key == nullptr) return false;
  ITimeOutKey* previous = key->getPreviousKey();
  ITimeOutKey* next = key->getNextKey();
  bool unlinked = true;
  if (previous != nullptr && next != nullptr) {
    previous->setNextKey(next);
    next->setPreviousKey(previous);
  } else if (next != nullptr) {
    next->setPreviousKey(nullptr);
    head_ = next;
  } else if (previous != nullptr) {
    previous->setNextKey(nullptr);
    tail_ = previous;
  } else if (key == head_ && key == tail_) {
    head_ = tail_ = nullptr;
  } else {
    unlinked = false;
  }
  key->setPreviousKey(nullptr);
  key->setNextKey(nullptr);
  if (!unlinked) return false;
  --count_;
  return true;
}

bool CTimeOutKeyManager::getTimeoutKeys(ITimeOutKey*& first) {
  first = head_;
  return head_ != nullptr;
}

void CTimeOutKeyManager::tickCallback(const _STimeVal& now) {
  ITimeOutKey* key = head_;
  // Summed in 64 bits so that a time near the end of the 32-bit range cannot overflow.
  while (key != nullptr && int64_t{now.tv_sec} >= int64_t{key->getLatestTime().tv_sec} + timeoutSeconds_) {
    ITimeOutKey* next = key->getNextKey();
    removeTimeoutKey(key);
    delete key;
    key = next;
  }
}
