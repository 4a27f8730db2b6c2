// Arbitrary bytes as a capture file, imported through the import head into a trace that checks
// and counts what it is given.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "Nucleus/frame.h"
#include "Nucleus/pipeline.h"
#include "exportkit/capturefilesource.h"
#include "exportkit/factories.h"
#include "recordstore/trcfile.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

// Every frame must describe itself consistently and keep within the longest frame kept whole.
class CheckingTrace final : public CTrcFileWriterInterface {
 public:
  // A frame that breaks one of these rules aborts the process, which the fuzzer reports as a crash
  // with its input. Frame numbers must run 0, 1, 2 without a gap or repeat.
  int WriteFrame(_SFrame* frame) override {
    if (frame->length != _SFrame::LengthFor(frame->dataLength) || frame->dataLength > 262144 ||
        frame->kind != FRAME_KIND_PACKET || frame->frameNo != m_frames)
      std::abort();
    // Reads the last byte so that a buffer shorter than dataLength is noticed under a memory
    // checker; volatile keeps the read from being optimised away. An empty frame has no last byte.
    volatile uint8_t last = frame->dataLength ? frame->Data()[frame->dataLength - 1] : 0;
    (void)last;
    ++m_frames;
    return 0;
  }
  int Flush() override { return 0; }

 private:
  // The number the next frame must have; it starts at 0 for each input because the trace is made
  // anew.
  uint64_t m_frames = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Made once per process; each input overwrites the same file.
  static testing_support::TempDir dir;
  const auto path = dir.path() / "input.pcap";
  if (!testing_support::WriteBytes(path, std::vector<uint8_t>(data, data + size))) return 0;

  // Declared before the nodes, so the trace and session are destroyed after them.
  CheckingTrace trace;
  testing_support::FakeSession session;
  session.runMode = RUN_MODE_IMPORT;
  session.trcWriter = &trace;
  testing_support::Owned<IDataProcessorNode> head(CreateInstance_7E06C03A543C41C9());
  testing_support::Owned<IDataProcessorNode> tail(CreateInstance_D493279E66FE4A94());
  head->Init(&session, nullptr);
  tail->Init(&session, nullptr);
  head->SetNext(tail.get());
  tail->SetPrev(head.get());

  void* source = nullptr;
  uint8_t flag = 0;
  // The head must offer this interface whatever the input, so a refusal counts as a failure.
  if (head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag) != 0) std::abort();
  // Most arbitrary bytes are no capture file and end here, before the chain is started.
  if (static_cast<ICaptureFileSource*>(source)->OpenCaptureFile(path.c_str()) != 0) return 0;
  head->Start();
  tail->Start();
  // The null message makes the head read the whole file on this thread, so the frames have been
  // checked before Stop.
  head->ProcessMessage(nullptr);
  head->Stop();
  tail->Stop();
  return 0;
}
