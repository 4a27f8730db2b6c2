#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "platform/byteorder.h"

namespace byteorder {

/// Appends little-endian fields to a byte vector, and patches fields it wrote earlier (a length
/// known only once what it counts is written).
class ByteWriter {
 public:
  explicit ByteWriter(std::vector<uint8_t>& out) : m_out(out) {}

  /// Bytes in the vector: the offset of the next byte written.
  size_t Position() const { return m_out.size(); }

  void U8(uint8_t v) { m_out.push_back(v); }
  void U16(uint16_t v) { Put<2>(v, WriteLE16); }
  void U32(uint32_t v) { Put<4>(v, WriteLE32); }
  void U64(uint64_t v) { Put<8>(v, WriteLE64); }
  void Bytes(const void* p, size_t n) {
    auto* b = static_cast<const uint8_t*>(p);
    m_out.insert(m_out.end(), b, b + n);
  }
  void Zeros(size_t n) { m_out.insert(m_out.end(), n, 0); }

  /// Overwrites a field written before; the field lies wholly within the bytes written so far.
  void PatchU16(size_t at, uint16_t v) { WriteLE16(m_out.data() + at, v); }
  void PatchU32(size_t at, uint32_t v) { WriteLE32(m_out.data() + at, v); }

 private:
  template <size_t N, typename T>
  void Put(T v, void (*write)(uint8_t*, T)) {
    uint8_t b[N];
    write(b, v);
    m_out.insert(m_out.end(), b, b + N);
  }

  std::vector<uint8_t>& m_out;
};

/// Writes little-endian fields front to back into a byte range of fixed size. Every write checks
/// the room left first; a write that does not fit writes nothing, returns false and leaves the
/// writer where it was.
class SpanWriter {
 public:
  explicit SpanWriter(std::span<uint8_t> out) : m_out(out) {}

  /// Room not written yet.
  size_t Remaining() const { return m_out.size() - m_pos; }
  /// Bytes written so far: the offset of the next byte.
  size_t Position() const { return m_pos; }

  [[nodiscard]] bool U8(uint8_t v) {
    if (Remaining() < 1) return false;
    m_out[m_pos++] = v;
    return true;
  }
  [[nodiscard]] bool U16(uint16_t v) { return Put<2>(v, WriteLE16); }
  [[nodiscard]] bool U32(uint32_t v) { return Put<4>(v, WriteLE32); }
  [[nodiscard]] bool U64(uint64_t v) { return Put<8>(v, WriteLE64); }
  [[nodiscard]] bool Bytes(const void* p, size_t n) {
    if (Remaining() < n) return false;
    if (n != 0) std::memcpy(m_out.data() + m_pos, p, n);
    m_pos += n;
    return true;
  }

 private:
  template <size_t N, typename T>
  bool Put(T v, void (*write)(uint8_t*, T)) {
    if (Remaining() < N) return false;
    write(m_out.data() + m_pos, v);
    m_pos += N;
    return true;
  }

  std::span<uint8_t> m_out;
  size_t m_pos = 0;  // next byte to write; never above m_out.size()
};

}  // namespace byteorder
