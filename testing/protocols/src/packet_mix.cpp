/*
 * Makes a weighted mix of synthetic packets and can write it as an Ethernet capture through
 * libpcap. Each packet's shape comes from a random draw, its time stamp in the capture from its
 * position.
 */
#include "testing/protocols/packet_mix.h"

#include <pcap/pcap.h>

#include "testing/protocols/default_stack.h"

namespace testing_support {

std::vector<uint8_t> PacketMix::Next() {
  PacketSpec spec;
  // Only the low byte of the index is kept, so seeds repeat after 256 packets.
  spec.seed = uint8_t(m_index++);
  const std::vector<uint8_t> timestamps{1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
  const uint32_t pick = m_rng() % 100;
  // The limits are cumulative: the four shapes get 45, 25, 20 and 10 percent. A draw of 72 fails
  // the first two tests and gives port 80 with 1448 bytes.
  if (pick < 45) {
    spec.ipProtocol = 6, spec.dstPort = 443, spec.tcpOptions = timestamps, spec.payloadBytes = 0;
  } else if (pick < 70) {
    spec.ipProtocol = 17, spec.dstPort = 53, spec.payloadBytes = 30 + m_rng() % 250;
  } else if (pick < 90) {
    spec.ipProtocol = 6, spec.dstPort = 80, spec.tcpOptions = timestamps, spec.payloadBytes = 1448;
  } else {
    spec.ipProtocol = 17, spec.dstPort = 5004, spec.payloadBytes = 200 + m_rng() % 1000;
  }
  return BuildPacket(spec);
}

bool WritePacketMixCapture(const std::filesystem::path& file, uint64_t frames) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 65535);
  pcap_dumper_t* dumper = dead ? pcap_dump_open(dead, file.c_str()) : nullptr;
  if (!dumper) {
    if (dead) pcap_close(dead);
    return false;
  }
  PacketMix mix;
  for (uint64_t n = 0; n < frames; ++n) {
    const std::vector<uint8_t> packet = mix.Next();
    pcap_pkthdr header{};
    header.ts.tv_sec = PacketMix::Seconds(n);
    header.ts.tv_usec = PacketMix::Microseconds(n);
    header.caplen = header.len = uint32_t(packet.size());
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, packet.data());
  }
  // pcap_dump returns nothing, so a failed write can only be noticed here.
  const bool flushed = pcap_dump_flush(dumper) == 0;
  pcap_dump_close(dumper);
  pcap_close(dead);
  return flushed;
}

}  // namespace testing_support
