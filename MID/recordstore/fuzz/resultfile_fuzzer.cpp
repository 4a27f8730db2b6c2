// Feeds the result index reader: the input becomes a result file whose entries are served through
// a trace that hands out a frame for every frame number below 1000; pages of 3 entries make small
// inputs cross page boundaries.
#include <cstddef>
#include <cstdint>

#include "Nucleus/frame.h"
#include "fuzz_session.h"
#include "recordstore/resultfile.h"

namespace {

class SmallTrace final : public CTrcFileReaderInterface {
 public:
  int GetFirstFrame(_SFrame** f) override { return GetFrame(0, f); }
  int GetNextFrame(_SFrame** f) override { return *f ? GetFrame((*f)->frameNo + 1, f) : -1; }
  int GetFrame(uint64_t n, _SFrame** f) override {
    *f = nullptr;
    if (n >= 1000) return -1;
    frame_.frameNo = n;
    frame_.length = 6;
    *f = &frame_;
    return 0;
  }
  int GetLastFrame(_SFrame** f) override { return GetFrame(999, f); }
  uint64_t GetTotalFrameNumber() override { return 1000; }

 private:
  _SFrame frame_{};
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static SmallTrace trace;
  testing_support::FakeSession& session = FuzzSession();
  session.trcReader = &trace;
  PutFile("fuzz.res", data, size);
  const std::string name = session.sessionDir + "/fuzz.res";

  CResultTrcFileReader* reader = CResultTrcFileReader::CreateInstance(&session);
  reader->SetPageEntries(3);
  volatile uint64_t sink = 0;
  if (reader->OpenFile(&session, name.c_str()) == 0) {
    const uint64_t total = reader->GetTotalFrameNumber();
    _SFrame* frame = nullptr;
    for (uint64_t i = 0; i < total && i < 256; ++i)
      if (reader->GetFrame(total - 1 - i, &frame) == 0) sink = sink + frame->frameNo;
    reader->GetFrame(total, &frame);
    reader->GetFrame(RESULT_TRACE_FIRST_FRAME, &frame);
  }
  reader->Delete();
  return 0;
}
