#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dissector/dirmanager.h"
#include "dissector/protocolmanager.h"
#include "dissector/stkmanager.h"

namespace testing_support {

/// IE ids of the hand-written Ethernet_802_3, IP, UDP and TCP programs (until the compiler makes
/// them): every program starts with the constants 0, 1, 8 and the bits-left value (ids 0 to 3).
namespace default_stack {
constexpr uint16_t kEthDst = 5, kEthSrc = 6, kEthLengthType = 8, kEthPayload = 9;
constexpr uint16_t kIpVersion = 9, kIpHeaderLength = 10, kIpTotalLength = 12, kIpMf = 16,
                   kIpFragmentOffset = 17, kIpTtl = 18, kIpProtocol = 19, kIpSrc = 21, kIpDst = 22,
                   kIpOptions = 23, kIpPayload = 24;
constexpr uint16_t kUdpSrcPort = 5, kUdpDstPort = 6, kUdpLength = 7, kUdpPayload = 9;
constexpr uint16_t kTcpSrcPort = 9, kTcpDstPort = 10, kTcpSeq = 11, kTcpDataOffset = 13, kTcpFlags = 15,
                   kTcpOptions = 19, kTcpOptionKind = 20, kTcpOptionLength = 21, kTcpOptionData = 22,
                   kTcpPayload = 23;
/// Protocol ids in the stack file "Ethernet_IP.stk".
constexpr uint32_t kEthernet = 0, kIp = 1, kDefrag = 2, kUdp = 3, kTcp = 4;
}  // namespace default_stack

/// An Ethernet II / IPv4 frame carrying UDP (protocol 17) or TCP (6), checksums zero.
struct PacketSpec {
  uint8_t ipProtocol = 17;
  uint16_t srcPort = 1024;
  uint16_t dstPort = 53;
  uint32_t payloadBytes = 32;
  std::vector<uint8_t> tcpOptions;  ///< TCP options (padded with zeros to whole words)
  uint8_t ipOptionWords = 0;        ///< words of IPv4 options (NOP bytes)
  uint16_t fragmentOffset = 0;      ///< in 8-byte units
  bool moreFragments = false;
  uint8_t seed = 0;  ///< varies the addresses and payload bytes
};
/// The bytes of such a frame (no frame header).
std::vector<uint8_t> BuildPacket(const PacketSpec& spec);

/// The assembler text of one of the programs: "Ethernet_802_3", "IP", "UDP" or "TCP".
std::string DefaultStackProgram(const std::string& protocol);

/// Writes the four protocols' catalogues and programs into `protocolDir` and the default stack
/// (Ethernet_802_3 -> IP -> {defrag, UDP, TCP}, defrag a reassembly protocol) as
/// "Ethernet_IP.stk" into `stkDir`. False when a file cannot be written.
bool WriteDefaultStack(const std::filesystem::path& protocolDir, const std::filesystem::path& stkDir);

/// An installation tree in `root` (bin, stk, protocol, reasm, conf) holding the default stack,
/// with a directory manager, protocol catalogue and stack catalogue over it. The tree's files stay
/// when the object goes.
class DefaultStackTree {
 public:
  explicit DefaultStackTree(const std::filesystem::path& root);
  ~DefaultStackTree();
  DefaultStackTree(const DefaultStackTree&) = delete;
  DefaultStackTree& operator=(const DefaultStackTree&) = delete;

  /// False when the files could not be written.
  bool Ok() const { return ok_; }
  CStkManager* Stacks();
  /// The stack catalogue's cached instance of "Ethernet_IP.stk"; NULL when it does not load.
  CStk* Stack();

 private:
  struct Dirs;
  struct Protocols;
  struct StackCatalogue;
  bool ok_ = false;
  std::unique_ptr<Dirs> dirs_;
  std::unique_ptr<Protocols> protocols_;
  std::unique_ptr<StackCatalogue> stacks_;
};

}  // namespace testing_support
