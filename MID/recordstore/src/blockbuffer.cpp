#include "blockbuffer.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "jexfile_io.h"

CRecordBlockBuffer::CRecordBlockBuffer(Mode mode, size_t capacity)
    : m_mode(mode), m_data(std::make_unique_for_overwrite<uint8_t[]>(capacity)), m_capacity(capacity) {}

void CRecordBlockBuffer::Attach(const CJexFile* file) {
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
  if (m_used + length > m_capacity && m_committed > 0 && !WriteOut()) return nullptr;
  if (m_used + length > m_capacity && !Grow(m_used + length + kGrowthSlack)) return nullptr;
  return m_data.get() + m_used;
}

bool CRecordBlockBuffer::WriteOut() {
  if (m_used == 0) return true;
  if (!m_file || !m_file->WriteAt(m_position, m_data.get(), m_used)) return false;
  if (m_used >= kWriteBackPiece) m_file->StartWriteBack(m_position, m_used);
  if (m_released == kNothingWritten) m_released = m_position;
  const uint64_t end = m_position + m_used;
  if (end - m_released > kWriteBehind) {
    m_file->ReleaseWritten(m_released, size_t(end - kWriteBehind - m_released));
    m_released = end - kWriteBehind;
  }
  m_position += m_used;
  m_used = m_committed = 0;
  return true;
}

const uint8_t* CRecordBlockBuffer::Find(uint64_t position, size_t length) const {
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
