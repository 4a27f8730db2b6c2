/*
 * Lists the frames of a capture as tshark sees them, by joining two runs over the same file: one
 * gives time and captured length, the other a hex dump with any reassembled datagram. Rows and
 * dumps are matched by position alone, so differing counts fail the whole list.
 */
#include <cctype>
#include <cstdio>
#include <sstream>

#include "testing/tshark.h"

namespace testing_support {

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
      // Bytes go to the frame until a heading names another source. The pointer is set anew after
      // each growth of dumps, since growing may move the elements.
      into = &dumps.back().frame;
    }
    if (line.ends_with("bytes):")) {
      // Sources of other kinds get null, so their lines are skipped.
      into = line.starts_with("Frame (")              ? &dumps.back().frame
             : line.starts_with("Reassembled IPv4 (") ? &dumps.back().reassembled
                                                      : nullptr;
      continue;
    }
    const size_t hex = line.find("  ");
    if (!into || hex == std::string::npos) continue;
    // In "0000  45 00" the two blanks start at 4, so pairs are read at 6 and 9. Stopping after 16
    // pairs keeps the text column out, and a short last line stops at its padding blanks.
    for (size_t at = hex + 2, n = 0; n < 16 && at + 1 < line.size(); ++n, at += 3) {
      if (!std::isxdigit(uint8_t(line[at])) || !std::isxdigit(uint8_t(line[at + 1]))) break;
      into->push_back(uint8_t(std::stoul(line.substr(at, 2), nullptr, 16)));
    }
  }
  return dumps;
}

}  // namespace

std::string EpochText(uint32_t seconds, uint32_t microseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u.%06u", seconds, microseconds);
  return text;
}

TsharkFrameList TsharkFrames(const std::filesystem::path& file, const std::vector<std::string>& preferences) {
  TsharkFrameList list;
  const auto table = TsharkFields(file, {"frame.time_epoch", "frame.cap_len"}, preferences);
  if (!table.ok) {
    list.error = table.error;
    return list;
  }
  std::vector<std::string> arguments{"-r", file.string(), "-x"};
  // Both runs need the same preferences, or they could dissect the file differently.
  for (const std::string& p : preferences) arguments.insert(arguments.end(), {"-o", p});
  const auto dump = RunTshark(arguments);
  if (!dump.ok) {
    list.error = dump.error;
    return list;
  }
  const auto dumps = HexDumps(dump.output);
  if (dumps.size() != table.rows.size()) {
    list.error = std::to_string(dumps.size()) + " dumps for " + std::to_string(table.rows.size()) + " frames";
    return list;
  }
  for (size_t i = 0; i < dumps.size(); ++i) {
    const std::string& epoch = table.rows[i][0];
    const size_t point = epoch.find('.');
    // Brings the fraction to the six digits that EpochText prints: "12.5" becomes "12.500000" and
    // "12.345678901" is cut to "12.345678".
    const std::string time =
        point == std::string::npos ? epoch + ".000000" : (epoch + "000000").substr(0, point + 7);
    list.frames.push_back(
        {time, uint32_t(std::stoul(table.rows[i][1])), dumps[i].frame, dumps[i].reassembled});
  }
  list.ok = true;
  return list;
}

}  // namespace testing_support
