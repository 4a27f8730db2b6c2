#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class CJexFile;

/// Record bytes between a record file and its user. In writing mode it gathers whole records
/// of the block being filled and writes them in large pieces; in reading mode it is a window
/// of file bytes that consecutive reads are served from. It always covers one contiguous
/// range of its file, from Position() on: every byte before it is in the file.
///
/// A writer of full-size buffers writes in the background. Its 8 MiB are kParts buffers of a
/// part each: one fills while the others, once full, are handed with the pieces that go to the file
/// right behind their records to a thread of the buffer's own. Up to kParts - 1 wait there, so that
/// a slow write (the disk, the system making room) holds the owner up only when it lasts as long
/// as filling that many; parts that small are still in the processor's cache when they are written
/// and when they are filled again. That thread touches only the file (through WriteAt, the
/// write-behind hints come from a second one) and the buffers handed to it, which stay unchanged
/// and readable through Find until they are written; the owner waits for it in WriteOut, in Attach
/// and when it is destroyed, so after WriteOut no write is in flight.
class CRecordBlockBuffer {
 public:
  enum Mode : uint8_t { kReading = 0, kWriting = 1 };
  /// Bytes that go to a place of their own in the file after the records they are handed on with.
  struct Piece {
    uint64_t position;
    std::vector<uint8_t> bytes;
  };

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
  /// 16 MiB behind, the pages are mostly on the disk already, and the system hands the same ones
  /// out again while they are still in the processor's cache.
  static constexpr size_t kWriteBackPiece = 1048576;
  static constexpr uint64_t kWriteBehind = 16777216;
  /// Writing: bytes ahead of the used ones that are brought into the cache.
  static constexpr size_t kPrefetchAhead = 2048;
  /// Buffers a background writer's capacity is made of.
  static constexpr size_t kParts = 4;

  CRecordBlockBuffer(Mode mode, size_t capacity);
  /// Waits for the writes handed on.
  ~CRecordBlockBuffer();
  CRecordBlockBuffer(const CRecordBlockBuffer&) = delete;
  CRecordBlockBuffer& operator=(const CRecordBlockBuffer&) = delete;

  /// Binds the buffer to a file and drops whatever it held (after the writes handed on are over).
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
  uint8_t* Reserve(size_t length) {
    // Most records fit behind the ones held: that is decided here, without a call.
    if (m_mode == kWriting && length != 0 && length <= m_capacity - m_used) return m_data.get() + m_used;
    return ReserveMore(length);
  }
  /// Writing: the `length` bytes filled after `Reserve` form complete records.
  /// The memory the next records go to is asked for now, so that writing them, and the lock
  /// released behind them, does not wait for it.
  void Commit(size_t length) {
    m_committed = m_used += length;
    const size_t ahead = std::min(m_used + kPrefetchAhead, m_capacity);
    for (size_t at = std::max(m_prefetched, m_used) & ~size_t(63); at < ahead; at += 64)
      __builtin_prefetch(m_data.get() + at, 1, 3);
    m_prefetched = std::max(m_prefetched, ahead);
  }
  /// Writing: hands the held records, and then `after`, to the background thread (a small buffer
  /// writes them at once) and fills another buffer from their end on; waits while kParts - 1
  /// buffers are handed on. False, with nothing changed, when a write failed (background writes
  /// that failed are tried again here first).
  bool Send(std::vector<Piece> after = {});
  /// Writing: writes every byte held to the file, waiting for the background writes first; false
  /// (keeping what was not written) when a write fails.
  bool WriteOut();

  /// The held bytes [position, position + length) (also those handed to the background thread),
  /// or null when they are not all held in one buffer. The bytes stay where they are until the
  /// owner goes on writing.
  const uint8_t* Find(uint64_t position, size_t length) const;
  /// Reading: refills the window so that it holds [position, position + length), never reading
  /// before `lower` (the block's first data byte) or at or beyond `limit` (the end of the bytes
  /// known to be complete). A read just behind the old window fills a whole window forward, one
  /// just before it a whole window backward (a view scrolling either way), any other a small
  /// probe, so that random reads do not pull in 256 KiB each. Grows first when `length` is
  /// larger than the capacity. The bytes at `position`, or null when they could not all be
  /// read (the window is then empty).
  const uint8_t* Fill(uint64_t position, size_t length, uint64_t lower, uint64_t limit);

  /// File position of the first byte held; every byte before it is in the file. It moves on while
  /// the background thread writes: a caller that did not Find bytes asks for it afterwards.
  uint64_t Position() const;
  /// File position just behind the last byte held.
  uint64_t End() const { return m_position + m_used; }
  /// Bytes of the buffer being filled.
  size_t Used() const { return m_used; }
  size_t Capacity() const { return m_capacity; }

 private:
  using Bytes = std::unique_ptr<uint8_t[]>;
  /// A full buffer handed to the background thread, with the pieces written after it.
  struct Handed {
    Bytes data;
    size_t capacity;
    uint64_t position;
    size_t used;
    std::vector<Piece> after;
  };

  /// Reserve when the record does not fit behind the ones held (or nothing is to be reserved).
  uint8_t* ReserveMore(size_t length);
  bool Grow(size_t capacity);
  /// Writes [position, position + length) from `bytes`, then has the write-behind hints given;
  /// called on the owner's thread or on the background one, never on both at once.
  bool WritePiece(uint64_t position, const uint8_t* bytes, size_t length);
  /// Starts the disk on a written piece and drops what lies kWriteBehind behind it from the cache;
  /// on the hint thread where there is one, so that the writing thread only writes.
  void GiveHints(uint64_t position, size_t length);
  /// The hint thread: gives the hints of the written pieces, in order, until told to end.
  void GiveHintsOn();
  /// Waits until the hint thread has given every hint; the lock is m_handedLock's.
  void WaitForHints(std::unique_lock<std::mutex>& lock);
  bool WriteHanded(const Handed& handed);
  /// The background thread: writes the handed buffers in order until told to end; stops at a
  /// failed write, which the owner then tries again.
  void WriteHandedOn();
  /// Waits until the background thread has written all handed buffers, or failed; then writes
  /// here what is left. True when nothing handed on is left unwritten.
  bool FinishHanded();

  Mode m_mode;
  size_t m_committed = 0;  // bytes at the front that form complete records
  Bytes m_data;
  size_t m_capacity;
  size_t m_used = 0;
  size_t m_prefetched = 0;  // writing: bytes before it were asked for
  uint64_t m_position = 0;  // file position of m_data[0]
  const CJexFile* m_file = nullptr;
  static constexpr uint64_t kNothingWritten = UINT64_MAX;
  uint64_t m_released = kNothingWritten;  // writing: bytes before it were dropped from the cache (hints)
  bool m_background = false;              // full-size writer: writes in the background

  // Shared with the background thread, under m_handedLock.
  mutable std::mutex m_handedLock;
  std::condition_variable m_handedChanged;
  std::deque<Handed> m_handed;  // oldest first; the front is the one being written
  // Written buffers, for the owner to fill again; never freed before the owner goes on, so that
  // bytes found in them stay valid for a reader holding the owner back.
  std::vector<Handed> m_spare;
  bool m_failed = false;  // the front could not be written; the thread waits for the owner
  bool m_end = false;     // the threads end
  struct Hint {
    uint64_t position;
    size_t length;
  };
  std::condition_variable m_hintsChanged;
  std::deque<Hint> m_hints;  // written pieces whose hints are still to be given, oldest first
  bool m_hintsBusy = false;  // the hint thread gives the front's hints
  // Last, so that they are joined (in the destructor) before the rest goes; m_hinter is set under
  // m_handedLock.
  std::thread m_writer;
  std::thread m_hinter;
};
