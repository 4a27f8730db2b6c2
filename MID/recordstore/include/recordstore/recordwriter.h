#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/export.h"
#include "recordstore/recordformat.h"
#include "recordstore/recordio.h"

class CAppRecordColumn;
class CAppRecordFileReader;
class CJexFile;
class CRecordBlockBuffer;

/// Where a record of the writer's current file lies, as the writer knows it (for readers of
/// records that may still be in its memory).
struct _SRtRecordPos {
  uint64_t blockPosition;  ///< file position of the first data byte of the record's block
  uint32_t offset;         ///< from the block's first data byte; 0xFFFFFFFF when not known here
  uint32_t length;         ///< bytes of the record; 0xFFFFFFFF when not known here
  uint64_t stableEnd;      ///< bytes of the block before this position are complete on disk
};

/// Appends records to a record series: keeps the header, the column definitions and the id
/// index of the block being filled in memory, gathers whole records in an 8 MiB block buffer
/// (4 KiB for a small series) written in large pieces, moves to the next block after R records
/// and to the next file after 128 blocks. One thread writes; a full 8 MiB buffer goes to the file
/// on a thread of the buffer's own while the next one fills (Flush, the end of a file and
/// CloseWriter wait for it). Other threads may read records still in either buffer by taking
/// GetLock() and calling GetRtMemRecordPos.
class TALVEX_EXPORT CAppRecordFileWriter final : public IAppRecordFileWriter {
 public:
  CAppRecordFileWriter();
  /// Closes the writer (CloseWriter).
  ~CAppRecordFileWriter();
  CAppRecordFileWriter(const CAppRecordFileWriter&) = delete;
  CAppRecordFileWriter& operator=(const CAppRecordFileWriter&) = delete;

  int Init(_eAppRecordFileType type, int columnCount, const _SRecordDataDef* columns, const char* prefix,
           unsigned access, SessionInterface* session, bool small) override;
  int WriteRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) override;
  int UpdateRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) override;
  int CloseWriter() override;

  /// Appends a record to a series of one blob column: the bytes WriteRecord stores for that
  /// column present and holding `length` bytes from `data`, encoded straight into the block
  /// buffer. 0, or -1 as WriteRecord, also for a series of other columns.
  int WriteBlobRecord(const uint8_t* data, uint32_t length);
  /// Makes the open file complete on disk: buffered records, id index and header, then commits
  /// it. 0, also for a read-only writer, without an open file or for a file committed since its
  /// last change (nothing to do); -1 when a write or the commit failed (a full disk): what could
  /// not be written stays buffered for the next try.
  int Flush();
  /// Writes the open file's buffered records, id index and header as Flush does and starts the
  /// disk on the whole file without waiting for it, so that a later Flush finds little left to
  /// commit. 0 as Flush (nothing to do); -1 when a write failed: what could not be written stays
  /// buffered for the next try.
  int StartFlush();
  /// Records in the series (the number the next record gets), RECORD_NONE while it is empty.
  /// May be called from any thread.
  uint64_t GetTotalRecordNo() const;
  /// The writer's column definitions; 0.
  int GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) const;
  /// How many records were rewritten in place so far (read with GetLock() held): readers that
  /// keep file bytes drop them when it changes.
  uint64_t GetUpdateCount() const { return m_updates; }
  /// Records per block: 32768, or 1024 for a small series.
  uint32_t GetRecordsPerBlock() const { return m_recordsPerBlock; }

  /// The lock that guards the writer's count, id index, header copy and block buffer.
  std::mutex& GetLock() { return m_lock; }
  /// With GetLock() held: where record `recordNo` lies when it belongs to the writer's current
  /// file. Fills `pos` (offset and length 0xFFFFFFFF unless the record is in the block being
  /// filled or in the one before it, whose index is kept while its last records may still be on
  /// their way to the file) and, when the record's bytes are still in the block buffer, copies them to the
  /// front of `copy` (grown to the record's length + 1024 when smaller) and returns 1. 0 when
  /// the record is on disk, -1 when it is not in the current file or does not exist.
  int GetRtMemRecordPos(uint64_t recordNo, _SRtRecordPos& pos, std::vector<uint8_t>& copy);

 private:
  bool ReadOnly() const { return m_access == RECORD_ACCESS_READ_ONLY; }
  uint64_t RecordsPerFile() const { return uint64_t(m_recordsPerBlock) * RECORD_BLOCKS_PER_FILE; }
  int ContinueSeries(CAppRecordFileReader& reader, uint64_t records);
  bool StartFile();
  bool NextBlock();
  bool FinishFile();
  /// Room in the block buffer for the next record, of `size` bytes, and its id index slot, after
  /// finishing a file or a block it does not belong to; null when it cannot be had. Under m_lock.
  uint8_t* BeginRecord(uint64_t size, uint32_t& slot);
  /// Counts the record of `size` bytes just filled in behind BeginRecord. Under m_lock.
  void EndRecord(uint32_t slot, uint32_t size);
  /// Writes the buffered records, the current id index and the header (in that order, so that
  /// a header on disk never counts records whose index entries are not there).
  bool WriteState();
  /// WriteState unless nothing changed since it last succeeded.
  bool WriteChangedState();
  bool WriteHeader(const _SAppRecordFileHeader& header);
  bool WriteIndex(uint64_t position, const std::vector<_SRecordIdPos>& index);
  void CloseFile();

  std::unique_ptr<CJexFile> m_file;  // current file; closed when none
  _SAppRecordFileHeader m_header{};  // the current file's header as it will be written
  std::atomic<uint64_t> m_count{0};  // records in the series; changed under m_lock
  uint32_t m_block = 0;              // current block of the current file
  std::vector<_SRecordDataDef> m_defs;
  std::string m_prefix;
  unsigned m_access = 0;
  uint32_t m_fileIndex = 0;
  _eAppRecordFileType m_type = APP_RECORD_FILE_PLAIN;
  std::string m_fileName;
  std::vector<_SRecordIdPos> m_index;  // id index of the current block
  // Id indexes of finished blocks of the current file that may still be on their way to the file
  // (with the blocks' last records), oldest first: readers find those records through them.
  struct FinishedIndex {
    uint32_t block;
    uint64_t end;  // file position behind the block's last record
    std::vector<_SRecordIdPos> index;
  };
  std::deque<FinishedIndex> m_finishedIndexes;
  uint32_t m_blockBytes = 0;    // record bytes in the current block
  uint32_t m_blockRecords = 0;  // records in the current block
  std::unique_ptr<CRecordBlockBuffer> m_buffer;
  SessionInterface* m_session = nullptr;
  std::mutex m_lock;
  bool m_small = false;
  uint32_t m_recordsPerBlock = RECORDS_PER_BLOCK;

  bool m_initialised = false;
  bool m_closed = false;
  bool m_fileIsNew = false;        // the current file holds no record yet
  bool m_headerLoaded = false;     // m_header, m_index and the block counters describe m_fileIndex
  uint64_t m_appendPos = 0;        // file position of the next record's first byte
  bool m_stateWritten = false;     // the file holds every record, the id index and the header
  bool m_committed = false;        // and all of it is committed to the disk
  uint64_t m_updates = 0;          // successful UpdateRecord calls; changed under m_lock
  std::vector<uint8_t> m_scratch;  // encoding room for the header, definitions and id index
};
