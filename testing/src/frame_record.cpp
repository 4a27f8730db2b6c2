/*
 * Turns packets into records, a _SFrame header followed directly by the packet's bytes, and writes
 * packets to capture files. Both FrameRecord, for bytes in memory, and CaptureReader, for packets
 * from libpcap, lay out the header through WriteHeader. The reader reuses one buffer for its
 * frames, and ReadEthernetFrames copies each record out of it to collect a whole file.
 */
#include "testing/frame_record.h"

#include <pcap/pcap.h>

#include <algorithm>

#include "platform/byteorder.h"

namespace testing_support {

namespace {

// Writes the header of a record of dataLength bytes at out.
void WriteHeader(uint8_t* out, uint32_t dataLength, const FrameFields& f) {
  // Bytes that no write below covers stay zero, so records with equal fields and data compare
  // equal as plain bytes.
  std::fill(out, out + sizeof(_SFrame), uint8_t(0));
  byteorder::WriteLE32(out + offsetof(_SFrame, length), _SFrame::LengthFor(dataLength));
  byteorder::WriteLE16(out + offsetof(_SFrame, portId), f.portId);
  byteorder::WriteLE64(out + offsetof(_SFrame, frameNo), f.frameNo);
  byteorder::WriteLE32(out + offsetof(_SFrame, seconds), f.seconds);
  byteorder::WriteLE32(out + offsetof(_SFrame, microseconds), f.microseconds);
  byteorder::WriteLE16(out + offsetof(_SFrame, stackIndex), f.stackIndex);
  byteorder::WriteLE16(out + offsetof(_SFrame, firstProtocolId), f.firstProtocolId);
  byteorder::WriteLE16(out + offsetof(_SFrame, kind), f.kind);
  byteorder::WriteLE32(out + offsetof(_SFrame, dataLength), dataLength);
}

}  // namespace

std::vector<uint8_t> FrameRecord(std::span<const uint8_t> bytes, const FrameFields& fields) {
  std::vector<uint8_t> record(sizeof(_SFrame) + bytes.size());
  WriteHeader(record.data(), uint32_t(bytes.size()), fields);
  std::copy(bytes.begin(), bytes.end(), record.begin() + sizeof(_SFrame));
  return record;
}

CaptureReader::CaptureReader(const std::filesystem::path& file) {
  char error[PCAP_ERRBUF_SIZE] = "";
  m_pcap = pcap_open_offline(file.c_str(), error);
  if (m_pcap == nullptr) m_error = error;
}

CaptureReader::~CaptureReader() {
  if (m_pcap != nullptr) pcap_close(m_pcap);
}

int CaptureReader::LinkType() const { return m_pcap != nullptr ? pcap_datalink(m_pcap) : -1; }

// A file that could not be opened reports -1 and so is not Ethernet either.
bool CaptureReader::IsEthernet() const { return LinkType() == DLT_EN10MB; }

// The record lives in m_frame and is overwritten by the next call, so callers who want to keep it
// must copy it. Null means the end, a read error or a file that never opened.
_SFrame* CaptureReader::Next() {
  if (m_pcap == nullptr) return nullptr;
  pcap_pkthdr* hdr = nullptr;
  const u_char* data = nullptr;
  const int got = pcap_next_ex(m_pcap, &hdr, &data);
  if (got != 1) {
    // The end of the file has its own negative code, so reaching it leaves no error text.
    if (got == PCAP_ERROR) m_error = pcap_geterr(m_pcap);
    return nullptr;
  }
  // libpcap's reader keeps the captured length within its own bound for the link type.
  m_frame.resize(sizeof(_SFrame) + hdr->caplen);
  FrameFields fields;
  fields.frameNo = m_frames++;
  fields.seconds = uint32_t(hdr->ts.tv_sec);
  fields.microseconds = uint32_t(hdr->ts.tv_usec);
  WriteHeader(m_frame.data(), hdr->caplen, fields);
  std::copy(data, data + hdr->caplen, m_frame.begin() + sizeof(_SFrame));
  // This exceeds the record's data length when the capture cut the packet short.
  m_wireLength = hdr->len;
  return reinterpret_cast<_SFrame*>(m_frame.data());
}

std::vector<std::vector<uint8_t>> ReadEthernetFrames(const std::filesystem::path& file) {
  std::vector<std::vector<uint8_t>> frames;
  CaptureReader reader(file);
  if (!reader.IsEthernet()) return frames;
  while (const _SFrame* frame = reader.Next()) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(frame);
    frames.emplace_back(bytes, bytes + sizeof(_SFrame) + frame->dataLength);
  }
  return frames;
}

CaptureWriter::CaptureWriter(const std::filesystem::path& file, int snapshotLength)
    : m_dead(pcap_open_dead(DLT_EN10MB, snapshotLength)) {
  // If the file cannot be created, the dumper stays null: Write then does nothing and Close
  // returns false.
  if (m_dead) m_dumper = pcap_dump_open(m_dead, file.c_str());
}

void CaptureWriter::Write(uint32_t seconds, uint32_t microseconds, std::span<const uint8_t> bytes) {
  if (!m_dumper) return;
  pcap_pkthdr header{};
  header.ts.tv_sec = seconds;
  header.ts.tv_usec = microseconds;
  header.caplen = header.len = uint32_t(bytes.size());
  pcap_dump(reinterpret_cast<u_char*>(m_dumper), &header, bytes.data());
}

bool CaptureWriter::Close() {
  bool written = false;
  if (m_dumper) {
    written = pcap_dump_flush(m_dumper) == 0;
    pcap_dump_close(m_dumper);
    // Clearing both pointers makes a repeated Close harmless; it returns false because nothing was
    // flushed.
    m_dumper = nullptr;
  }
  if (m_dead) pcap_close(m_dead);
  m_dead = nullptr;
  return written;
}

}  // namespace testing_support
