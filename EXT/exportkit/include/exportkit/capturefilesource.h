#pragma once

#include <cstdint>

/// Sub-interface id of the import head that gives its capture-file source.
constexpr uint64_t CAPTURE_FILE_SOURCE_IF = 0x93D93F1EF379063Cull;

/// The capture file an import pipeline reads, reached from its first node through QueryInterface.
/// Call it before the pipeline starts or after its run has ended, never during a run.
class ICaptureFileSource {
 public:
  /// Opens the capture file at path for the next run (closing one opened before): 0 when it
  /// opened and holds Ethernet frames, -1 otherwise with the reason kept.
  virtual int OpenCaptureFile(const char* path) = 0;
  /// The reason of the last failure (opening, reading, or handing a frame on); "" when none.
  virtual const char* GetLastFailure() = 0;

 protected:
  ~ICaptureFileSource() = default;
};
