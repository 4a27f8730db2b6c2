#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "recordstore/recordformat.h"
#include "recordstore/recordio.h"

class CAppRecordColumn;
class CAppRecordFileReader;
class CAppRecordFileWriter;
class CIdIndexCache;
class CJexFile;
class CRecordBlockBuffer;

/// One writer and one reader over one record series: one thread appends records while one
/// other thread at a time reads any record of the series, including records still in the
/// writer's memory. They meet under the writer's lock only long enough to find a record and
/// copy it out of the writer's buffer; decoding works on this object's own copy, file, window
/// and column vector. Records of finished files are read through an internal reader.
class TALVEX_EXPORT CSessionAppRecordIO final : public IAppRecordFileWriter, public IAppRecordFileReader {
 public:
  CSessionAppRecordIO();
  /// Closes everything (CloseAll).
  ~CSessionAppRecordIO();
  CSessionAppRecordIO(const CSessionAppRecordIO&) = delete;
  CSessionAppRecordIO& operator=(const CSessionAppRecordIO&) = delete;

  /// Replaces any writer by a new one over the series and returns its Init
  /// (IAppRecordFileWriter::Init).
  int Init(_eAppRecordFileType type, int columnCount, const _SRecordDataDef* columns, const char* prefix,
           unsigned access, SessionInterface* session, bool small) override;
  /// Forwarded to the writer; -1 without one.
  int WriteRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) override;
  /// The writer's WriteBlobRecord (a series of one blob column); -1 without a writer.
  int WriteBlobRecord(const uint8_t* data, uint32_t length);
  /// Forwarded to the writer (-1 without one); later reads serve no bytes cached before it.
  int UpdateRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) override;
  /// The writer's CloseWriter (0 without a writer).
  int CloseWriter() override;

  /// For reading a series this object does not write: opens the internal reader (0 at once
  /// when one exists).
  int Open(const char* prefix, SessionInterface* session, _eAppRecordFileType type, bool small) override;
  /// With a writer that holds records, its count; otherwise the internal reader's total
  /// (opened on the series when missing); 0 when there is neither.
  uint64_t GetTotalRecordNo() override;
  /// From the writer when there is one, else from the internal reader; -1 with neither.
  int GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) override;
  /// Reads record `recordNo` (RECORD_NONE: the newest one, when the writer holds records);
  /// `row` and the bytes its values point to stay valid until the next read through this
  /// object. -1 and a null `row` when the record does not exist or cannot be read.
  int ReadRecord(uint64_t recordNo, std::vector<CAppRecordColumn*>*& row) override;
  /// Closes the internal reader and this object's own file; 0.
  int CloseReader() override;

  /// Closes and deletes the writer and the internal reader; afterwards only Init and Open work.
  /// 0, or -1 when the writer's last data could not be written.
  int CloseAll();
  /// The writer's Flush: 0, also without a writer; -1 when the writer could not write its data.
  int Flush();
  /// The writer's StartFlush: 0, also without a writer; -1 when the writer could not write its data.
  int StartFlush();

 private:
  CAppRecordFileReader* InternalReader();
  void ResetReading();
  /// Decodes a record of the writer's current file that is no longer in the writer's memory.
  int ReadFromCurrentFile(uint64_t recordNo, uint64_t blockPosition, uint32_t offset, uint32_t length,
                          uint64_t stableEnd, std::vector<CAppRecordColumn*>*& row);
  int Decode(const uint8_t* bytes, uint32_t length, std::vector<CAppRecordColumn*>*& row);

  std::unique_ptr<CAppRecordFileWriter> m_writer;
  std::unique_ptr<CAppRecordFileReader> m_reader;
  std::string m_prefix;
  std::string m_fileName;  // the writer's file that m_file has open
  SessionInterface* m_session = nullptr;
  // Reading records of the writer's current file; touched by the reading thread only.
  std::unique_ptr<CIdIndexCache> m_index;  // id index of an earlier block of m_openFile
  std::unique_ptr<CJexFile> m_file;
  static constexpr uint32_t kNone = 0xFFFFFFFF;
  uint32_t m_openFile = kNone;
  std::unique_ptr<CRecordBlockBuffer> m_window;
  std::vector<std::unique_ptr<CAppRecordColumn>> m_columnStore;
  std::vector<CAppRecordColumn*> m_columns;
  std::vector<uint8_t> m_copy;  // a record copied out of the writer's block buffer
  uint64_t m_seenUpdates = 0;   // the writer's update count when the cached bytes were read
  _eAppRecordFileType m_type = APP_RECORD_FILE_PLAIN;
  bool m_small = false;
  uint32_t m_recordsPerBlock = RECORDS_PER_BLOCK;
};
