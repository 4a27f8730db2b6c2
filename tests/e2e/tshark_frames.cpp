/*
 * Runs tshark over a capture file and hands the tests its frames or frame numbers, turning a
 * failed run into a gtest failure with tshark's error and leaving out untouched in that case.
 */
#include "tshark_frames.h"

#include <sstream>

namespace e2e {

testing::AssertionResult TsharkFrames(const std::filesystem::path& file, std::vector<TsharkFrame>& out,
                                      const std::vector<std::string>& preferences) {
  auto list = testing_support::TsharkFrames(file, preferences);
  if (!list.ok) return testing::AssertionFailure() << list.error;
  out = std::move(list.frames);
  return testing::AssertionSuccess();
}

testing::AssertionResult TsharkPassing(const std::filesystem::path& file, const std::string& filter,
                                       std::vector<uint64_t>& out) {
  const auto run =
      testing_support::RunTshark({"-r", file.string(), "-Y", filter, "-T", "fields", "-e", "frame.number"});
  if (!run.ok) return testing::AssertionFailure() << run.error;
  out.clear();
  std::istringstream lines(run.output);
  std::string line;
  // tshark counts frames from 1 and callers from 0, so a printed 7 is stored as 6.
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(std::stoull(line) - 1);
  return testing::AssertionSuccess();
}

}  // namespace e2e
