#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

class CJexFile;

/// Record bytes between a record file and its user. In writing mode it gathers whole records
/// of the block being filled and writes them in large pieces; in reading mode it is a window
/// of file bytes that consecutive reads are served from. It always covers one contiguous
/// range [Position(), Position() + Used()) of its file.
class CRecordBlockBuffer {
 public:
  enum Mode : uint8_t { kReading = 0, kWriting = 1 };

  /// Writers use 8 MiB (4 KiB for a small series), readers 256 KiB (4 KiB when small).
  static constexpr size_t kWriterCapacity = 8388608;
  static constexpr size_t kSmallWriterCapacity = 4096;
  static constexpr size_t kReaderCapacity = 262144;
  static constexpr size_t kSmallReaderCapacity = 4096;
  /// Extra room given when a record does not fit even into an empty buffer.
  static constexpr size_t kGrowthSlack = 524288;
  /// Bytes read for a record that is not near the window.
  static constexpr size_t kProbe = 8192;
  /// Writing: pieces of at least this size are sent to the disk at once, and written bytes more
  /// than kWriteBehind behind the newest are dropped from the page cache. A long trace then takes
  /// no fresh memory for every byte it writes, and a final Sync finds little left to write.
  static constexpr size_t kWriteBackPiece = 1048576;
  static constexpr uint64_t kWriteBehind = 33554432;

  CRecordBlockBuffer(Mode mode, size_t capacity);
  CRecordBlockBuffer(const CRecordBlockBuffer&) = delete;
  CRecordBlockBuffer& operator=(const CRecordBlockBuffer&) = delete;

  /// Binds the buffer to a file and drops whatever it held.
  void Attach(const CJexFile* file);
  /// Forgets the contents (reading mode: nothing to write; writing mode: callers write first).
  void Drop() { m_used = m_committed = 0; }

  /// Writing: the next appended byte goes to `position`; only while the buffer is empty.
  void StartAt(uint64_t position) { m_position = position; }
  /// Writing: room for `length` more bytes behind the used ones, writing out the records
  /// already held when they leave no room, and growing when the record is larger than the
  /// buffer. Null, with nothing changed, in reading mode, for length 0 or when the records
  /// held cannot be written.
  uint8_t* Reserve(size_t length);
  /// Writing: the `length` bytes filled after `Reserve` form complete records.
  void Commit(size_t length) { m_committed = m_used += length; }
  /// Writing: writes every byte held to the file; false (keeping them) when the write fails.
  bool WriteOut();

  /// The held bytes [position, position + length), or null when they are not all held.
  const uint8_t* Find(uint64_t position, size_t length) const;
  /// Reading: refills the window so that it holds [position, position + length), never reading
  /// before `lower` (the block's first data byte) or at or beyond `limit` (the end of the bytes
  /// known to be complete). A read just behind the old window fills a whole window forward, one
  /// just before it a whole window backward (a view scrolling either way), any other a small
  /// probe, so that random reads do not pull in 256 KiB each. Grows first when `length` is
  /// larger than the capacity. The bytes at `position`, or null when they could not all be
  /// read (the window is then empty).
  const uint8_t* Fill(uint64_t position, size_t length, uint64_t lower, uint64_t limit);

  uint64_t Position() const { return m_position; }
  size_t Used() const { return m_used; }
  size_t Capacity() const { return m_capacity; }

 private:
  bool Grow(size_t capacity);

  Mode m_mode;
  size_t m_committed = 0;  // bytes at the front that form complete records
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_capacity;
  size_t m_used = 0;
  uint64_t m_position = 0;  // file position of m_data[0]
  const CJexFile* m_file = nullptr;
  static constexpr uint64_t kNothingWritten = UINT64_MAX;
  uint64_t m_released = kNothingWritten;  // writing: bytes before it were dropped from the cache
};
