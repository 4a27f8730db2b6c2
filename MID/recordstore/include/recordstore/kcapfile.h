#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/export.h"

class SessionInterface;
class CKCapFileWriteBuff;
class CKCapReadBuff;

/// The 14-byte header in front of every packet of a capture file. Packed, little-endian.
#pragma pack(push, 1)
struct _SKCAP_FRAME_HDR {
  uint8_t portId;         ///< probe port the packet was captured on
  uint8_t reserved;       ///< 0
  uint32_t seconds;       ///< capture time, seconds since 1970
  uint32_t microseconds;  ///< capture time, microseconds
  uint32_t capLen;        ///< captured length: bytes that follow the header
};
#pragma pack(pop)
static_assert(sizeof(_SKCAP_FRAME_HDR) == 14);
static_assert(offsetof(_SKCAP_FRAME_HDR, portId) == 0);
static_assert(offsetof(_SKCAP_FRAME_HDR, reserved) == 1);
static_assert(offsetof(_SKCAP_FRAME_HDR, seconds) == 2);
static_assert(offsetof(_SKCAP_FRAME_HDR, microseconds) == 6);
static_assert(offsetof(_SKCAP_FRAME_HDR, capLen) == 10);

/// Bytes of a capture file's header, which starts with the two magic words below.
constexpr uint32_t KCAP_FILE_HEADER_SIZE = 8192;
constexpr uint32_t KCAP_MAGIC_1 = 0xA089FEFA;
constexpr uint32_t KCAP_MAGIC_2 = 0x78FDAA90;
/// Record bytes one capture file holds at most, so that no file grows past 2 GiB.
constexpr uint32_t KCAP_MAX_FILE_DATA = 0x7FFFE000;
/// Bytes of the writer's buffer; a record (header and packet) never exceeds it.
constexpr uint32_t KCAP_WRITE_BUFFER_SIZE = 4194304;
/// Largest record the writer accepts and the reader reads back: header plus packet.
constexpr uint32_t KCAP_MAX_RECORD_SIZE = KCAP_WRITE_BUFFER_SIZE;
/// Initial bytes of the reader's buffer; it grows for larger records up to KCAP_MAX_RECORD_SIZE.
constexpr uint32_t KCAP_READ_BUFFER_SIZE = 65536;

/// Appends captured packets to the run of capture files kcap00000000.kcap, kcap00000001.kcap, ...
/// of a session folder, through a 4 MiB buffer; starts a new file before one would pass 2 GiB.
/// One thread writes; GetBufferedDataSize may be asked from any thread.
class TALVEX_EXPORT CKCapFileWriter {
 public:
  /// A writer for the session's folder (may be null; Init gives it).
  explicit CKCapFileWriter(SessionInterface* session = nullptr);
  /// Writes out what is buffered and closes the current file.
  ~CKCapFileWriter();
  CKCapFileWriter(const CKCapFileWriter&) = delete;
  CKCapFileWriter& operator=(const CKCapFileWriter&) = delete;

  /// A new writer without a session; free it with Delete.
  static CKCapFileWriter* CreateInstance();
  /// Destroys a writer made by CreateInstance.
  void Delete();

  /// Keeps the session and makes the header image and the write buffer. The series starts at file
  /// 0; files are created empty, and stale files of an older series behind it are removed when
  /// the first file is made, so that no old data follows new data. 0, or -1 when the buffer
  /// cannot be made.
  int Init(SessionInterface* session);

  /// Appends one record. `hdr` points at a record header followed by its captured bytes and, behind
  /// them, a second copy of the header; only the length field of the first header is read, and
  /// the record written is the second copy followed by the captured bytes (so the caller may reuse
  /// the bytes in front of the packet meanwhile). 0, or -1 when the record is larger than
  /// KCAP_MAX_RECORD_SIZE, a file cannot be created, or buffered data cannot be written out (the
  /// record is then not stored; what was buffered before stays buffered).
  int WriteFrame(_SKCAP_FRAME_HDR* hdr);

  /// Writes out the buffer; 0, or -1 without a buffer or on a write failure.
  int Flush();

  /// Bytes waiting in the buffer (an estimate when asked from another thread).
  int GetBufferedDataSize();

  /// Record bytes per file before the next file is started (tests use small limits); values
  /// above KCAP_MAX_FILE_DATA are cut to it.
  void SetMaxFileDataSize(uint32_t bytes);

 private:
  int OpenNewFile();
  int CloseCurrentFile();
  void RemoveStaleFiles(uint32_t fromIndex);

  uint32_t fileIndex_ = 0;    ///< index of the file being written (or to be created)
  uint32_t recordBytes_ = 0;  ///< record bytes in the current file, header excluded
  int fd_ = -1;               ///< current file, -1 when none is open
  std::string fileName_;      ///< current file's name
  std::unique_ptr<CKCapFileWriteBuff> buff_;
  std::unique_ptr<uint8_t[]> headerImage_;  ///< the 8192 bytes every file starts with
  SessionInterface* session_ = nullptr;     ///< supplies the session folder; not owned
  uint32_t maxFileData_ = KCAP_MAX_FILE_DATA;
  bool seriesStarted_ = false;  ///< a file of this writer's series has been created
};

/// Reads the records of a session's capture files back in order, across files, or from a data
/// position counted over the records of all files (headers excluded).
class TALVEX_EXPORT CKCapFileReader {
 public:
  /// A new reader of the session's capture files; free it with Delete.
  static CKCapFileReader* CreateInstance(SessionInterface* session);
  /// Closes the file and destroys the reader.
  void Delete();

  /// Makes the read buffer; 0.
  int Init();

  /// The next record in *hdr (header followed by its bytes, valid until the next read) and the
  /// data position after it. 0 when a file that was just opened holds no record; -1 at the end of
  /// the run (the next file does not exist), when a file cannot be read, for a record that is cut
  /// off or longer than KCAP_MAX_RECORD_SIZE; *hdr is null unless a record is handed out.
  int64_t ReadFrame(_SKCAP_FRAME_HDR** hdr);

  /// The record that starts at data position `pos`, then as ReadFrame; -1 when no file holds that
  /// position.
  int64_t ReadFrameFromPos(uint64_t pos, _SKCAP_FRAME_HDR** hdr);

 protected:
  explicit CKCapFileReader(SessionInterface* session);
  ~CKCapFileReader();

 private:
  int OpenFile(uint32_t index);
  void CloseFile();

  uint32_t fileIndex_ = 0;               ///< index of the file being read
  uint64_t dataPos_ = 0;                 ///< record bytes read so far over all files
  int fd_ = -1;                          ///< file being read, -1 when none is open
  std::string fileName_;                 ///< its name
  std::unique_ptr<CKCapReadBuff> buff_;  ///< made by Init
  SessionInterface* session_;            ///< supplies the session folder; not owned
};

/// Name of capture file `index` in a session folder; empty when it would pass 259 characters.
TALVEX_EXPORT std::string KCapFileName(const char* sessionDir, uint32_t index);
