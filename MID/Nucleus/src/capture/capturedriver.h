#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/export.h"

// What the capture needs of the packet-capture library, behind one seam: the list of adapters
// and, per adapter, an open capture. The shipped program uses libpcap; tests install a driver
// that scripts adapters, packets and driver statistics.

/// Snapshot length, read time-out and driver buffer of every opened adapter.
constexpr int CAPTURE_SNAPSHOT_LENGTH = 65536;
constexpr int CAPTURE_TIMEOUT_MILLISECONDS = 100;
constexpr int CAPTURE_BUFFER_BYTES = 8388608;

/// One adapter that can be captured on.
struct CaptureAdapter {
  std::string name;         ///< device name the capture opens
  std::string description;  ///< empty when the library gives none
  uint32_t address;         ///< first IPv4 address in network order, 0xFFFFFFFF when it has none
};

/// The capture header of one packet.
struct CapturedPacket {
  uint32_t seconds;
  uint32_t microseconds;
  uint32_t capLen;  ///< bytes captured
};

/// Receives the packets of a capture loop, on the loop's thread.
class TALVEX_EXPORT PacketSink {
 public:
  virtual void OnPacket(const CapturedPacket& header, const uint8_t* bytes) = 0;

 protected:
  ~PacketSink() = default;
};

/// An open adapter. One thread runs Loop and asks GetDroppedCount; BreakLoop may come from any
/// thread while the handle exists.
class TALVEX_EXPORT CaptureHandle {
 public:
  virtual ~CaptureHandle() = default;
  /// Hands every packet to sink until broken: -1 on an error, -2 when BreakLoop ended it (also
  /// when it was called before Loop), any other value when the loop ended otherwise.
  virtual int Loop(PacketSink& sink) = 0;
  /// Ends the running or the next Loop.
  virtual void BreakLoop() = 0;
  /// The driver's count of dropped packets in *dropped: 0, or -1 when it cannot be read.
  virtual int GetDroppedCount(uint32_t* dropped) = 0;
};

/// The capture library.
class TALVEX_EXPORT CaptureDriver {
 public:
  virtual ~CaptureDriver() = default;
  /// The adapters, in the library's order; 0, or -1 when they cannot be listed.
  virtual int ListAdapters(std::vector<CaptureAdapter>* out) = 0;
  /// Opens the adapter for capture; NULL, with the library's reason in *reason, when it cannot.
  virtual std::unique_ptr<CaptureHandle> Open(const char* device, std::string* reason) = 0;
};

namespace capture_driver {

/// The driver in use: libpcap unless a test installed its own.
TALVEX_EXPORT CaptureDriver& Active();
/// Test-only: installs driver (NULL restores libpcap) while no capture thread runs; the previous one.
TALVEX_EXPORT CaptureDriver* UseForTesting(CaptureDriver* driver);

/// The capture points among libpcap's device list: network interfaces other than "any", each
/// with its first IPv4 address.
TALVEX_EXPORT std::vector<CaptureAdapter> AdaptersFromDeviceList(const pcap_if_t* devices);

}  // namespace capture_driver
