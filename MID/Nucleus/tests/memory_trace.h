#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

#include "Nucleus/frame.h"
#include "recordstore/trcfile.h"
#include "testing/frame_record.h"

// A session trace held in memory: frame i is numbered i. onRead runs on the reading thread
// before each frame is handed out; reads counts the frames handed out.
class MemoryTrace final : public CTrcFileReaderInterface {
 public:
  void Add(std::vector<uint8_t> record) { m_frames.push_back(std::move(record)); }
  // n frames of a few bytes, frame i at the time time(i) in microseconds.
  void AddFrames(uint64_t n, const std::function<uint64_t(uint64_t)>& time) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    for (uint64_t i = 0; i < n; ++i) {
      const uint64_t t = time(i);
      Add(testing_support::FrameRecord(bytes, {.frameNo = m_frames.size(),
                                               .seconds = uint32_t(t / 1000000),
                                               .microseconds = uint32_t(t % 1000000)}));
    }
  }

  int GetFirstFrame(_SFrame** frame) override { return GetFrame(0, frame); }
  int GetNextFrame(_SFrame** frame) override {
    if (!*frame) return -1;
    return GetFrame((*frame)->frameNo + 1, frame);
  }
  int GetFrame(uint64_t n, _SFrame** frame) override {
    *frame = nullptr;
    if (n >= m_frames.size()) return -1;
    if (onRead) onRead(n);
    reads.fetch_add(1);
    *frame = reinterpret_cast<_SFrame*>(m_frames[n].data());
    return 0;
  }
  int GetLastFrame(_SFrame** frame) override {
    *frame = nullptr;
    return -1;
  }
  uint64_t GetTotalFrameNumber() override { return m_frames.size(); }

  std::function<void(uint64_t)> onRead;
  std::atomic<uint64_t> reads{0};

 private:
  std::vector<std::vector<uint8_t>> m_frames;
};
