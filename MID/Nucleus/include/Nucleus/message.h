#pragma once

#include <atomic>
#include <cstdint>

#include "platform/export.h"

/// A reference-counted byte buffer: the unit of work that moves between threads and along
/// pipelines. It is freed when the last holder calls release; it cannot be copied.
class TALVEX_EXPORT CJEXMessage {
 public:
  /// Allocates size bytes of data (not cleared); the count starts at 1.
  explicit CJEXMessage(int size);
  CJEXMessage(const CJEXMessage&) = delete;
  CJEXMessage& operator=(const CJEXMessage&) = delete;

  /// The data buffer.
  unsigned char* DataPtr() { return data_; }
  /// Adds a reference; the count after the increment.
  long addRef();
  /// Drops a reference; the message destroys itself at 0. The caller must not touch it afterwards.
  void release();
  /// The current count (for tests and diagnostics).
  long refCount() const { return count_.load(std::memory_order_acquire); }

 protected:
  ~CJEXMessage();

 private:
  unsigned char* data_;
  std::atomic<int32_t> count_;
};

/// The allocator interface that sessions hand out.
class TALVEX_EXPORT CMsgMgrInterface {
 public:
  /// A new message with size bytes of data plus spare room; NULL when memory runs out.
  virtual CJEXMessage* AllocMsg(int size) = 0;

 protected:
  ~CMsgMgrInterface() = default;
};

/// The process-wide message allocator; every message carries 256 spare bytes behind what was asked.
class TALVEX_EXPORT CMsgMgr : public CMsgMgrInterface {
 public:
  static constexpr int SPARE_BYTES = 256;

  /// The allocator, made on the first call.
  static CMsgMgr* instance();

  CJEXMessage* AllocMsg(int size) override;
  virtual ~CMsgMgr() = default;
  int Init() { return 0; }
  void Release() {}
};
