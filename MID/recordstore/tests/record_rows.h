/*
 * Builds the columns and column definitions that record-file tests hand to writers. The Set
 * helpers pack a value into the union that copyData takes, Row owns a set of columns and offers
 * them as pointers, and Def fills a definition.
 */
#pragma once

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recordstore/recordcolumn.h"
#include "recordstore/recordformat.h"
#include "testing/files.h"

/// Helpers shared by the record-file tests: rows of owned columns and column definitions.
namespace record_rows {

/// A row of owned columns, handed to writers as a vector of pointers.
class Row {
 public:
  explicit Row(size_t columns = 0) {
    for (size_t i = 0; i < columns; ++i) Add();
  }
  // Each column has its own allocation, so its address in ptrs_ and the returned reference stay
  // valid while store_ grows.
  CAppRecordColumn& Add() {
    store_.push_back(std::make_unique<CAppRecordColumn>());
    ptrs_.push_back(store_.back().get());
    return *store_.back();
  }
  CAppRecordColumn& operator[](size_t i) { return *store_[i]; }
  const std::vector<CAppRecordColumn*>& ptrs() const { return ptrs_; }

 private:
  std::vector<std::unique_ptr<CAppRecordColumn>> store_;
  std::vector<CAppRecordColumn*> ptrs_;
};

// Narrow values are passed as their bare bits without sign extension: an int16 of -1 comes in as
// 0xFFFF.
inline void SetNumber(CAppRecordColumn& c, _eAppRecordDataType type, uint64_t bits) {
  _unRecordColumnData v{};
  v.value.u64 = bits;
  c.copyData(type, v);
}
inline void SetTime(CAppRecordColumn& c, _eAppRecordDataType type, uint32_t sec, uint32_t usec) {
  _unRecordColumnData v{};
  v.value.time.sec = sec;
  v.value.time.usec = usec;
  c.copyData(type, v);
}
inline void SetDouble(CAppRecordColumn& c, double d) {
  _unRecordColumnData v{};
  v.value.dbl = d;
  c.copyData(APP_RECORD_DATA_DOUBLE, v);
}
inline void SetText(CAppRecordColumn& c, const char* text) {
  _unRecordColumnData v{};
  v.value.text = text;
  c.copyData(APP_RECORD_DATA_STRING, v);
}
inline void SetBytes(CAppRecordColumn& c, _eAppRecordDataType type, const std::vector<uint8_t>& bytes) {
  _unRecordColumnData v{};
  // A byte value carries its length in words[1] and its address in data.
  v.value.words[1] = uint32_t(bytes.size());
  v.data = bytes.data();
  c.copyData(type, v);
}

inline _SRecordDataDef Def(const char* name, _eAppRecordDataType type, uint16_t flags = 0) {
  _SRecordDataDef d{};
  // The struct starts zeroed and the copy stops one byte short, so a name that is too long is cut
  // and still ends in a NUL.
  std::strncpy(d.name, name, sizeof d.name - 1);
  d.flags = flags;
  d.type = uint16_t(type);
  return d;
}

using testing_support::ReadBytes;
using testing_support::WriteBytes;

/// The name of file `index` of series `prefix` in `dir`.
inline std::filesystem::path SeriesFile(const std::filesystem::path& dir, const std::string& prefix,
                                        int index) {
  char number[16];
  std::snprintf(number, sizeof number, "%.8d", index);
  return dir / (prefix + number + ".rcd");
}

}  // namespace record_rows
