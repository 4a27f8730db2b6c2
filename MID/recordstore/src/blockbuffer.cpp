/*
 * Holds one contiguous run of file bytes in memory and moves it to or from a CJexFile. Writing
 * goes through Reserve, Commit, then Send or WriteOut; a full-size writer swaps its filled buffer
 * for a spare and queues it in m_handed, where one thread writes it and passes large pieces to a
 * second thread for page cache hints. Written buffers come back through m_spare. A failed
 * background write sets m_failed and parks the writing thread until the owner retries in
 * FinishHanded or discards the queue in Attach. Reading uses Find, then Fill on a miss, without
 * threads.
 */
#include "blockbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <system_error>
#include <utility>

#include "jexfile_io.h"

namespace {

bool InBackground(CRecordBlockBuffer::Mode mode, size_t capacity) {
  return mode == CRecordBlockBuffer::kWriting && capacity >= CRecordBlockBuffer::kWriterCapacity;
}

constexpr size_t kPart = CRecordBlockBuffer::kWriterCapacity / CRecordBlockBuffer::kParts;

}  // namespace

// Members are initialised in declaration order and m_capacity comes before m_background, so each
// calls InBackground itself. A writer asking for 8388608 bytes starts with one buffer of 8388608 /
// 4 = 2097152 bytes; Send allocates the others when it needs them.
CRecordBlockBuffer::CRecordBlockBuffer(Mode mode, size_t capacity)
    : m_mode(mode),
      m_capacity(InBackground(mode, capacity) ? kPart : capacity),
      m_background(InBackground(mode, capacity)) {
  m_data = std::make_unique_for_overwrite<uint8_t[]>(m_capacity);
}

CRecordBlockBuffer::~CRecordBlockBuffer() {
  {
    // After a failure the queue no longer drains by itself, so the wait must end on m_failed too.
    // Setting m_end under the lock keeps a thread that is about to sleep from missing it. Bytes
    // still in m_data are not written here.
    std::unique_lock lock(m_handedLock);
    m_handedChanged.wait(lock, [this] { return m_handed.empty() || m_failed; });
    m_end = true;
  }
  m_handedChanged.notify_all();
  m_hintsChanged.notify_all();
  if (m_writer.joinable()) m_writer.join();
  if (m_hinter.joinable()) m_hinter.join();
}

void CRecordBlockBuffer::Attach(const CJexFile* file) {
  {
    std::unique_lock lock(m_handedLock);
    m_handedChanged.wait(lock, [this] { return m_handed.empty() || m_failed; });
    while (!m_handed.empty()) {
      m_spare.push_back(std::move(m_handed.front()));
      m_handed.pop_front();
    }
    m_failed = false;
    // GiveHints uses m_file without the lock, so queued hints have to be finished before the
    // pointer changes below.
    WaitForHints(lock);
  }
  m_file = file;
  m_used = m_committed = m_prefetched = 0;
  m_position = 0;
  m_released = kNothingWritten;
}

bool CRecordBlockBuffer::Grow(size_t capacity) {
  if (capacity <= m_capacity) return true;
  Bytes fresh;
  try {
    fresh = std::make_unique_for_overwrite<uint8_t[]>(capacity);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(fresh.get(), m_data.get(), m_used);
  m_data = std::move(fresh);
  m_capacity = capacity;
  return true;
}

uint8_t* CRecordBlockBuffer::ReserveMore(size_t length) {
  if (m_mode != kWriting || length == 0) return nullptr;
  // With capacity 4096 and 4000 bytes held, a request for 200 sends the 4000 and then fits at
  // offset 0. A request for 5000 still does not fit after that and grows the buffer to 5000 +
  // 524288 bytes.
  if (m_used + length > m_capacity && m_committed > 0 && !Send()) return nullptr;
  if (m_used + length > m_capacity && !Grow(m_used + length + kGrowthSlack)) return nullptr;
  return m_data.get() + m_used;
}

bool CRecordBlockBuffer::WritePiece(uint64_t position, const uint8_t* bytes, size_t length) {
  if (!m_file || !m_file->WriteAt(position, bytes, length)) return false;
  if (length < kWriteBackPiece) return true;
  {
    // The owner may be storing m_hinter while the background thread runs this, hence the lock
    // around the check. Without a hint thread the calling thread gives the hints itself.
    std::lock_guard lock(m_handedLock);
    if (m_hinter.joinable()) {
      m_hints.push_back({position, length});
      m_hintsChanged.notify_one();
      return true;
    }
  }
  GiveHints(position, length);
  return true;
}

void CRecordBlockBuffer::GiveHints(uint64_t position, size_t length) {
  m_file->StartWriteBack(position, length);
  // The first piece sets the start of the range to release. With 2 MiB pieces from position 0,
  // nothing is released up to 16 MiB; the ninth piece ends at 18 MiB, so the first 2 MiB are
  // released and m_released becomes 2 MiB.
  if (m_released == kNothingWritten) m_released = position;
  const uint64_t end = position + length;
  if (end - m_released > kWriteBehind) {
    m_file->ReleaseWritten(m_released, size_t(end - kWriteBehind - m_released));
    m_released = end - kWriteBehind;
  }
}

void CRecordBlockBuffer::GiveHintsOn() {
  std::unique_lock lock(m_handedLock);
  for (;;) {
    m_hintsChanged.wait(lock, [this] { return m_end || !m_hints.empty(); });
    if (m_hints.empty()) return;  // only at the end
    const Hint hint = m_hints.front();
    m_hintsBusy = true;
    lock.unlock();
    GiveHints(hint.position, hint.length);
    lock.lock();
    m_hints.pop_front();
    m_hintsBusy = false;
    m_hintsChanged.notify_all();
  }
}

void CRecordBlockBuffer::WaitForHints(std::unique_lock<std::mutex>& lock) {
  m_hintsChanged.wait(lock, [this] { return m_hints.empty() && !m_hintsBusy; });
}

bool CRecordBlockBuffer::WriteHanded(const Handed& handed) {
  if (handed.used > 0 && !WritePiece(handed.position, handed.data.get(), handed.used)) return false;
  // Every write names its own position, so a buffer that failed halfway can be written again from
  // the start with the same result.
  for (const Piece& piece : handed.after)
    if (!m_file || !m_file->WriteAt(piece.position, piece.bytes.data(), piece.bytes.size())) return false;
  return true;
}

void CRecordBlockBuffer::WriteHandedOn() {
  std::unique_lock lock(m_handedLock);
  for (;;) {
    m_handedChanged.wait(lock, [this] { return m_end || (!m_failed && !m_handed.empty()); });
    if (m_end) return;
    // The owner only appends while this one is written (references into a deque stay valid).
    const Handed& front = m_handed.front();
    lock.unlock();
    const bool written = WriteHanded(front);
    lock.lock();
    if (written) {
      m_spare.push_back(std::move(m_handed.front()));
      m_handed.pop_front();
    } else {
      // The failed buffer stays at the front, so no later one overtakes it.
      m_failed = true;
    }
    m_handedChanged.notify_all();
  }
}

bool CRecordBlockBuffer::FinishHanded() {
  std::unique_lock lock(m_handedLock);
  // m_failed stays set while the owner writes below, which keeps the background thread asleep and
  // off the same front buffer. It is cleared once the queue is empty; if a retry fails, the flag
  // and the remaining buffers stay for the next attempt.
  m_handedChanged.wait(lock, [this] { return m_handed.empty() || m_failed; });
  // After a failure the thread waits: what is left is written here, in order.
  while (!m_handed.empty()) {
    const Handed& front = m_handed.front();
    lock.unlock();
    const bool written = WriteHanded(front);
    lock.lock();
    if (!written) {
      WaitForHints(lock);
      return false;
    }
    m_spare.push_back(std::move(m_handed.front()));
    m_handed.pop_front();
  }
  m_failed = false;
  // The hints are over too, so that the file can be synced, closed or replaced.
  WaitForHints(lock);
  return true;
}

bool CRecordBlockBuffer::Send(std::vector<Piece> after) {
  if (m_used == 0 && after.empty()) return true;
  if (m_background) {
    Handed next{};
    bool failed = false;
    {
      std::unique_lock lock(m_handedLock);
      m_handedChanged.wait(lock, [this] { return m_handed.size() < kParts - 1 || m_failed; });
      failed = m_failed;
    }
    // Older buffers must reach the file before this one is queued. On failure m_data has not been
    // touched yet, so the caller can try again.
    if (failed && !FinishHanded()) return false;
    {
      std::lock_guard lock(m_handedLock);
      if (!m_spare.empty()) {
        next = std::move(m_spare.back());
        m_spare.pop_back();
      }
    }
    try {
      if (!next.data) next = {std::make_unique_for_overwrite<uint8_t[]>(kPart), kPart, 0, 0, {}};
      if (!m_writer.joinable()) m_writer = std::thread(&CRecordBlockBuffer::WriteHandedOn, this);
      if (!m_hinter.joinable()) {
        std::thread hinter(&CRecordBlockBuffer::GiveHintsOn, this);
        std::lock_guard lock(m_handedLock);
        m_hinter = std::move(hinter);
      }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {
    }
    // A missing hint thread does not prevent the handover, since WritePiece then gives the hints
    // on the writing thread.
    if (next.data && m_writer.joinable()) {
      Handed full{std::move(m_data), m_capacity, m_position, m_used, std::move(after)};
      m_data = std::move(next.data);
      m_capacity = next.capacity;
      m_position += m_used;
      m_used = m_committed = m_prefetched = 0;
      {
        std::lock_guard lock(m_handedLock);
        m_handed.push_back(std::move(full));
      }
      m_handedChanged.notify_all();
      return true;
    }
    if (next.data) {
      std::lock_guard lock(m_handedLock);
      m_spare.push_back(std::move(next));
    }
    // No memory for another buffer or no thread to be had: written here.
  }
  // `after` is moved from only in the handover above, so it is still whole here. WriteOut finishes
  // the queued buffers first, which keeps the file order.
  if (!WriteOut()) return false;
  for (const Piece& piece : after)
    if (!m_file || !m_file->WriteAt(piece.position, piece.bytes.data(), piece.bytes.size())) return false;
  return true;
}

bool CRecordBlockBuffer::WriteOut() {
  if (!FinishHanded()) return false;
  if (m_used == 0) return true;
  const bool written = WritePiece(m_position, m_data.get(), m_used);
  {
    // Nothing may touch the file after this: the caller may sync, close or replace it.
    std::unique_lock lock(m_handedLock);
    WaitForHints(lock);
  }
  if (!written) return false;
  m_position += m_used;
  m_used = m_committed = m_prefetched = 0;
  return true;
}

uint64_t CRecordBlockBuffer::Position() const {
  if (m_background) {
    std::lock_guard lock(m_handedLock);
    if (!m_handed.empty()) return m_handed.front().position;
  }
  return m_position;
}

const uint8_t* CRecordBlockBuffer::Find(uint64_t position, size_t length) const {
  if (m_background) {
    std::lock_guard lock(m_handedLock);
    // The comparisons subtract instead of adding so that a huge length cannot wrap around. For a
    // buffer at 1000 with 500 bytes used, position 1400 with length 100 is found at offset 400,
    // while length 101 is not.
    for (const Handed& handed : m_handed)
      if (position >= handed.position && position - handed.position <= handed.used &&
          length <= handed.used - (position - handed.position))
        return handed.data.get() + (position - handed.position);
  }
  if (position < m_position) return nullptr;
  const uint64_t offset = position - m_position;
  if (offset > m_used || length > m_used - offset) return nullptr;
  return m_data.get() + offset;
}

const uint8_t* CRecordBlockBuffer::Fill(uint64_t position, size_t length, uint64_t lower, uint64_t limit) {
  const bool had = m_used > 0;
  const uint64_t oldStart = m_position, oldEnd = m_position + m_used;
  // Emptied before the checks, so that each early return leaves no stale bytes for Find.
  m_used = 0;
  if (m_mode != kReading || !m_file || position < lower || position > limit || length > limit - position)
    return nullptr;
  if (length > m_capacity) {
    // A length from a damaged file must not size an allocation past what the file holds.
    const int64_t size = m_file->Size();
    if (size < 0 || position + length > uint64_t(size) || !Grow(length)) return nullptr;
  }
  uint64_t start = position;
  size_t want = std::max(length, kProbe);
  if (had && position >= oldEnd && position - oldEnd < m_capacity) {
    want = m_capacity;
  } else if (had && position + length <= oldStart && oldStart - (position + length) < m_capacity) {
    // The window is placed to end where the request ends: with capacity 262144, a request for
    // [999000, 999500) just before the old window starts reading at 737356. The inner minimum
    // stops the subtraction from going below zero near the start of the file.
    start = std::max<uint64_t>(lower, position + length - std::min<uint64_t>(position + length, m_capacity));
    want = m_capacity;
  }
  want = size_t(std::min<uint64_t>({want, m_capacity, limit - start}));
  const int64_t got = m_file->ReadAt(start, m_data.get(), want);
  // A short read is accepted as long as it reaches the end of the requested bytes; m_used then
  // records what really arrived.
  if (got < 0 || uint64_t(got) < position - start + length) return nullptr;
  m_position = start;
  m_used = size_t(got);
  return m_data.get() + (position - start);
}
