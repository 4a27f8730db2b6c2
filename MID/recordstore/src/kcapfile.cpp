/*
 * Stores captured frames in a numbered series of files and reads them back as one stream. The
 * writer gathers records in a buffer and starts the next file when the size limit would be passed;
 * the reader moves to the next index when a file runs out. Positions count record bytes across the
 * whole series and leave out the file headers. Init must come before any frame is written or read,
 * because it creates the buffer.
 */
#include "recordstore/kcapfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>

#include "Nucleus/session.h"
#include "kcapbuffers.h"
#include "platform/byteorder.h"

namespace {

constexpr uint32_t kRecordHeader = sizeof(_SKCAP_FRAME_HDR);
// Paths are kept in arrays of 260 characters elsewhere in the system.
constexpr size_t kMaxPath = 259;

int WriteAll(int fd, const uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return -1;
    bytes += n;
    length -= size_t(n);
  }
  return 0;
}

int ReadAll(int fd, uint8_t* bytes, size_t length) {
  while (length > 0) {
    const ssize_t n = ::read(fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    // The end of the file also counts as failure here, since the caller needs the full length.
    if (n <= 0) return -1;
    bytes += n;
    length -= size_t(n);
  }
  return 0;
}

const char* SessionDir(SessionInterface* session) { return session ? session->GetSessionDir() : nullptr; }

}  // namespace

std::string KCapFileName(const char* sessionDir, uint32_t index) {
  if (!sessionDir || !*sessionDir) return {};
  char leaf[32];
  std::snprintf(leaf, sizeof leaf, "kcap%.8u.kcap", index);
  std::string name = (std::filesystem::path(sessionDir) / leaf).string();
  // An overlong path gives an empty name, which the callers treat as failure.
  if (name.size() > kMaxPath) return {};
  return name;
}

// ---- writer ----

CKCapFileWriter::CKCapFileWriter(SessionInterface* session) : session_(session) {}

CKCapFileWriter::~CKCapFileWriter() {
  // The buffer writes through fd_, so it must be emptied before the file is closed. A failure here
  // has no one to report to.
  if (buff_) buff_->WriteOut();
  CloseCurrentFile();
}

CKCapFileWriter* CKCapFileWriter::CreateInstance() { return new CKCapFileWriter(nullptr); }

void CKCapFileWriter::Delete() { delete this; }

int CKCapFileWriter::Init(SessionInterface* session) {
  session_ = session;
  if (!headerImage_) {
    headerImage_ = std::make_unique<uint8_t[]>(KCAP_FILE_HEADER_SIZE);
    std::fill_n(headerImage_.get(), KCAP_FILE_HEADER_SIZE, uint8_t(0));
    byteorder::WriteLE32(headerImage_.get(), KCAP_MAGIC_1);
    byteorder::WriteLE32(headerImage_.get() + 4, KCAP_MAGIC_2);
  }
  if (!buff_) buff_ = std::make_unique<CKCapFileWriteBuff>(&fd_, KCAP_WRITE_BUFFER_SIZE);
  return 0;
}

void CKCapFileWriter::SetMaxFileDataSize(uint32_t bytes) {
  maxFileData_ = std::min(bytes, KCAP_MAX_FILE_DATA);
}

int CKCapFileWriter::GetBufferedDataSize() { return buff_ ? int(buff_->Used()) : 0; }

int CKCapFileWriter::Flush() { return buff_ ? buff_->WriteOut() : -1; }

// Expects capLen packet bytes behind hdr and then a second copy of the header. A return of 0 means
// the frame is buffered, not that it has reached the file.
int CKCapFileWriter::WriteFrame(_SKCAP_FRAME_HDR* hdr) {
  if (!hdr || !buff_) return -1;
  const auto* first = reinterpret_cast<const uint8_t*>(hdr);
  const uint32_t len = byteorder::ReadLE32(first + offsetof(_SKCAP_FRAME_HDR, capLen));
  const uint64_t record = uint64_t(len) + kRecordHeader;
  // A record must fit the buffer whole, and the reader reads back no larger one.
  if (record > buff_->Capacity() || record > KCAP_MAX_RECORD_SIZE) return -1;

  // With a limit of 100 and 80 bytes recorded, a record of 30 goes to the next file. An empty file
  // takes its first record whatever the limit, since otherwise a large one would open files
  // without end.
  if (fd_ >= 0 && recordBytes_ > 0 && recordBytes_ + record > maxFileData_) {
    // The buffered records belong to the current file, so they must go out before fd_ changes. On
    // failure the file stays open and the new frame is not taken.
    if (buff_->WriteOut() != 0) return -1;
    CloseCurrentFile();
    ++fileIndex_;
  }
  // If opening fails, fileIndex_ already names the wanted file, so the next call tries the same
  // one again.
  if (fd_ < 0 && OpenNewFile() != 0) return -1;
  if (record > buff_->Free() && buff_->WriteOut() != 0) return -1;

  // The copy behind the packet is the one nobody rewrites while the record waits in a queue.
  buff_->Append(first + kRecordHeader + len, kRecordHeader);
  buff_->Append(first + kRecordHeader, len);
  recordBytes_ += uint32_t(record);
  return 0;
}

int CKCapFileWriter::OpenNewFile() {
  std::string name = KCapFileName(SessionDir(session_), fileIndex_);
  if (name.empty()) return -1;
  // The reader walks files 0, 1, 2, ... until one is missing: files an older series left behind
  // this one would be read as if they continued it.
  if (!seriesStarted_) RemoveStaleFiles(fileIndex_ + 1);
  // Truncating, so that a shorter new file leaves no old bytes behind its end.
  const int fd = ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return -1;
  if (WriteAll(fd, headerImage_.get(), KCAP_FILE_HEADER_SIZE) != 0) {
    ::close(fd);
    return -1;
  }
  // The members change only once the header is written, so a failed attempt leaves fd_ at -1 and
  // the series unstarted.
  fd_ = fd;
  fileName_ = std::move(name);
  recordBytes_ = 0;
  seriesStarted_ = true;
  return 0;
}

int CKCapFileWriter::CloseCurrentFile() {
  if (fd_ < 0) return 0;
  const int result = ::close(fd_);
  fd_ = -1;
  return result == 0 ? 0 : -1;
}

void CKCapFileWriter::RemoveStaleFiles(uint32_t fromIndex) {
  // Stops when the index wraps to 0, which also covers a start after the highest index.
  for (uint32_t i = fromIndex; i != 0; ++i) {
    const std::string name = KCapFileName(SessionDir(session_), i);
    // The first file that cannot be removed, usually because it does not exist, ends the sweep;
    // files behind a gap stay.
    if (name.empty() || ::unlink(name.c_str()) != 0) return;
  }
}

// ---- reader ----

CKCapFileReader::CKCapFileReader(SessionInterface* session) : session_(session) {}

CKCapFileReader::~CKCapFileReader() { CloseFile(); }

CKCapFileReader* CKCapFileReader::CreateInstance(SessionInterface* session) {
  return new CKCapFileReader(session);
}

void CKCapFileReader::Delete() { delete this; }

int CKCapFileReader::Init() {
  if (!buff_) buff_ = std::make_unique<CKCapReadBuff>(&fd_, KCAP_READ_BUFFER_SIZE, KCAP_MAX_RECORD_SIZE);
  return 0;
}

int CKCapFileReader::OpenFile(uint32_t index) {
  CloseFile();
  std::string name = KCapFileName(SessionDir(session_), index);
  if (name.empty()) return -1;
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  // The magic words are not checked: only the header's size matters to the reader.
  uint8_t header[KCAP_FILE_HEADER_SIZE];
  if (ReadAll(fd, header, sizeof header) != 0) {
    ::close(fd);
    return -1;
  }
  fd_ = fd;
  fileIndex_ = index;
  fileName_ = std::move(name);
  // Bytes buffered from another file would otherwise be returned as records of this one.
  buff_->Reset();
  return 0;
}

void CKCapFileReader::CloseFile() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (buff_) buff_->Reset();
}

// Returns the stream position just behind the record, which ReadFrameFromPos accepts as the start
// of the following one. The header points into the read buffer and lasts only until the next read.
int64_t CKCapFileReader::ReadFrame(_SKCAP_FRAME_HDR** hdr) {
  if (!hdr) return -1;
  *hdr = nullptr;
  if (!buff_) return -1;
  for (;;) {
    bool justOpened = false;
    if (fd_ < 0) {
      // fileIndex_ is kept on failure, so a later call looks for the same file again.
      if (OpenFile(fileIndex_) != 0) return -1;
      justOpened = true;
    }
    const uint8_t* record = nullptr;
    uint32_t size = 0;
    const int got = buff_->Next(&record, &size);
    if (got < 0) return -1;
    if (got > 0) {
      dataPos_ += size;
      *hdr = reinterpret_cast<_SKCAP_FRAME_HDR*>(const_cast<uint8_t*>(record));
      return int64_t(dataPos_);
    }
    // A file with nothing behind its header gives 0 and stays open. Only a file that was already
    // open is left for the next index.
    if (justOpened) return 0;
    CloseFile();
    if (fileIndex_ == UINT32_MAX) return -1;
    ++fileIndex_;
  }
}

// The position must be the start of a record, because no boundary is searched for: the bytes found
// there are taken as a header.
int64_t CKCapFileReader::ReadFrameFromPos(uint64_t pos, _SKCAP_FRAME_HDR** hdr) {
  if (!hdr) return -1;
  *hdr = nullptr;
  if (!buff_) return -1;
  uint64_t before = 0;  // data bytes of the files ahead of file i
  for (uint32_t i = 0;; ++i) {
    const std::string name = KCapFileName(SessionDir(session_), i);
    struct stat st;
    if (name.empty() || ::stat(name.c_str(), &st) != 0) return -1;
    if (uint64_t(st.st_size) < KCAP_FILE_HEADER_SIZE) return -1;
    const uint64_t data = uint64_t(st.st_size) - KCAP_FILE_HEADER_SIZE;
    // With files of 100 and 50 data bytes, position 120 skips the first and lands 20 bytes into
    // the second. The subtraction cannot go below zero, because before grows only by amounts that
    // pos has been shown to cover.
    if (pos - before < data) {
      if (OpenFile(i) != 0) return -1;
      // OpenFile has just emptied the buffer, so the next fill starts at the new file pointer.
      if (::lseek(fd_, off_t(KCAP_FILE_HEADER_SIZE + (pos - before)), SEEK_SET) < 0) {
        CloseFile();
        return -1;
      }
      dataPos_ = pos;
      return ReadFrame(hdr);
    }
    before += data;
    if (i == UINT32_MAX) return -1;
  }
}
