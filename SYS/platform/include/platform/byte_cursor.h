#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/byteorder.h"

namespace byteorder {

/// Reads little-endian fields from a byte range front to back. Every read checks the bytes left
/// first; a read that does not fit returns false and leaves the cursor and its output as they were.
class ByteCursor {
 public:
  explicit ByteCursor(std::span<const uint8_t> bytes) : m_bytes(bytes) {}

  /// Bytes not read yet.
  size_t Remaining() const { return m_bytes.size() - m_pos; }
  /// Bytes read so far: the offset of the next byte.
  size_t Position() const { return m_pos; }

  [[nodiscard]] bool U8(uint8_t& v) {
    if (Remaining() < 1) return false;
    v = m_bytes[m_pos++];
    return true;
  }
  [[nodiscard]] bool U16(uint16_t& v) {
    if (Remaining() < 2) return false;
    v = ReadLE16(m_bytes.data() + m_pos);
    m_pos += 2;
    return true;
  }
  [[nodiscard]] bool U32(uint32_t& v) {
    if (Remaining() < 4) return false;
    v = ReadLE32(m_bytes.data() + m_pos);
    m_pos += 4;
    return true;
  }
  [[nodiscard]] bool U64(uint64_t& v) {
    if (Remaining() < 8) return false;
    v = ReadLE64(m_bytes.data() + m_pos);
    m_pos += 8;
    return true;
  }
  /// p = the next n bytes, which the cursor then passes.
  [[nodiscard]] bool Bytes(size_t n, const uint8_t*& p) {
    if (Remaining() < n) return false;
    p = m_bytes.data() + m_pos;
    m_pos += n;
    return true;
  }
  [[nodiscard]] bool Skip(size_t n) {
    if (Remaining() < n) return false;
    m_pos += n;
    return true;
  }

 private:
  std::span<const uint8_t> m_bytes;
  size_t m_pos = 0;  // next byte to read; never above m_bytes.size()
};

}  // namespace byteorder
