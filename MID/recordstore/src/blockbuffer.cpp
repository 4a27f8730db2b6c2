#include "blockbuffer.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <new>
#include <system_error>
#include <utility>

#include "jexfile_io.h"

CRecordBlockBuffer::CRecordBlockBuffer(Mode mode, size_t capacity)
    : m_mode(mode),
      m_data(std::make_unique_for_overwrite<uint8_t[]>(capacity)),
      m_capacity(capacity),
      m_background(mode == kWriting && capacity >= kWriterCapacity) {}

CRecordBlockBuffer::~CRecordBlockBuffer() {
  if (m_writing.valid()) m_writing.wait();
}

void CRecordBlockBuffer::Attach(const CJexFile* file) {
  if (m_writing.valid()) m_writing.wait();
  m_writing = {};
  m_otherUsed = 0;
  m_file = file;
  m_used = m_committed = 0;
  m_position = 0;
  m_released = kNothingWritten;
}

bool CRecordBlockBuffer::Grow(size_t capacity) {
  if (capacity <= m_capacity) return true;
  std::unique_ptr<uint8_t[]> fresh;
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

uint8_t* CRecordBlockBuffer::Reserve(size_t length) {
  if (m_mode != kWriting || length == 0) return nullptr;
  if (m_used + length > m_capacity && m_committed > 0 && !Send()) return nullptr;
  if (m_used + length > m_capacity && !Grow(m_used + length + kGrowthSlack)) return nullptr;
  return m_data.get() + m_used;
}

bool CRecordBlockBuffer::WritePiece(uint64_t position, const uint8_t* bytes, size_t length) {
  if (!m_file || !m_file->WriteAt(position, bytes, length)) return false;
  if (length >= kWriteBackPiece) m_file->StartWriteBack(position, length);
  if (m_released == kNothingWritten) m_released = position;
  const uint64_t end = position + length;
  if (end - m_released > kWriteBehind) {
    m_file->ReleaseWritten(m_released, size_t(end - kWriteBehind - m_released));
    m_released = end - kWriteBehind;
  }
  return true;
}

bool CRecordBlockBuffer::FinishOther() {
  if (m_writing.valid() && m_writing.get()) m_otherUsed = 0;
  if (m_otherUsed == 0) return true;
  if (!WritePiece(m_otherPosition, m_other.get(), m_otherUsed)) return false;
  m_otherUsed = 0;
  return true;
}

bool CRecordBlockBuffer::Send() {
  if (m_used == 0) return true;
  if (!FinishOther()) return false;
  if (!m_background) return WriteOut();
  if (!m_other) {
    try {
      m_other = std::make_unique_for_overwrite<uint8_t[]>(m_capacity);
    } catch (const std::bad_alloc&) {
      return WriteOut();
    }
    m_otherCapacity = m_capacity;
  }
  std::swap(m_data, m_other);
  std::swap(m_capacity, m_otherCapacity);
  m_otherPosition = m_position;
  m_otherUsed = m_used;
  m_position += m_used;
  m_used = m_committed = 0;
  const uint8_t* bytes = m_other.get();
  try {
    m_writing = std::async(std::launch::async, &CRecordBlockBuffer::WritePiece, this, m_otherPosition, bytes,
                           m_otherUsed);
  } catch (const std::system_error&) {
    // No thread to be had: written here; a failure keeps the records for the next try.
    if (WritePiece(m_otherPosition, bytes, m_otherUsed)) m_otherUsed = 0;
  }
  return true;
}

bool CRecordBlockBuffer::WriteOut() {
  if (!FinishOther()) return false;
  if (m_used == 0) return true;
  if (!WritePiece(m_position, m_data.get(), m_used)) return false;
  m_position += m_used;
  m_used = m_committed = 0;
  return true;
}

const uint8_t* CRecordBlockBuffer::Find(uint64_t position, size_t length) const {
  if (m_otherUsed > 0 && position >= m_otherPosition && position - m_otherPosition <= m_otherUsed &&
      length <= m_otherUsed - (position - m_otherPosition))
    return m_other.get() + (position - m_otherPosition);
  if (position < m_position) return nullptr;
  const uint64_t offset = position - m_position;
  if (offset > m_used || length > m_used - offset) return nullptr;
  return m_data.get() + offset;
}

const uint8_t* CRecordBlockBuffer::Fill(uint64_t position, size_t length, uint64_t lower, uint64_t limit) {
  const bool had = m_used > 0;
  const uint64_t oldStart = m_position, oldEnd = m_position + m_used;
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
    start = std::max<uint64_t>(lower, position + length - std::min<uint64_t>(position + length, m_capacity));
    want = m_capacity;
  }
  want = size_t(std::min<uint64_t>({want, m_capacity, limit - start}));
  const int64_t got = m_file->ReadAt(start, m_data.get(), want);
  if (got < 0 || uint64_t(got) < position - start + length) return nullptr;
  m_position = start;
  m_used = size_t(got);
  return m_data.get() + (position - start);
}
