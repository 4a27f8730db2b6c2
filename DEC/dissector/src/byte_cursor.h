#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "platform/byteorder.h"

namespace dissector_detail {

/// Reads little-endian fields from a byte range; every read checks the bytes left first and fails
/// without moving when they are too few.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}

  size_t Remaining() const { return bytes_.size() - pos_; }
  size_t Position() const { return pos_; }

  bool U8(uint8_t& v) {
    if (Remaining() < 1) return false;
    v = bytes_[pos_++];
    return true;
  }
  bool U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    v = byteorder::ReadLE16(bytes_.data() + pos_);
    pos_ += 2;
    return true;
  }
  bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = byteorder::ReadLE32(bytes_.data() + pos_);
    pos_ += 4;
    return true;
  }
  /// p = the next n bytes, which the cursor then passes.
  bool Bytes(size_t n, const uint8_t*& p) {
    if (Remaining() < n) return false;
    p = bytes_.data() + pos_;
    pos_ += n;
    return true;
  }
  bool Skip(size_t n) {
    if (Remaining() < n) return false;
    pos_ += n;
    return true;
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;  // next byte to read; never above bytes_.size()
};

/// Appends little-endian fields to a byte vector and patches fields written earlier.
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : out_(out) {}

  size_t Position() const { return out_.size(); }

  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) {
    uint8_t b[2];
    byteorder::WriteLE16(b, v);
    out_.insert(out_.end(), b, b + 2);
  }
  void U32(uint32_t v) {
    uint8_t b[4];
    byteorder::WriteLE32(b, v);
    out_.insert(out_.end(), b, b + 4);
  }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void Zeros(size_t n) { out_.insert(out_.end(), n, 0); }

  void PatchU16(size_t at, uint16_t v) { byteorder::WriteLE16(out_.data() + at, v); }
  void PatchU32(size_t at, uint32_t v) { byteorder::WriteLE32(out_.data() + at, v); }

 private:
  std::vector<uint8_t>& out_;
};

}  // namespace dissector_detail
