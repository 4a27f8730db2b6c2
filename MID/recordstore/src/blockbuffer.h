#pragma once

#include <cstddef>
#include <cstdint>
#include <future>
#include <memory>

class CJexFile;

/// Record bytes between a record file and its user. In writing mode it gathers whole records
/// of the block being filled and writes them in large pieces; in reading mode it is a window
/// of file bytes that consecutive reads are served from. It always covers one contiguous
/// range of its file, from Position() on: every byte before it is in the file.
///
/// A writer of full-size buffers writes in the background: when its buffer is full, a thread of
/// its own writes those records while the owner fills a second buffer. That thread touches only
/// the file (through WriteAt and the write-behind hints) and the buffer it was given, which stays
/// unchanged and readable through Find until the write is over; the owner waits for it before
/// it hands on the next buffer, in WriteOut, in Attach and when it is destroyed, so after WriteOut
/// no write is in flight.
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
  /// Writing: pieces of at least this size are sent on to the disk at once, and written bytes more
  /// than kWriteBehind behind the newest are dropped from the page cache once on the disk. A long
  /// trace then takes no fresh memory for every byte it writes, and a final Sync finds little left.
  static constexpr size_t kWriteBackPiece = 1048576;
  static constexpr uint64_t kWriteBehind = 67108864;

  CRecordBlockBuffer(Mode mode, size_t capacity);
  /// Waits for a write in flight.
  ~CRecordBlockBuffer();
  CRecordBlockBuffer(const CRecordBlockBuffer&) = delete;
  CRecordBlockBuffer& operator=(const CRecordBlockBuffer&) = delete;

  /// Binds the buffer to a file and drops whatever it held (after any write in flight is over).
  void Attach(const CJexFile* file);
  /// Forgets the contents (reading mode: nothing to write; writing mode: callers write first).
  void Drop() { m_used = m_committed = 0; }

  /// Writing: the next appended byte goes to `position`; only while the buffer is empty.
  void StartAt(uint64_t position) { m_position = position; }
  /// Writing: room for `length` more bytes behind the used ones. When the records already held
  /// leave no room they are handed to a background write (written at once by a small buffer) and
  /// the other buffer is filled; the buffer grows when the record is larger than it. Null, with
  /// nothing changed, in reading mode, for length 0, or when records held cannot be written (a
  /// background write that failed is tried again here first).
  uint8_t* Reserve(size_t length);
  /// Writing: the `length` bytes filled after `Reserve` form complete records.
  void Commit(size_t length) { m_committed = m_used += length; }
  /// Writing: hands the held records to a background write (a small buffer writes them at once)
  /// once the previous one is over, and fills the other buffer from their end on. False, with
  /// nothing changed, when a write failed (a background write that failed is tried again first).
  bool Send();
  /// Writing: writes every byte held to the file, waiting for the background write first; false
  /// (keeping what was not written) when a write fails.
  bool WriteOut();

  /// The held bytes [position, position + length) (also those of a background write), or null
  /// when they are not all held in one buffer.
  const uint8_t* Find(uint64_t position, size_t length) const;
  /// Reading: refills the window so that it holds [position, position + length), never reading
  /// before `lower` (the block's first data byte) or at or beyond `limit` (the end of the bytes
  /// known to be complete). A read just behind the old window fills a whole window forward, one
  /// just before it a whole window backward (a view scrolling either way), any other a small
  /// probe, so that random reads do not pull in 256 KiB each. Grows first when `length` is
  /// larger than the capacity. The bytes at `position`, or null when they could not all be
  /// read (the window is then empty).
  const uint8_t* Fill(uint64_t position, size_t length, uint64_t lower, uint64_t limit);

  /// File position of the first byte held; every byte before it is in the file.
  uint64_t Position() const { return m_otherUsed > 0 ? m_otherPosition : m_position; }
  /// Bytes of the buffer being filled.
  size_t Used() const { return m_used; }
  size_t Capacity() const { return m_capacity; }

 private:
  bool Grow(size_t capacity);
  /// Writes [position, position + length) from `bytes`, then gives the write-behind hints; called
  /// on the owner's thread or on the background one.
  bool WritePiece(uint64_t position, const uint8_t* bytes, size_t length);
  /// Waits for the background write and writes again what it could not; true when the second
  /// buffer holds nothing unwritten afterwards.
  bool FinishOther();

  Mode m_mode;
  size_t m_committed = 0;  // bytes at the front that form complete records
  std::unique_ptr<uint8_t[]> m_data;
  size_t m_capacity;
  size_t m_used = 0;
  uint64_t m_position = 0;  // file position of m_data[0]
  const CJexFile* m_file = nullptr;
  static constexpr uint64_t kNothingWritten = UINT64_MAX;
  uint64_t m_released = kNothingWritten;  // writing: bytes before it were dropped from the cache
  // The second buffer of a background writer; it holds [m_otherPosition, + m_otherUsed) while
  // that is written, or after its write failed.
  std::unique_ptr<uint8_t[]> m_other;
  size_t m_otherCapacity = 0;
  size_t m_otherUsed = 0;
  uint64_t m_otherPosition = 0;
  bool m_background = false;    // full-size writer: writes in the background
  std::future<bool> m_writing;  // the write in flight; last, so that it ends before the rest goes
};
