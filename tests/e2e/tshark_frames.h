#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace e2e {

/// One frame as tshark shows it: its time cut to microseconds, its captured length and its bytes.
struct TsharkFrame {
  std::string time;  ///< seconds, a point and six digits
  uint32_t capturedLength = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> reassembled;  ///< the IPv4 datagram that this frame completes, else empty
};

/// tshark's frames of file, read with the given preferences ("name:value"); or a failure saying why.
testing::AssertionResult TsharkFrames(const std::filesystem::path& file, std::vector<TsharkFrame>& out,
                                      const std::vector<std::string>& preferences = {});

/// The numbers (from 0) of the frames of file that pass tshark's display filter.
testing::AssertionResult TsharkPassing(const std::filesystem::path& file, const std::string& filter,
                                       std::vector<uint64_t>& out);

/// "seconds.microseconds" with six digits, as TsharkFrame::time reads.
std::string TimeText(uint32_t seconds, uint32_t microseconds);

}  // namespace e2e
