#pragma once

#include <string>

namespace qordriver {

/// The names of a source's outputs: its path up to the first ".qor" (the whole path when there is
/// none) followed by ".cti" and ".din".
struct OutputNames {
  std::string cti;
  std::string din;
};
OutputNames OutputNamesOf(const std::string& sourcePath);

/// A new, empty file beside a destination, to be written in full and then put in place; removed
/// when the object goes unless it was put in place.
class CTempOutput {
 public:
  CTempOutput() = default;
  ~CTempOutput();
  CTempOutput(const CTempOutput&) = delete;
  CTempOutput& operator=(const CTempOutput&) = delete;

  /// Creates the file (a name of its own in destination's folder, never an existing file), with
  /// the permissions a new file gets. false when it cannot be created.
  bool Create(const std::string& destination);
  /// Path of the temporary file ("" before Create).
  const std::string& path() const { return path_; }
  const std::string& destination() const { return destination_; }

 private:
  friend bool PutInPlace(CTempOutput& din, CTempOutput& cti, std::string& failed);
  std::string path_;
  std::string destination_;
  bool placed_ = false;
};

/// Renames both written files onto their destinations: the program first, then the catalogue.
/// When the catalogue cannot be put in place, the new program is removed again, so that no
/// program stands beside a catalogue of another build. false, with failed = the destination that
/// could not be replaced, when either rename fails.
bool PutInPlace(CTempOutput& din, CTempOutput& cti, std::string& failed);

}  // namespace qordriver
