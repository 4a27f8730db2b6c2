#pragma once

// Runs tshark over a capture file and reads its "-T fields" output: one row per frame, one text
// per requested field (several occurrences of a field joined by ",").

#include <filesystem>
#include <string>
#include <vector>

namespace oracle {

/// What tshark printed for one file.
struct TsharkTable {
  bool ok = false;                             ///< false when tshark could not be run or failed
  std::string error;                           ///< why, when not ok
  std::vector<std::vector<std::string>> rows;  ///< rows[frame - 1][column]
};

/// The tshark program on the search path; empty when there is none.
std::filesystem::path FindTshark();

/// Runs tshark (an argument vector, no shell) over file with the given preferences ("name:value",
/// each passed with -o) and fields (each passed with -e), and splits its output into rows of
/// exactly fields.size() texts. Fails when tshark cannot be started, exits non-zero or prints a
/// row of another width.
TsharkTable RunTshark(const std::filesystem::path& tshark, const std::filesystem::path& file,
                      const std::vector<std::string>& preferences, const std::vector<std::string>& fields);

}  // namespace oracle
