#pragma once

#include <cstdint>
#include <vector>

#include "recordstore/recordformat.h"

class CAppRecordColumn;
class SessionInterface;

/// Appends records to a record series. Results are 0 for success and -1 for failure.
class IAppRecordFileWriter {
 public:
  /// Prepares the series `prefix` of `type` in the session's folder for writing, with
  /// `columnCount` column definitions (copied), and continues the series when it exists.
  /// `access` RECORD_ACCESS_READ_ONLY makes a writer that never changes the files (records can
  /// still be rewritten in place with UpdateRecord); `small` selects 1024 records per block.
  /// -1 for no columns, for an existing series that cannot be continued (unreadable, other
  /// columns or block size, last file not writable).
  virtual int Init(_eAppRecordFileType type, int columnCount, const _SRecordDataDef* columns,
                   const char* prefix, unsigned access, SessionInterface* session, bool small) = 0;
  /// Appends `row` (one column per definition, each of its definition's type) as the next
  /// record; `recordNo` is not used, the record gets the series' record count as its number.
  /// -1, storing nothing, for a read-only or closed writer, a row that does not fit the
  /// definitions or the format, or a file that cannot be created or written.
  virtual int WriteRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) = 0;
  /// Rewrites the values of record `recordNo` in place; 0 also when the record's file does not
  /// exist (nothing changes); -1 on a read or write failure or when the values do not fit into
  /// the stored record.
  virtual int UpdateRecord(uint64_t recordNo, const std::vector<CAppRecordColumn*>& row) = 0;
  /// Writes what is buffered, the id index and the header, and closes the file; -1 when any of
  /// it could not be written.
  virtual int CloseWriter() = 0;

 protected:
  ~IAppRecordFileWriter() = default;
};

/// Reads the records of a record series by number. Results are 0 for success and -1 for failure.
class IAppRecordFileReader {
 public:
  /// Opens the series `prefix` (or a file name of the series, "<prefix>NNNNNNNN.rcd") of `type`
  /// in the session's folder (`session` null or without a folder: `prefix` is a path); -1 when
  /// the series has no readable file 0 or its last file is unreadable.
  virtual int Open(const char* prefix, SessionInterface* session, _eAppRecordFileType type, bool small) = 0;
  /// The number of records of the series.
  virtual uint64_t GetTotalRecordNo() = 0;
  /// The column definitions (owned by the object); -1 when there are none.
  virtual int GetRecordDataDef(int& columnCount, const _SRecordDataDef*& columns) = 0;
  /// Reads record `recordNo`: 0 and `row` pointing at the object's own column vector, whose
  /// texts and bytes point into the object's buffers (valid until the next read or close);
  /// -1 and a null `row` when the record does not exist or is damaged.
  virtual int ReadRecord(uint64_t recordNo, std::vector<CAppRecordColumn*>*& row) = 0;
  /// Closes the files; later reads fail until the next Open.
  virtual int CloseReader() = 0;

 protected:
  ~IAppRecordFileReader() = default;
};
