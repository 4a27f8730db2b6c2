#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "Nucleus/frame.h"

struct pcap;
struct pcap_dumper;

namespace testing_support {

/// The header fields of a frame record that a test chooses; the lengths follow from the bytes.
struct FrameFields {
  uint16_t portId = 0;
  uint64_t frameNo = 0;
  uint32_t seconds = 0;
  uint32_t microseconds = 0;
  uint16_t stackIndex = 0;
  uint16_t firstProtocolId = 0;  ///< 0 decodes from the stack's root
  uint16_t kind = FRAME_KIND_PACKET;
};

/// A frame record as the session trace holds it and a stack decoder takes it: the 40-byte _SFrame
/// header with fields, written little-endian field by field, followed by bytes.
std::vector<uint8_t> FrameRecord(std::span<const uint8_t> bytes, const FrameFields& fields = {});

/// Reads a capture file (pcap or pcapng) through libpcap's offline reader, frame by frame, each as
/// a frame record: packet kind, stack index 0, decoding from the root, the frame's position from 0
/// as its number and the capture time.
class CaptureReader {
 public:
  explicit CaptureReader(const std::filesystem::path& file);
  ~CaptureReader();
  CaptureReader(const CaptureReader&) = delete;
  CaptureReader& operator=(const CaptureReader&) = delete;

  /// False when libpcap refuses the file; Error() then says why.
  bool IsOpen() const { return m_pcap != nullptr; }
  const std::string& Error() const { return m_error; }
  /// The file's link-layer type (a DLT_ number of libpcap); -1 when the file is not open.
  int LinkType() const;
  /// True when the file is open and holds Ethernet frames.
  bool IsEthernet() const;
  /// The next frame, in a buffer that the following call reuses; NULL at the end of the file, on a
  /// read error (Error() says which) or when the file is not open.
  _SFrame* Next();
  /// The length on the wire of the frame Next gave last: more than its dataLength when the
  /// capture's snapshot length cut it.
  uint32_t WireLength() const { return m_wireLength; }

 private:
  pcap* m_pcap = nullptr;        ///< NULL when the file did not open
  std::string m_error;           ///< libpcap's reason for the last failure
  std::vector<uint8_t> m_frame;  ///< the record of the last frame; grows to the largest one
  uint64_t m_frames = 0;         ///< frames read so far
  uint32_t m_wireLength = 0;
};

/// Every frame of an Ethernet capture as a record of its own (as CaptureReader gives them); empty
/// when libpcap cannot read the file or its link type is not Ethernet.
std::vector<std::vector<uint8_t>> ReadEthernetFrames(const std::filesystem::path& file);

/// Writes an Ethernet capture file through libpcap's dumper, frame by frame; the file is complete
/// once Close (or the destructor) has run.
class CaptureWriter {
 public:
  explicit CaptureWriter(const std::filesystem::path& file, int snapshotLength = 65535);
  ~CaptureWriter() { Close(); }
  CaptureWriter(const CaptureWriter&) = delete;
  CaptureWriter& operator=(const CaptureWriter&) = delete;

  bool IsOpen() const { return m_dumper != nullptr; }
  /// Writes one frame whole (captured and wire length alike).
  void Write(uint32_t seconds, uint32_t microseconds, std::span<const uint8_t> bytes);
  /// Flushes and closes the file; false when it was not open or the flush failed.
  bool Close();

 private:
  pcap* m_dead = nullptr;
  pcap_dumper* m_dumper = nullptr;
};

}  // namespace testing_support
