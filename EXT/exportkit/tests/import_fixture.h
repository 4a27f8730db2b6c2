#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/pipeline.h"
#include "exportkit/capturefilesource.h"
#include "exportkit/factories.h"
#include "recordstore/trcfile.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/recording_window.h"

namespace exportkit_test {

/// A session trace in memory: keeps a copy of every frame written, and fails or calls back on the
/// frame numbered `failAt` / `onFrame` when asked. It is also the session's reader.
class MemoryTrace final : public CTrcFileWriterInterface, public CTrcFileReaderInterface {
 public:
  std::vector<std::vector<uint8_t>> frames;
  uint64_t failAt = UINT64_MAX;
  std::function<void(uint64_t)> onFrame;  ///< called after frame n was stored
  int flushes = 0;

  int WriteFrame(_SFrame* frame) override {
    if (frames.size() == failAt) return -1;
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
    frames.emplace_back(bytes, bytes + frame->RecordSize());
    if (onFrame) onFrame(frames.size() - 1);
    return 0;
  }
  int Flush() override {
    ++flushes;
    return 0;
  }
  const _SFrame& Frame(size_t n) const { return *reinterpret_cast<const _SFrame*>(frames[n].data()); }

  int GetFirstFrame(_SFrame** frame) override { return GetFrame(0, frame); }
  int GetNextFrame(_SFrame** frame) override { return *frame ? GetFrame((*frame)->frameNo + 1, frame) : -1; }
  int GetFrame(uint64_t n, _SFrame** frame) override {
    *frame = n < frames.size() ? reinterpret_cast<_SFrame*>(frames[n].data()) : nullptr;
    return *frame ? 0 : -1;
  }
  int GetLastFrame(_SFrame** frame) override { return GetFrame(frames.size() - 1, frame); }
  uint64_t GetTotalFrameNumber() override { return frames.size(); }
};

/// The import chain of the library's two nodes over a memory trace, driven on the test's thread.
struct ImportChain {
  MemoryTrace trace;
  testing_support::FakeSession session;
  testing_support::RecordingWindow window;
  testing_support::Owned<IDataProcessorNode> head{CreateInstance_7E06C03A543C41C9()};
  testing_support::Owned<IDataProcessorNode> tail{CreateInstance_D493279E66FE4A94()};

  ImportChain() {
    session.runMode = RUN_MODE_IMPORT;
    session.trcWriter = &trace;
    session.trcReader = &trace;
    head->Init(&session, window.handle());
    tail->Init(&session, window.handle());
    head->SetNext(tail.get());
    tail->SetPrev(head.get());
  }
  ICaptureFileSource* Source() {
    void* source = nullptr;
    uint8_t flag = 0;
    head->QueryInterface(CAPTURE_FILE_SOURCE_IF, &source, &flag);
    return static_cast<ICaptureFileSource*>(source);
  }
  int Open(const std::filesystem::path& file) { return Source()->OpenCaptureFile(file.c_str()); }
  /// One run as the controller makes it: Start, the head's loop, Stop; the loop's result.
  int Run() {
    head->Start();
    tail->Start();
    const int result = head->ProcessMessage(nullptr);
    head->Stop();
    tail->Stop();
    return result;
  }
  std::string Failure() { return Source()->GetLastFailure(); }
};

}  // namespace exportkit_test
