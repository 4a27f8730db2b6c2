/*
 * Writes frames as pcap records through libpcap's dump functions. Opening clears the failure flag,
 * a failed write sets it, and closing reports it together with the result of the final flush.
 */
#include "exportkit/pcapexporter.h"

#include <pcap/pcap.h>

#include <cstdio>

#include "Nucleus/frame.h"

CPCAPExporter::~CPCAPExporter() { ClosePcapFile(); }

int CPCAPExporter::InitExportedPcapFileName(std::string path) {
  ClosePcapFile();
  m_failed = false;
  // This handle captures nothing; it only supplies the link type, snapshot length and time
  // precision for the file header.
  m_dead = pcap_open_dead_with_tstamp_precision(DLT_EN10MB, EXPORTKIT_SNAPSHOT_LENGTH,
                                                PCAP_TSTAMP_PRECISION_MICRO);
  if (!m_dead) return -1;
  m_dumper = pcap_dump_open(m_dead, path.c_str());
  if (!m_dumper) {
    pcap_close(m_dead);
    m_dead = nullptr;
    return -1;
  }
  return 0;
}

int CPCAPExporter::WriteSFrame(_SFrame* frame) {
  if (!m_dumper || !frame) return -1;
  // Only a captured packet whose lengths agree is written; nothing else is trusted from the frame.
  if (frame->kind != FRAME_KIND_PACKET || frame->length != _SFrame::LengthFor(frame->dataLength) ||
      frame->dataLength > EXPORTKIT_SNAPSHOT_LENGTH)
    return -1;
  pcap_pkthdr header{};
  header.ts.tv_sec = frame->seconds;
  header.ts.tv_usec = frame->microseconds;
  header.caplen = header.len = frame->dataLength;
  pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, frame->Data());
  // pcap_dump returns nothing, so the stream's error flag is the only sign of a failed write.
  if (std::ferror(pcap_dump_file(m_dumper))) m_failed = true;
  return m_failed ? -1 : 0;
}

int CPCAPExporter::ClosePcapFile() {
  if (!m_dumper) return -1;
  // pcap_dump_close returns nothing either, so buffered data is flushed and checked first.
  const bool flushed = pcap_dump_flush(m_dumper) == 0 && !std::ferror(pcap_dump_file(m_dumper));
  pcap_dump_close(m_dumper);
  pcap_close(m_dead);
  m_dumper = nullptr;
  m_dead = nullptr;
  return flushed && !m_failed ? 0 : -1;
}
