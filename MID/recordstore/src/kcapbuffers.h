#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

/// Write buffer of a capture-file writer. It always writes to the file its owner has open at the
/// time (through the owner's handle field), and it remembers how much of its contents has already
/// reached the file, so that a write that failed half-way is resumed, not repeated.
class CKCapFileWriteBuff {
 public:
  CKCapFileWriteBuff(const int* fd, uint32_t capacity);
  virtual ~CKCapFileWriteBuff() = default;

  uint32_t Capacity() const { return uint32_t(buffer_.size()); }
  /// Bytes buffered and not yet written out.
  uint32_t Used() const {
    return used_.load(std::memory_order_relaxed) - written_.load(std::memory_order_relaxed);
  }
  /// Room left behind the cursor.
  uint32_t Free() const { return Capacity() - used_.load(std::memory_order_relaxed); }
  /// Copies bytes behind the cursor; the caller has made sure they fit.
  void Append(const uint8_t* bytes, uint32_t length);
  /// Writes the buffered bytes to the owner's file, repeating after partial writes; then the buffer
  /// is empty. 0, or -1 when the file refuses bytes (those not yet written stay buffered).
  int WriteOut();

 private:
  std::vector<uint8_t> buffer_;
  std::atomic<uint32_t> used_{0};     ///< write cursor: bytes in the buffer; read by other threads
  std::atomic<uint32_t> written_{0};  ///< bytes at the front already in the file
  const int* fd_;                     ///< the owner's current file handle
};

/// Read buffer of a capture-file reader: records are handed out in place. It starts at 64 KiB and
/// grows for a larger record, up to the largest record the writer accepts.
class CKCapReadBuff {
 public:
  CKCapReadBuff(const int* fd, uint32_t capacity, uint32_t maxRecord);

  /// The next complete record at the cursor in *record: 1; 0 at the file's end with no bytes left;
  /// -1 for a record cut off by the file's end, one longer than the largest record, or a read error.
  int Next(const uint8_t** record, uint32_t* size);
  /// Drops what the buffer holds (after the file or its position changed).
  void Reset() { cursor_ = available_ = 0; }

 private:
  int Fill();

  std::vector<uint8_t> buffer_;
  uint32_t cursor_ = 0;     ///< start of the next record in the buffer
  uint32_t available_ = 0;  ///< bytes from the cursor on that came from the file
  uint32_t maxRecord_;      ///< a longer record is refused
  const int* fd_;           ///< the owner's current file handle
};
