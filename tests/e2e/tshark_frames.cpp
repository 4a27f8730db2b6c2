#include "tshark_frames.h"

#include <cctype>
#include <cstdio>
#include <sstream>

#include "testing/tshark.h"

namespace e2e {

namespace {

// The data sources of one frame of tshark's "-x" dump: "Frame" and, where tshark reassembled a
// datagram, "Reassembled IPv4"; the dumps of frames lie apart by blank lines.
struct Dump {
  std::vector<uint8_t> frame;
  std::vector<uint8_t> reassembled;
};

std::vector<Dump> HexDumps(const std::string& text) {
  std::vector<Dump> dumps;
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  std::vector<uint8_t>* into = nullptr;
  while (std::getline(lines, line)) {
    if (line.empty()) {
      inBlock = false;
      continue;
    }
    if (!inBlock) {
      dumps.emplace_back();
      inBlock = true;
      into = &dumps.back().frame;
    }
    if (line.ends_with("bytes):")) {
      into = line.starts_with("Frame (")              ? &dumps.back().frame
             : line.starts_with("Reassembled IPv4 (") ? &dumps.back().reassembled
                                                      : nullptr;
      continue;
    }
    const size_t hex = line.find("  ");
    if (!into || hex == std::string::npos) continue;
    for (size_t at = hex + 2, n = 0; n < 16 && at + 1 < line.size(); ++n, at += 3) {
      if (!std::isxdigit(uint8_t(line[at])) || !std::isxdigit(uint8_t(line[at + 1]))) break;
      into->push_back(uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)));
    }
  }
  return dumps;
}

std::vector<std::string> Options(const std::vector<std::string>& preferences) {
  std::vector<std::string> options;
  for (const std::string& p : preferences) options.insert(options.end(), {"-o", p});
  return options;
}

}  // namespace

std::string TimeText(uint32_t seconds, uint32_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%06u", seconds, microseconds);
  return text;
}

testing::AssertionResult TsharkFrames(const std::filesystem::path& file, std::vector<TsharkFrame>& out,
                                      const std::vector<std::string>& preferences) {
  const auto table = testing_support::TsharkFields(file, {"frame.time_epoch", "frame.cap_len"}, preferences);
  if (!table.ok) return testing::AssertionFailure() << table.error;
  std::vector<std::string> arguments{"-r", file.string(), "-x"};
  const auto options = Options(preferences);
  arguments.insert(arguments.end(), options.begin(), options.end());
  const auto dump = testing_support::RunTshark(arguments);
  if (!dump.ok) return testing::AssertionFailure() << dump.error;
  const auto dumps = HexDumps(dump.output);
  if (dumps.size() != table.rows.size())
    return testing::AssertionFailure() << dumps.size() << " dumps for " << table.rows.size() << " frames";
  out.clear();
  for (size_t i = 0; i < dumps.size(); ++i) {
    const std::string& epoch = table.rows[i][0];
    const size_t point = epoch.find('.');
    const std::string time =
        point == std::string::npos ? epoch + ".000000" : (epoch + "000000").substr(0, point + 7);
    out.push_back({time, uint32_t(std::stoul(table.rows[i][1])), dumps[i].frame, dumps[i].reassembled});
  }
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
  while (std::getline(lines, line))
    if (!line.empty()) out.push_back(std::stoull(line) - 1);
  return testing::AssertionSuccess();
}

}  // namespace e2e
