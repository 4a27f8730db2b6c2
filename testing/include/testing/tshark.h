#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

/// The tshark program on the search path; empty when there is none.
std::filesystem::path FindTshark();

/// What one run of tshark printed on its standard output.
struct TsharkRun {
  bool ok = false;     ///< false when tshark could not be started or ended with an error
  std::string error;   ///< why, when not ok
  std::string output;  ///< the standard output (its error output is dropped)
};

/// Runs tshark with arguments as an argument vector (no shell). Safe to call from several threads
/// at once: the child is started with posix_spawn and every pipe end closes on exec.
TsharkRun RunTshark(const std::vector<std::string>& arguments);

/// tshark's "-T fields" table of one file.
struct TsharkTable {
  bool ok = false;                             ///< false when tshark failed or printed a bad row
  std::string error;                           ///< why, when not ok
  std::vector<std::vector<std::string>> rows;  ///< rows[frame - 1][field]
};

/// Runs tshark over file with the given preferences ("name:value", each passed with -o) and fields
/// (each passed with -e); several occurrences of a field are joined by ",". Every row holds exactly
/// fields.size() texts; a row of another width fails the table.
TsharkTable TsharkFields(const std::filesystem::path& file, const std::vector<std::string>& fields,
                         const std::vector<std::string>& preferences = {});

/// One frame as tshark shows it.
struct TsharkFrame {
  std::string time;  ///< seconds, a point and six digits (cut to microseconds)
  uint32_t capturedLength = 0;
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> reassembled;  ///< the IPv4 datagram that this frame completes, else empty
};

/// tshark's frames of one file.
struct TsharkFrameList {
  bool ok = false;    ///< false when tshark failed or its dump and its table disagree
  std::string error;  ///< why, when not ok
  std::vector<TsharkFrame> frames;
};

/// tshark's frames of file (times, captured lengths and the bytes of its "-x" dump), read with the
/// given preferences ("name:value").
TsharkFrameList TsharkFrames(const std::filesystem::path& file,
                             const std::vector<std::string>& preferences = {});

/// "seconds.microseconds" with six digits, as TsharkFrame::time reads.
std::string EpochText(uint32_t seconds, uint32_t microseconds);

/// One protocol or field of tshark's PDML: where its bytes lie and what it shows.
struct PdmlField {
  std::string name;
  uint32_t pos = 0;
  uint32_t size = 0;
  std::string show;
};

/// The protocols and fields of every frame of the PDML of file, in document order (a protocol is
/// listed like a field under its protocol name); empty when tshark fails.
std::vector<std::vector<PdmlField>> TsharkPdml(const std::filesystem::path& file);

}  // namespace testing_support
