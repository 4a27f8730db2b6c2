#include "Nucleus/message.h"

#include <cstdint>
#include <new>

CJEXMessage::CJEXMessage(int size) : data_(new unsigned char[size > 0 ? size : 0]), count_(1) {}

CJEXMessage::~CJEXMessage() { delete[] data_; }

long CJEXMessage::addRef() { return count_.fetch_add(1, std::memory_order_relaxed) + 1; }

void CJEXMessage::release() {
  // acq_rel: the last releaser must see every write made by the other holders before freeing.
  if (count_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

CMsgMgr* CMsgMgr::instance() {
  static CMsgMgr allocator;
  return &allocator;
}

CJEXMessage* CMsgMgr::AllocMsg(int size) {
  if (size < 0 || size > INT32_MAX - SPARE_BYTES) return nullptr;
  try {
    return new CJEXMessage(size + SPARE_BYTES);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
