#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"
#include "recordstore/recordformat.h"
#include "recordstore/recordio.h"

class CAppRecordColumn;
class CIdIndexCache;
class CJexFile;
class CRecordBlockBuffer;

/// Reads the records of a record series by number: finds the series' record count, opens the
/// file of the record asked for, loads the id index of its block and decodes the record into
/// its own column vector through a 256 KiB window, so that consecutive reads of one block read
/// the file once per window. Used by one thread at a time; several readers may read a series
/// while its writer appends.
class TALVEX_EXPORT CAppRecordFileReader final : public IAppRecordFileReader {
 public:
  CAppRecordFileReader();
  ~CAppRecordFileReader();
  CAppRecordFileReader(const CAppRecordFileReader&) = delete;
  CAppRecordFileReader& operator=(const CAppRecordFileReader&) = delete;

  /// Opens the series (see IAppRecordFileReader::Open); `small` is not used, the block size
  /// comes from the files. The record count is taken now: (files - 1) full files plus the
  /// records the last file's header states.
  int Open(const char* prefix, SessionInterface* session, _eAppRecordFileType type, bool small) override;
  uint64_t GetTotalRecordNo() override { return m_total; }
  /// The open file's column definitions; -1 when no file is open.
  int GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) override;
  int ReadRecord(uint64_t recordNo, std::vector<CAppRecordColumn*>*& row) override;
  int CloseReader() override;

  /// The header of the open file (a copy taken when the file was opened); -1 when none.
  int GetHeader(const _SAppRecordFileHeader*& header) const;
  /// Loads the id index of the block holding `recordNo` and hands it out (R entries, valid
  /// until the next read); -1 when the record does not exist or the index cannot be read.
  int GetRecordIdPosByRecordNo(uint64_t recordNo, const _SRecordIdPos*& index);
  /// Raises (or sets) the record count, for a series that has grown since Open; files whose
  /// header no longer covers a record asked for are read again.
  void SetTotalRecordNo(uint64_t total) { m_total = total; }
  /// Records per block of the series (32768 or 1024); 32768 before Open.
  uint32_t GetRecordsPerBlock() const { return m_recordsPerBlock; }

 private:
  std::string FileName(uint32_t index) const;
  /// Opens file `index` and reads its header and column definitions; on failure no file is open.
  bool OpenFile(uint32_t index);
  void DropFile();
  /// Opens the record's file (reading its header again when it no longer covers the record)
  /// and gives the record's block and slot.
  bool LocateRecord(uint64_t recordNo, uint32_t& block, uint32_t& slot);

  std::unique_ptr<CJexFile> m_file;
  _SAppRecordFileHeader m_header{};
  std::string m_prefix;
  _eAppRecordFileType m_type = APP_RECORD_FILE_PLAIN;
  uint32_t m_fileIndex = 0;
  std::string m_fileName;
  SessionInterface* m_session = nullptr;
  uint64_t m_total = 0;
  std::vector<_SRecordDataDef> m_defs;
  std::unique_ptr<CIdIndexCache> m_index;  // id index of a block of the open file
  std::unique_ptr<CRecordBlockBuffer> m_window;
  std::vector<std::unique_ptr<CAppRecordColumn>> m_columnStore;
  std::vector<CAppRecordColumn*> m_columns;
  bool m_opened = false;
  bool m_small = false;
  uint32_t m_recordsPerBlock = RECORDS_PER_BLOCK;
};
