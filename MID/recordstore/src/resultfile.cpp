/*
 * Stores a list of frame numbers as 64-bit little-endian entries behind a fixed-size zeroed
 * header, and turns an entry's index back into a frame. The writer gathers entries in memory and
 * puts them into the file, followed by an fsync, when its buffer is full, on Flush and on Close.
 * The reader keeps one page of entries, looks the number up there and asks the session's trace
 * reader for that frame. The file therefore holds references only, and frames can be had only
 * while the session provides a trace reader. Neither class takes a lock.
 */
#include "recordstore/resultfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "Nucleus/session.h"
#include "platform/byteorder.h"

namespace {

constexpr size_t kEntry = sizeof(uint64_t);

// pwrite may take fewer bytes than asked, so the loop carries on behind what was written. A return
// of 0 counts as failure, which keeps the loop from spinning. After -1 a part of the bytes may
// already be in the file.
int WriteAllAt(int fd, const uint8_t* bytes, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = ::pwrite(fd, bytes, length, off_t(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    length -= size_t(n);
    offset += uint64_t(n);
  }
  return 0;
}

// Reads up to `length` bytes at `offset`; the count read (short only at the file's end), or -1.
ssize_t ReadUpTo(int fd, uint8_t* bytes, size_t length, uint64_t offset) {
  size_t total = 0;
  while (total < length) {
    const ssize_t n = ::pread(fd, bytes + total, length - total, off_t(offset + total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    total += size_t(n);
  }
  return ssize_t(total);
}

}  // namespace

// ---- writer ----

CResultTrcFileWriter* CResultTrcFileWriter::CreateInstance() { return new CResultTrcFileWriter(); }

void CResultTrcFileWriter::Delete() { delete this; }

CResultTrcFileWriter::~CResultTrcFileWriter() { Close(); }

// The new limit applies from the next WriteFrame; entries already buffered are kept.
void CResultTrcFileWriter::SetBufferEntries(size_t entries) { capacity_ = std::max<size_t>(entries, 1); }

int CResultTrcFileWriter::OpenFile(const char* name, unsigned long /*unused*/) {
  Close();
  if (!name || !*name) return -1;
  entries_.clear();
  entries_.reserve(capacity_ * kEntry);
  written_ = 0;
  // Truncating: a file of the same name from an earlier run keeps none of its entries.
  const int fd = ::open(name, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  const uint8_t header[RESULT_FILE_HEADER_SIZE] = {};
  if (WriteAllAt(fd, header, sizeof header, 0) != 0 || ::fsync(fd) != 0) {
    ::close(fd);
    return -1;
  }
  // Set only once the header is synced, so a failed open leaves the writer closed.
  fd_ = fd;
  return 0;
}

int CResultTrcFileWriter::WriteFrame(uint64_t frameNo) {
  if (fd_ < 0) return -1;
  // With a capacity of 2, the third call flushes the first two numbers and then buffers its own.
  // If that flush fails, the new number is not taken and the buffered ones stay.
  if (entries_.size() >= capacity_ * kEntry && Flush() != 0) return -1;
  const size_t at = entries_.size();
  entries_.resize(at + kEntry);
  byteorder::WriteLE64(entries_.data() + at, frameNo);
  return 0;
}

int CResultTrcFileWriter::Flush() {
  if (fd_ < 0) return -1;
  if (entries_.empty()) return 0;
  // Written at the explicit place behind the entries already in the file, so that a retry after a
  // partial write overwrites the part that made it instead of listing it twice.
  const uint64_t at = RESULT_FILE_HEADER_SIZE + written_ * kEntry;
  if (WriteAllAt(fd_, entries_.data(), entries_.size(), at) != 0 || ::fsync(fd_) != 0) return -1;
  // Advanced only after the fsync succeeded.
  written_ += entries_.size() / kEntry;
  entries_.clear();
  return 0;
}

// The descriptor and the buffer are given up even when the flush fails, so entries that could not
// be written are lost and the -1 is the only sign of it.
int CResultTrcFileWriter::Close() {
  if (fd_ < 0) return 0;
  const int flushed = Flush();
  const int closed = ::close(fd_);
  fd_ = -1;
  entries_.clear();
  written_ = 0;
  return flushed == 0 && closed == 0 ? 0 : -1;
}

// ---- reader ----

CResultTrcFileReader* CResultTrcFileReader::CreateInstance(SessionInterface* session) {
  return new CResultTrcFileReader(session);
}

void CResultTrcFileReader::Delete() { delete this; }

CResultTrcFileReader::~CResultTrcFileReader() { Close(); }

void CResultTrcFileReader::SetPageEntries(size_t entries) {
  pageEntries_ = std::max<size_t>(entries, 1);
  page_.clear();
  page_.shrink_to_fit();
  first_ = loaded_ = 0;
}

int CResultTrcFileReader::OpenFile(SessionInterface* session, const char* name) {
  Close();
  // Must follow Close, which clears the session.
  session_ = session;
  if (!name || !*name) return -1;
  page_.resize(pageEntries_ * kEntry);
  const int fd = ::open(name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  uint8_t header[RESULT_FILE_HEADER_SIZE];
  if (ReadUpTo(fd, header, sizeof header, 0) != ssize_t(sizeof header)) {
    ::close(fd);
    return -1;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -2;
  }
  const uint64_t size = uint64_t(st.st_size);
  if (size % kEntry != 0) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  // The full header read above has already refused files shorter than the header, which would make
  // this subtraction wrap.
  total_ = (size - RESULT_FILE_HEADER_SIZE) / kEntry;
  return 0;
}

void CResultTrcFileReader::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  session_ = nullptr;
  total_ = 0;
  first_ = loaded_ = 0;
}

int CResultTrcFileReader::LoadPage(uint64_t page) {
  // Cleared first, so that a failed load leaves no entry of the half-overwritten page looking
  // valid.
  loaded_ = 0;
  if (fd_ < 0) return -1;
  if (page_.size() != pageEntries_ * kEntry) page_.resize(pageEntries_ * kEntry);
  const uint64_t at = RESULT_FILE_HEADER_SIZE + page * pageEntries_ * kEntry;
  const ssize_t got = ReadUpTo(fd_, page_.data(), page_.size(), at);
  if (got <= 0 || size_t(got) % kEntry != 0) return -1;
  // With 100 entries per page and 250 in the file, page 2 gives first_ 200 and loaded_ 50.
  first_ = page * pageEntries_;
  loaded_ = uint64_t(got) / kEntry;
  return 0;
}

int CResultTrcFileReader::GetFrame(uint64_t i, _SFrame** frame) {
  if (!frame) return -1;
  *frame = nullptr;
  CTrcFileReaderInterface* trace = session_ ? session_->GetTrcFileReader() : nullptr;
  // This special index is handled before the range check: it yields the trace's own frame 0 and
  // needs no entry in the file.
  if (i == RESULT_TRACE_FIRST_FRAME) return trace ? trace->GetFrame(0, frame) : -1;
  if (i >= total_) return -1;
  // The test i < first_ comes before the unsigned subtraction, which would wrap otherwise.
  if (loaded_ == 0 || i < first_ || i - first_ >= loaded_) {
    if (LoadPage(i / pageEntries_) != 0) return -1;
    // The file may have shrunk since it was opened.
    if (i - first_ >= loaded_) return -1;
  }
  if (!trace) return -1;
  const uint64_t frameNo = byteorder::ReadLE64(page_.data() + (i - first_) * kEntry);
  return trace->GetFrame(frameNo, frame);
}

int CResultTrcFileReader::GetFirstFrame(_SFrame** frame) {
  if (frame) *frame = nullptr;
  return -1;
}

int CResultTrcFileReader::GetNextFrame(_SFrame** frame) {
  if (frame) *frame = nullptr;
  return -1;
}

int CResultTrcFileReader::GetLastFrame(_SFrame** frame) {
  if (frame) *frame = nullptr;
  return -1;
}
