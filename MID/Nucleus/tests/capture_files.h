#pragma once

#include <cstdint>
#include <vector>

#include "platform/byteorder.h"
#include "recordstore/kcapfile.h"

namespace capture_test {

/// One record of a session's capture files.
struct CaptureRecord {
  uint8_t portId;
  uint32_t seconds;
  uint32_t microseconds;
  std::vector<uint8_t> bytes;
};

/// Every record of the session's capture files, in order, read back with the capture-file reader.
inline std::vector<CaptureRecord> ReadCaptureFiles(SessionInterface* session) {
  std::vector<CaptureRecord> records;
  CKCapFileReader* reader = CKCapFileReader::CreateInstance(session);
  reader->Init();
  _SKCAP_FRAME_HDR* hdr = nullptr;
  while (reader->ReadFrame(&hdr) > 0) {
    const auto* b = reinterpret_cast<const uint8_t*>(hdr);
    const uint32_t length = byteorder::ReadLE32(b + 10);
    records.push_back({b[0], byteorder::ReadLE32(b + 2), byteorder::ReadLE32(b + 6),
                       std::vector<uint8_t>(b + 14, b + 14 + length)});
  }
  reader->Delete();
  return records;
}

}  // namespace capture_test
