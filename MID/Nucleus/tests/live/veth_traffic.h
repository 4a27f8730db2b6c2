#pragma once

#include <arpa/inet.h>
#include <linux/if_packet.h>
#include <net/ethernet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "testing/veth_pair.h"

// Ends SetUp where the rights are missing: a skip, or a failure where CI requires the live tests.
#define TALVEX_NEED_LIVE_RIGHTS(problem)                                                  \
  do {                                                                                    \
    if (const char* required = std::getenv("TALVEX_REQUIRE_LIVE"); required && *required) \
      FAIL() << (problem) << " (TALVEX_REQUIRE_LIVE is set)";                             \
    GTEST_SKIP() << (problem);                                                            \
  } while (0)

// Makes the veth pair and ends SetUp where it cannot be made or this process cannot capture.
#define TALVEX_MAKE_VETH_PAIR(pair)                                                                         \
  do {                                                                                                      \
    (pair) = std::make_unique<testing_support::VethPair>();                                                 \
    if (!(pair)->Ready()) TALVEX_NEED_LIVE_RIGHTS((pair)->Problem());                                       \
    if (!live_test::CanCapture()) TALVEX_NEED_LIVE_RIGHTS("capturing needs CAP_NET_RAW and CAP_NET_ADMIN"); \
  } while (0)

/// The traffic of the live tests: numbered frames sent over a veth pair from its far end.
namespace live_test {

constexpr uint32_t FRAMES_PER_SECOND = 5000;

/// Whether this process may open a raw packet socket.
inline bool CanCapture() {
  const int probe = socket(AF_PACKET, SOCK_RAW, 0);
  if (probe < 0) return false;
  close(probe);
  return true;
}

/// Frame i: broadcast, a local source address, the local experimental ether type, then i in
/// network order and a pattern; 60 to 1514 bytes.
inline std::vector<uint8_t> NumberedFrame(uint32_t i) {
  std::vector<uint8_t> frame(60 + (uint64_t(i) * 7919) % 1455);
  const uint8_t header[14] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02,
                              0x00, 0x00, 0x00, 0x00, 0x01, 0x88, 0xB5};
  std::copy(std::begin(header), std::end(header), frame.begin());
  const uint32_t number = htonl(i);
  std::memcpy(frame.data() + 14, &number, 4);
  for (size_t b = 18; b < frame.size(); ++b) frame[b] = uint8_t(b * 13 + i);
  return frame;
}

/// Whether a packet socket of this process's namespace is bound to the interface: the capture
/// thread has opened its adapter.
inline bool SomeoneCapturesOn(const std::string& interface) {
  const unsigned index = if_nametoindex(interface.c_str());
  std::ifstream in("/proc/net/packet");
  std::string line;
  std::getline(in, line);  // column names
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string sk, refs, type, proto;
    unsigned iface = 0;
    fields >> sk >> refs >> type >> proto >> iface;
    if (iface == index) return true;
  }
  return false;
}

/// Sends frames first to first + count - 1 from the far end, paced to FRAMES_PER_SECOND; "" when
/// all went out, else why not.
inline std::string SendNumberedFrames(const testing_support::VethPair& pair, uint32_t count,
                                      uint32_t first = 0) {
  bool sent = false;
  int error = 0;
  const bool entered = pair.RunInNamespace([&] {
    const int s = socket(AF_PACKET, SOCK_RAW, 0);
    if (s < 0) {
      error = errno;
      return;
    }
    sockaddr_ll to{};
    to.sll_family = AF_PACKET;
    to.sll_ifindex = int(if_nametoindex(pair.FarName().c_str()));
    to.sll_halen = ETH_ALEN;
    std::memset(to.sll_addr, 0xFF, ETH_ALEN);
    const auto start = std::chrono::steady_clock::now();
    sent = true;
    for (uint32_t i = 0; i < count && sent; ++i) {
      if (i % 50 == 0)
        std::this_thread::sleep_until(start +
                                      std::chrono::microseconds(uint64_t(i) * 1000000 / FRAMES_PER_SECOND));
      const std::vector<uint8_t> frame = NumberedFrame(first + i);
      sent = sendto(s, frame.data(), frame.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) ==
             ssize_t(frame.size());
      if (!sent) error = errno;
    }
    close(s);
  });
  if (entered && sent) return "";
  return "sending from " + pair.FarName() + ": " + (entered ? std::strerror(error) : "no namespace");
}

}  // namespace live_test
