/*
 * Buffers capture records between memory and a descriptor that belongs to someone else and is
 * looked up through a pointer at each use. The write side collects bytes until WriteOut empties
 * it, and the read side refills itself and hands out whole records in place.
 */
#include "kcapbuffers.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>

#include "platform/byteorder.h"

CKCapFileWriteBuff::CKCapFileWriteBuff(const int* fd, uint32_t capacity) : buffer_(capacity), fd_(fd) {}

void CKCapFileWriteBuff::Append(const uint8_t* bytes, uint32_t length) {
  const uint32_t used = used_.load(std::memory_order_relaxed);
  // Nothing here checks the room, so a caller must compare length with Free first.
  std::memcpy(buffer_.data() + used, bytes, length);
  used_.store(used + length, std::memory_order_relaxed);
}

int CKCapFileWriteBuff::WriteOut() {
  uint32_t written = written_.load(std::memory_order_relaxed);
  const uint32_t used = used_.load(std::memory_order_relaxed);
  while (written < used) {
    if (*fd_ < 0) return -1;
    const ssize_t n = ::write(*fd_, buffer_.data() + written, used - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // Keeping the progress lets the next WriteOut start at the first byte the file has not
      // taken.
      written_.store(written, std::memory_order_relaxed);
      return -1;
    }
    written += uint32_t(n);
  }
  written_.store(0, std::memory_order_relaxed);
  used_.store(0, std::memory_order_relaxed);
  return 0;
}

CKCapReadBuff::CKCapReadBuff(const int* fd, uint32_t capacity, uint32_t maxRecord)
    : buffer_(capacity), maxRecord_(maxRecord), fd_(fd) {}

int CKCapReadBuff::Next(const uint8_t** record, uint32_t* size) {
  constexpr uint32_t kHeader = 14;
  for (;;) {
    uint64_t need = kHeader;
    if (available_ >= kHeader) {
      // The payload length sits at byte 10 of the header. Adding in 64 bits keeps a length near 4
      // GiB from wrapping to a small need.
      need = kHeader + uint64_t(byteorder::ReadLE32(buffer_.data() + cursor_ + 10));
      // A length no writer could have produced means the file is damaged: never size a buffer by it.
      if (need > maxRecord_) return -1;
      if (available_ >= need) {
        *record = buffer_.data() + cursor_;
        *size = uint32_t(need);
        cursor_ += uint32_t(need);
        available_ -= uint32_t(need);
        return 1;
      }
    }
    if (need > buffer_.size()) buffer_.resize(need);
    // Fill may move the contents, so a record handed out earlier is valid only until the next
    // call.
    const int got = Fill();
    if (got < 0) return -1;
    // Leftover bytes at the file's end are a truncated record, hence -1.
    if (got == 0) return available_ == 0 ? 0 : -1;
  }
}

// Moves the unread tail to the front and reads as much as fits behind it; the bytes read, 0 at the
// file's end, -1 on an error.
int CKCapReadBuff::Fill() {
  if (cursor_ != 0) {
    std::memmove(buffer_.data(), buffer_.data() + cursor_, available_);
    cursor_ = 0;
  }
  if (*fd_ < 0) return -1;
  size_t total = 0;
  while (available_ < buffer_.size()) {
    const ssize_t n = ::read(*fd_, buffer_.data() + available_, buffer_.size() - available_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    available_ += uint32_t(n);
    total += size_t(n);
  }
  // Next only tells negative, zero and positive apart, so 1 stands for any amount.
  return total > 0 ? 1 : 0;
}
