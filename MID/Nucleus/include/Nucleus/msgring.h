#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/export.h"

class CJEXMessage;

/// The inbound queue of an active object: a ring of 4096 + 1 message pointers for exactly one
/// producer thread and one consumer thread, without a lock. It holds at most 4096 messages: it
/// is empty when the read index equals the write index and full when advancing the write index
/// would make it equal the read index.
class TALVEX_EXPORT CJEXMsgRing {
 public:
  static constexpr uint32_t CAPACITY = 4096 + 1;  ///< slots; one always stays free

  CJEXMsgRing();
  ~CJEXMsgRing();
  CJEXMsgRing(const CJEXMsgRing&) = delete;
  CJEXMsgRing& operator=(const CJEXMsgRing&) = delete;

  /// Producer side: stores msg behind the last message; false, and nothing stored, when full.
  bool put(CJEXMessage* msg);
  /// Consumer side: takes the oldest message into out; false, with out untouched, when empty.
  /// An empty result is sequentially consistent with the producer's last put, so a consumer
  /// that clears a sequentially consistent flag and then finds the ring empty knows that a
  /// producer putting later sees the cleared flag.
  bool get(CJEXMessage*& out);
  /// The number of queued messages (exact only when both sides are quiet).
  long size() const;

 private:
  std::unique_ptr<CJEXMessage*[]> slots_;  // CAPACITY pointers; a slot is read only after its index moved
  alignas(64) std::atomic<uint32_t> write_{0};  // next slot to fill; written only by the producer
  uint32_t cachedRead_ = 0;                     // producer's last look at read_
  alignas(64) std::atomic<uint32_t> read_{0};   // next slot to take; written only by the consumer
  uint32_t cachedWrite_ = 0;                    // consumer's last look at write_
};
