#pragma once

#include <pcap/pcap.h>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace exportkit_test {

/// Writes an Ethernet capture of `frames` frames of `size` bytes (frame n at second n, n
/// microseconds, its bytes counting up from n); false when it cannot be written.
inline bool WriteEthernetCapture(const std::filesystem::path& file, uint32_t frames, uint32_t size) {
  pcap_t* dead = pcap_open_dead(DLT_EN10MB, 262144);
  pcap_dumper_t* dumper = dead ? pcap_dump_open(dead, file.c_str()) : nullptr;
  if (!dumper) {
    if (dead) pcap_close(dead);
    return false;
  }
  std::vector<uint8_t> bytes(size);
  for (uint32_t n = 0; n < frames; ++n) {
    for (uint32_t i = 0; i < size; ++i) bytes[i] = uint8_t(n + i);
    pcap_pkthdr header{};
    header.ts.tv_sec = n;
    header.ts.tv_usec = n % 1000000;
    header.caplen = header.len = size;
    pcap_dump(reinterpret_cast<u_char*>(dumper), &header, bytes.data());
  }
  pcap_dump_close(dumper);
  pcap_close(dead);
  return true;
}

}  // namespace exportkit_test
