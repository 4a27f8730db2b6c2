#pragma once

// Frames of a pcap capture as the session trace holds them, and tshark's view of the same file.

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace capture_frames {

/// The Ethernet frames of a capture file, each as an _SFrame header (stack index 0, frame number
/// = its position from 0, the capture time) followed by its captured bytes. Empty when the file
/// cannot be read or is not an Ethernet capture.
std::vector<std::vector<uint8_t>> ReadEthernetFrames(const std::filesystem::path& file);

/// The tshark program; empty when it is not installed.
std::filesystem::path Tshark();

/// Output of tshark run with an argument vector (no shell); ok false when it could not run or
/// ended with an error.
struct TsharkRun {
  bool ok = false;
  std::string output;
};
TsharkRun RunTshark(const std::vector<std::string>& arguments);

/// tshark's "-T fields" texts of fields for every frame: rows[frame][field].
std::vector<std::vector<std::string>> TsharkFields(const std::filesystem::path& file,
                                                   const std::vector<std::string>& fields);

/// One field of tshark's PDML: where its bytes lie and what it shows.
struct PdmlField {
  std::string name;
  uint32_t pos = 0;
  uint32_t size = 0;
  std::string show;
};
/// The protocols and fields of every frame of the PDML of file, in document order; a protocol
/// is listed like a field under its protocol name.
std::vector<std::vector<PdmlField>> TsharkPdml(const std::filesystem::path& file);

}  // namespace capture_frames
