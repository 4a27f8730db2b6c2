// Feeds a session trace read as a saved session: the input is a u32 little-endian length N, then
// N bytes that become the frame file JEX_TRC_00000000.rcd, then the bytes of the stack file
// JEX_STK_00000000.rcd (no stack file when none are left).
#include <cstddef>
#include <cstdint>

#include "Nucleus/frame.h"
#include "fuzz_session.h"
#include "platform/byteorder.h"
#include "recordstore/sessiontrcfile.h"

namespace {

// Reads every byte the frame claims, so that the sanitizer sees any that are not there.
uint32_t Touch(const _SFrame* frame) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
  uint32_t sum = 0;
  for (uint64_t i = 0; i < frame->RecordSize(); ++i) sum += bytes[i];
  for (uint32_t i = 0; i < frame->dataLength; ++i) sum += frame->Data()[i];
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const size_t traceSize = std::min<size_t>(byteorder::ReadLE32(data), size - 4);
  PutFile("JEX_TRC_00000000.rcd", data + 4, traceSize);
  if (size - 4 > traceSize)
    PutFile("JEX_STK_00000000.rcd", data + 4 + traceSize, size - 4 - traceSize);
  else
    RemoveFile("JEX_STK_00000000.rcd");

  testing_support::FakeSession& session = FuzzSession();
  session.runMode = RUN_MODE_OPEN;
  CSessionTrcFileIO* trace = CSessionTrcFileIO::CreateInstance(&session);
  volatile uint32_t sink = 0;
  if (trace->Init() == 0) {
    const uint64_t total = trace->GetTotalFrameNumber();
    _SFrame* frame = nullptr;
    for (uint64_t n = 0; n < total && n < 64; ++n)
      if (trace->GetFrame(n, &frame) == 0) sink = sink + Touch(frame);
    int steps = 0;
    for (int r = trace->GetFirstFrame(&frame); r == 0 && steps < 64; r = trace->GetNextFrame(&frame), ++steps)
      sink = sink + Touch(frame);
    trace->GetFrame(UINT64_MAX, &frame);
    for (int id = 0; id < 4; ++id)
      if (_SStackInfo* stack = trace->GetStackById(id))
        for (const char* c = stack->content; *c; ++c) sink = sink + uint8_t(*c);
    trace->GetStackNo();
  }
  trace->Delete();
  return 0;
}
