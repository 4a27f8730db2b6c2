#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

namespace presenter_detail {

/// A bump allocator over one block: allocations are 8-byte aligned and zero-filled unless said
/// otherwise, a reset gives the whole block back at once. The block is allocated once and reused.
/// Texts are written in place and packed without alignment (TextRoom, KeepText).
class ViewArena {
 public:
  /// Makes the block hold at least bytes; what the arena handed out before is gone. False (the
  /// arena unchanged) when memory runs out.
  bool Reserve(uint64_t bytes) {
    if (bytes <= size_) {
      used_ = 0;
      return true;
    }
    std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[bytes]);
    if (!block) return false;
    block_ = std::move(block);
    size_ = bytes;
    used_ = 0;
    return true;
  }

  /// n zeroed bytes; NULL when n is 0 or fewer bytes are free.
  void* Alloc(uint64_t n) {
    void* p = Take(n);
    if (p != nullptr) std::memset(p, 0, n);
    return p;
  }

  /// An array of count zeroed objects of a trivial type; NULL when it does not fit.
  template <class T>
  T* AllocArray(uint64_t count) {
    if (count == 0 || count > size_ / sizeof(T)) return nullptr;
    return static_cast<T*>(Alloc(count * sizeof(T)));
  }

  /// The same without zeroing, for arrays whose every element the caller writes before anyone
  /// reads them: a large array is then written once, not zeroed first and written again later.
  template <class T>
  T* AllocArrayUnfilled(uint64_t count) {
    if (count == 0 || count > size_ / sizeof(T)) return nullptr;
    return static_cast<T*>(Take(count * sizeof(T)));
  }

  /// Where a text of at most room bytes (its NUL included) is written in place: the next free
  /// byte, not zeroed; NULL when room is 0 or fewer bytes are free. KeepText keeps what was
  /// written there; nothing else may be allocated in between.
  char* TextRoom(uint64_t room) {
    if (room == 0 || size_ - used_ < room) return nullptr;
    return reinterpret_cast<char*>(block_.get() + used_);
  }
  /// Keeps the first n bytes (n at most the room asked for) at the last TextRoom.
  void KeepText(uint64_t n) { used_ += n; }

  void Reset() { used_ = 0; }
  uint64_t Size() const { return size_; }
  uint64_t Used() const { return used_; }

 private:
  // n bytes as they are; NULL when n is 0 or fewer bytes are free.
  void* Take(uint64_t n) {
    if (n == 0) return nullptr;
    const uint64_t start = (used_ + kAlign - 1) & ~(kAlign - 1);
    if (start > size_ || size_ - start < n) return nullptr;
    used_ = start + n;
    return block_.get() + start;
  }

  static constexpr uint64_t kAlign = 8;
  std::unique_ptr<uint8_t[]> block_;
  uint64_t size_ = 0;  // bytes of block_
  uint64_t used_ = 0;  // bytes handed out since the last reset, with alignment padding
};

}  // namespace presenter_detail
