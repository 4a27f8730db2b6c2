// Feeds the capture-file reader: the input's first two bytes, as u16 little-endian offsets
// scaled to the rest, split the rest into up to three capture files, each behind the 8192-byte
// header; the reader reads them in order and from positions taken from the input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz_session.h"
#include "platform/byteorder.h"
#include "recordstore/kcapfile.h"

namespace {

void PutCaptureFile(uint32_t index, const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> file(KCAP_FILE_HEADER_SIZE + size);
  byteorder::WriteLE32(file.data(), KCAP_MAGIC_1);
  byteorder::WriteLE32(file.data() + 4, KCAP_MAGIC_2);
  if (size) std::memcpy(file.data() + KCAP_FILE_HEADER_SIZE, bytes, size);
  char name[32];
  std::snprintf(name, sizeof name, "kcap%.8u.kcap", index);
  PutFile(name, file.data(), file.size());
}

uint32_t Touch(const _SKCAP_FRAME_HDR* hdr) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(hdr);
  const uint32_t len = byteorder::ReadLE32(bytes + 10);
  uint32_t sum = 0;
  for (uint64_t i = 0; i < 14 + uint64_t(len); ++i) sum += bytes[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint8_t* body = data + 4;
  const size_t rest = size - 4;
  size_t a = rest * byteorder::ReadLE16(data) / 65536;
  size_t b = rest * byteorder::ReadLE16(data + 2) / 65536;
  if (a > b) std::swap(a, b);
  PutCaptureFile(0, body, a);
  PutCaptureFile(1, body + a, b - a);
  PutCaptureFile(2, body + b, rest - b);

  CKCapFileReader* reader = CKCapFileReader::CreateInstance(&FuzzSession());
  reader->Init();
  volatile uint32_t sink = 0;
  std::vector<uint64_t> starts{0};
  _SKCAP_FRAME_HDR* hdr = nullptr;
  for (int i = 0; i < 4096; ++i) {
    const int64_t pos = reader->ReadFrame(&hdr);
    if (pos < 0) break;
    if (hdr) {
      sink = sink + Touch(hdr);
      starts.push_back(uint64_t(pos));
    }
  }
  // Every record start, and positions that fall anywhere, inside records included.
  for (size_t i = 0; i < starts.size() && i < 64; ++i) {
    for (uint64_t pos : {starts[i], starts[i] + data[i % size]}) {
      if (reader->ReadFrameFromPos(pos, &hdr) > 0 && hdr) sink = sink + Touch(hdr);
      if (reader->ReadFrame(&hdr) > 0 && hdr) sink = sink + Touch(hdr);
    }
  }
  reader->Delete();
  return 0;
}
