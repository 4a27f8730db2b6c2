#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "testing/tshark.h"

namespace e2e {

using testing_support::TsharkFrame;

/// tshark's frames of file, read with the given preferences ("name:value"); or a failure saying why.
testing::AssertionResult TsharkFrames(const std::filesystem::path& file, std::vector<TsharkFrame>& out,
                                      const std::vector<std::string>& preferences = {});

/// The numbers (from 0) of the frames of file that pass tshark's display filter.
testing::AssertionResult TsharkPassing(const std::filesystem::path& file, const std::string& filter,
                                       std::vector<uint64_t>& out);

/// "seconds.microseconds" with six digits, as TsharkFrame::time reads.
inline std::string TimeText(uint32_t seconds, uint32_t microseconds) {
  return testing_support::EpochText(seconds, microseconds);
}

}  // namespace e2e
