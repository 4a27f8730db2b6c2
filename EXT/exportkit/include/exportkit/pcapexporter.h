#pragma once

#include <string>

#include "platform/export.h"

struct _SFrame;
struct pcap;
struct pcap_dumper;

/// Writes captured frames into a pcap file (Ethernet, microsecond times, snapshot length 262144).
class TALVEX_EXPORT CPCAPExporter {
 public:
  CPCAPExporter() = default;
  ~CPCAPExporter();
  CPCAPExporter(const CPCAPExporter&) = delete;
  CPCAPExporter& operator=(const CPCAPExporter&) = delete;

  /// Creates (or empties) the pcap file at path and writes its file header, closing one opened
  /// before; 0, or -1.
  int InitExportedPcapFileName(std::string path);
  /// Appends one captured frame (kind 0xFFFF, its 40-byte header followed by its bytes) as a record
  /// with its time and bytes; 0, or -1 for no open file, another kind, inconsistent lengths, data
  /// longer than the snapshot length or a failed write.
  int WriteSFrame(_SFrame* frame);
  /// Writes what is buffered and closes the file; 0, or -1 when no file was open or any write
  /// since the file was opened failed.
  int ClosePcapFile();

 private:
  pcap* m_dead = nullptr;
  pcap_dumper* m_dumper = nullptr;
  bool m_failed = false;  ///< a write since opening failed
};

/// The longest frame the exporter and the import keep whole.
constexpr unsigned EXPORTKIT_SNAPSHOT_LENGTH = 262144;
