#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

/// Where the shared real captures lie (TALVEX_CAPTURES, or the folder beside the source tree);
/// empty when the folder is not there.
std::filesystem::path CapturesDir();

/// The capture files (".pcap", ".pcapng") directly in dir, sorted by name; empty when dir cannot
/// be read.
std::vector<std::filesystem::path> CaptureFiles(const std::filesystem::path& dir);

/// True when the comparisons with tshark must run: TALVEX_REQUIRE_ORACLE is set and not "0" (CI
/// sets it). A test whose oracle input is missing then fails instead of being skipped.
bool OracleRequired();

/// What the comparisons with tshark miss on this machine: "" when tshark (and, with captures, the
/// shared captures) are there, otherwise a sentence naming what is missing.
std::string MissingOracleInputs(bool captures = true);

}  // namespace testing_support
