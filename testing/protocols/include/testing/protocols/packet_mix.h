#pragma once

#include <cstdint>
#include <filesystem>
#include <random>
#include <vector>

namespace testing_support {

/// The benchmarks' traffic mix, one Ethernet/IPv4 packet per call: TCP acknowledgements with
/// timestamps (45 %), DNS-sized UDP (25 %), full-size TCP data (20 %) and medium UDP (media,
/// tunnels, 10 %). Packet i of a generator seeded alike is the same in every run.
class PacketMix {
 public:
  explicit PacketMix(uint32_t seed = 2024) : m_rng(seed) {}
  std::vector<uint8_t> Next();

  /// Frame n's capture time: 1000 frames a second from 1700000000.
  static uint32_t Seconds(uint64_t n) { return uint32_t(1700000000 + n / 1000); }
  static uint32_t Microseconds(uint64_t n) { return uint32_t(n % 1000) * 1000; }

 private:
  std::mt19937 m_rng;
  uint32_t m_index = 0;
};

/// Writes a pcap capture (Ethernet, microseconds) of the first `frames` packets of the mix with
/// their capture times; false when it cannot be written.
bool WritePacketMixCapture(const std::filesystem::path& file, uint64_t frames);

}  // namespace testing_support
