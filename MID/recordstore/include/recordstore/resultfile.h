#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/export.h"
#include "recordstore/trcfile.h"

class SessionInterface;

/// Bytes of a result index file's header (zeros); the u64 frame numbers follow it.
constexpr uint32_t RESULT_FILE_HEADER_SIZE = 32;
/// Entries the writer buffers and the reader loads at once (4 MiB of u64).
constexpr size_t RESULT_PAGE_ENTRIES = 524288;
/// The entry index that stands for frame 0 of the session trace itself.
constexpr uint64_t RESULT_TRACE_FIRST_FRAME = 0xFFFFFFFFFFFFFFFFull;

/// Writes a result index file: a 32-byte zero header, then one little-endian u64 frame number of
/// the session trace per listed frame, in listing order. One thread uses it.
class TALVEX_EXPORT CResultTrcFileWriter final {
 public:
  /// A new writer; free it with Delete.
  static CResultTrcFileWriter* CreateInstance();
  /// Closes the file (writing what is buffered) and destroys the writer.
  void Delete();

  /// Closes any open file, then creates `name` empty (an older file of that name is replaced),
  /// writes the header and commits it to disk. The second argument is not used. 0, or -1 when the
  /// file cannot be created or written.
  int OpenFile(const char* name, unsigned long unused = 1);
  /// Appends a frame number; when the buffer is full it is written out first. 0, or -1 when no
  /// file is open or the buffer could not be written out: the number is then not listed, and
  /// every entry listed before stays buffered for the next Flush.
  int WriteFrame(uint64_t frameNo);
  /// Writes the buffered entries behind those already in the file and commits the file to disk.
  /// 0, or -1 without a file or on a write failure (the entries then stay buffered, and a later
  /// Flush writes them at the same place).
  int Flush();
  /// Flush, then close the file; 0, or -1 when the flush failed (the unwritten entries are lost).
  int Close();

  /// Entries buffered before the buffer is written out (tests use small buffers).
  void SetBufferEntries(size_t entries);

 private:
  CResultTrcFileWriter() = default;
  ~CResultTrcFileWriter();

  std::vector<uint8_t> entries_;           ///< buffered frame numbers as file bytes, not yet in the file
  size_t capacity_ = RESULT_PAGE_ENTRIES;  ///< entries the buffer holds
  uint64_t written_ = 0;                   ///< entries already in the file
  int fd_ = -1;
};

/// Reads a result index file and serves the listed frames, fetched from the session trace, as if
/// they formed a trace of their own: entry i is the trace frame the file lists at i. One thread
/// uses it.
class TALVEX_EXPORT CResultTrcFileReader final : public CTrcFileReaderInterface {
 public:
  /// A new reader for the session; free it with Delete.
  static CResultTrcFileReader* CreateInstance(SessionInterface* session);
  /// Closes the file and destroys the reader.
  void Delete();

  /// Closes any open file, keeps the session, opens `name` and checks its header and size: 0; -1
  /// when it cannot be opened, is shorter than the header or its entries are not whole u64; -2
  /// when its size cannot be had.
  int OpenFile(SessionInterface* session, const char* name);
  /// Closes the file; the reader serves no frames until the next OpenFile.
  void Close();

  /// The trace frame listed at entry i, through the session trace's GetFrame (whose frame it
  /// is); i = RESULT_TRACE_FIRST_FRAME gives trace frame 0. -1 with a null frame when i is not
  /// below the total, the entry cannot be read or the trace has no such frame.
  int GetFrame(uint64_t i, _SFrame** frame) override;
  /// Number of entries.
  uint64_t GetTotalFrameNumber() override { return total_; }
  /// Not served by a result file: -1 with a null frame.
  int GetFirstFrame(_SFrame** frame) override;
  int GetNextFrame(_SFrame** frame) override;
  int GetLastFrame(_SFrame** frame) override;

  /// Entries loaded per page (tests use small pages); drops the loaded page.
  void SetPageEntries(size_t entries);

 private:
  explicit CResultTrcFileReader(SessionInterface* session) : session_(session) {}
  ~CResultTrcFileReader();
  int LoadPage(uint64_t page);

  std::vector<uint8_t> page_;  ///< raw bytes of the loaded page
  uint64_t first_ = 0;         ///< index of the page's first entry
  uint64_t loaded_ = 0;        ///< entries in the page; 0 when none is loaded
  size_t pageEntries_ = RESULT_PAGE_ENTRIES;
  int fd_ = -1;
  SessionInterface* session_;  ///< supplies the session trace; not owned
  uint64_t total_ = 0;         ///< entries in the file
};
