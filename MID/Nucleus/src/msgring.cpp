#include "Nucleus/msgring.h"

// Each side keeps its last look at the other side's index and reads the shared index again only
// when that look says full (producer) or empty (consumer), so a busy ring costs one shared write
// per message on each side.

CJEXMsgRing::CJEXMsgRing() : slots_(std::make_unique<CJEXMessage*[]>(CAPACITY)) {}

CJEXMsgRing::~CJEXMsgRing() = default;

bool CJEXMsgRing::put(CJEXMessage* msg) {
  const uint32_t at = write_.load(std::memory_order_relaxed);
  const uint32_t next = at + 1 == CAPACITY ? 0 : at + 1;
  if (next == cachedRead_) {
    // A plain look first, so that a producer spinning on a full ring does not keep the
    // consumer's index busy with synchronising reads; acquire once a slot is free, because the
    // consumer finished reading that slot before it moved the read index past it.
    if (next == read_.load(std::memory_order_relaxed)) return false;
    cachedRead_ = read_.load(std::memory_order_acquire);
  }
  slots_[at] = msg;
  // The slot's pointer, and everything the producer wrote into the message, are visible to the
  // consumer once it sees the index move. Sequentially consistent rather than just release, so
  // that the active object's wake-up protocol (a put, then a look at the consumer's flag, against
  // a clearing of the flag, then a look at the ring) cannot miss in both directions.
  write_.store(next, std::memory_order_seq_cst);
  return true;
}

bool CJEXMsgRing::get(CJEXMessage*& out) {
  const uint32_t at = read_.load(std::memory_order_relaxed);
  if (at == cachedWrite_) {
    cachedWrite_ = write_.load(std::memory_order_seq_cst);
    if (at == cachedWrite_) return false;
  }
  out = slots_[at];
  read_.store(at + 1 == CAPACITY ? 0 : at + 1, std::memory_order_release);
  return true;
}

long CJEXMsgRing::size() const {
  const uint32_t write = write_.load(std::memory_order_acquire);
  const uint32_t read = read_.load(std::memory_order_acquire);
  return static_cast<long>(write >= read ? write - read : write + CAPACITY - read);
}
