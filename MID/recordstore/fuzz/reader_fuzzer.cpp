// Feeds arbitrary bytes to the record file classes as file 0 of a series (and, for inputs of
// odd length, as file 1 too): open, read, format, continue the series and rewrite a record.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "recordstore/recordcolumn.h"
#include "recordstore/recordreader.h"
#include "recordstore/recordwriter.h"
#include "recordstore/sessionrecordio.h"

namespace {

// The folder is made once per process, so all inputs share the same file names. /dev/shm is
// preferred because it is held in memory. mkdtemp fills in the X characters in place, without
// changing the length.
std::string SeriesPrefix() {
  static const std::string prefix = [] {
    std::string pattern =
        (std::filesystem::exists("/dev/shm") ? std::string("/dev/shm") : std::string("/tmp")) +
        "/talvex-rcd-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) abort();
    return pattern + "/F";
  }();
  return prefix;
}

// Opening with "wb" truncates, so nothing of a longer previous input remains; an empty input
// leaves an empty file.
void WriteFile(const std::string& name, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(name.c_str(), "wb");
  if (!f) abort();
  if (size) std::fwrite(data, 1, size, f);
  std::fclose(f);
}

void ReadSome(IAppRecordFileReader& reader) {
  const uint64_t total = reader.GetTotalRecordNo();
  // Covers the start, middle, end and positions beyond it: a total of 10 gives 0, 1, 2, 5, 9, 10
  // and RECORD_NONE. With a total of 0, total - 1 wraps to the largest 64-bit number, which is one
  // more out-of-range request.
  const uint64_t picks[] = {0, 1, 2, total / 2, total - 1, total, RECORD_NONE};
  char text[512];
  for (uint64_t n : picks) {
    std::vector<CAppRecordColumn*>* row = nullptr;
    if (reader.ReadRecord(n, row) != 0) continue;
    for (CAppRecordColumn* c : *row) CAppRecordColumn::FormatColumnValues(c, text, sizeof text);
  }
  // Reads on in sequence up to record 63 and ignores the results.
  for (uint64_t n = 3; n < total && n < 64; ++n) {
    std::vector<CAppRecordColumn*>* row = nullptr;
    reader.ReadRecord(n, row);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string prefix = SeriesPrefix();
  WriteFile(prefix + "00000000.rcd", data, size);
  // The files outlive a run, so an even-sized input has to remove file 1, or the outcome would
  // depend on the input before it.
  if (size % 2)
    WriteFile(prefix + "00000001.rcd", data, size);
  else
    unlink((prefix + "00000001.rcd").c_str());

  std::vector<_SRecordDataDef> defs;
  uint32_t recordsPerBlock = 0;
  {
    CAppRecordFileReader reader;
    if (reader.Open(prefix.c_str(), nullptr, APP_RECORD_FILE_PLAIN, false) != 0) return 0;
    ReadSome(reader);
    int count = 0;
    const _SRecordDataDef* columns = nullptr;
    // The definitions are copied because the reader ends with this block. A count outside 1 to 255
    // leaves defs empty, which ends the run below.
    if (reader.GetRecordDataDef(count, columns) == 0 && count > 0 && count < 256)
      defs.assign(columns, columns + count);
    recordsPerBlock = reader.GetRecordsPerBlock();
  }
  // Continue the series through the writer and read it back through the session record IO.
  bool writable = !defs.empty();
  // The types come from the input, so each is checked before it is cast to the enum.
  for (const _SRecordDataDef& d : defs) writable = writable && IsRecordDataType(d.type);
  if (!writable) return 0;
  // store owns the columns and row lists them in the order of defs; store must outlive the calls
  // that take row.
  std::vector<std::unique_ptr<CAppRecordColumn>> store;
  std::vector<CAppRecordColumn*> row;
  const uint8_t zeros[16] = {};
  for (const _SRecordDataDef& d : defs) {
    store.push_back(std::make_unique<CAppRecordColumn>());
    _unRecordColumnData v{};
    v.data = zeros;
    if (d.type == APP_RECORD_DATA_STRING)
      v.value.text = "fuzz";
    else if (d.type == APP_RECORD_DATA_BYTES || d.type == APP_RECORD_DATA_BLOB)
      v.value.words[1] = 4;
    store.back()->copyData(_eAppRecordDataType(d.type), v);
    row.push_back(store.back().get());
  }
  CSessionAppRecordIO io;
  // The block size found in the input is carried over to the continued series.
  if (io.Init(APP_RECORD_FILE_PLAIN, int(defs.size()), defs.data(), prefix.c_str(), 1, nullptr,
              recordsPerBlock == RECORDS_PER_SMALL_BLOCK) != 0)
    return 0;
  // Record 0 is written and then rewritten with the same values, and read back before the files
  // are closed.
  io.WriteRecord(0, row);
  io.UpdateRecord(0, row);
  ReadSome(io);
  io.CloseAll();
  return 0;
}
