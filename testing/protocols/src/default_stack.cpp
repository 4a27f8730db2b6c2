/*
 * Puts a small protocol stack on disk and makes packets to run through it. Specs pairs an
 * assembler program with a catalogue for Ethernet, IP, UDP and TCP; WriteDefaultStack turns each
 * pair into a .din and a .cti file and adds the stack description. DefaultStackTree does this in a
 * folder tree before it creates the managers that work on it, and BuildPacket makes frames in the
 * same layouts. IE numbers tie programs, constants and catalogues together, so a change in one
 * must be repeated in the others.
 */
#include "testing/protocols/default_stack.h"

#include <fstream>
#include <system_error>

#include "dissector/stk.h"
#include "testing/protocols/cti_builder.h"
#include "testing/protocols/din_assembler.h"

namespace testing_support {

namespace fs = std::filesystem;

namespace {

// Every program opens with the predefined constants: 0, 1, 8 and the bits-left value.
constexpr const char* kPrelude = ".const 0\n.const 1\n.const 8\n.const 0\n";

// The second operand of a read is the IE that holds the unit, the third is the count. READ_MSB 5 2
// 6 uses IE 2, the constant 8, and so reads 6 x 8 = 48 bits; READ_MSB 8 1 16 reads 16 single bits.
// IE3_BITS_LEFT must come just before READ_MSB 9 3 1, which takes IE 3 as its size. Constants
// occupy the first IE numbers, so the header compound starts at 4 here and at 8 in programs with
// four more constants.
constexpr const char* kEthernet = R"(.ieids 11
LAYER_BEGIN
COMP_BEGIN 4
IE_BEGIN 5
READ_MSB 5 2 6        ; destination, 48 bits
IE_BEGIN 6
READ_MSB 6 2 6        ; source
COMP_BEGIN 7
IE_BEGIN 8
READ_MSB 8 1 16       ; length or type
IE3_BITS_LEFT
IE_BEGIN 9
READ_MSB 9 3 1        ; the rest is the payload
MARK_PAYLOAD 9
COMP_END_MSB 7
COMP_END_MSB 4
LAYER_END_MSB
END
)";

// Constants 4 to 7: 32, 160, 5, 2.
constexpr const char* kIp = R"(.ieids 26
.const 32
.const 160
.const 5
.const 2
LAYER_BEGIN
COMP_BEGIN 8
IE_BEGIN 9
READ_MSB 9 1 4        ; version
IE_BEGIN 10
READ_MSB 10 1 4       ; header length in words
IE_BEGIN 11
READ_MSB 11 1 8       ; type of service
IE_BEGIN 12
READ_MSB 12 1 16      ; total length
IE_BEGIN 13
READ_MSB 13 1 16      ; identification
IE_BEGIN 14
READ_MSB 14 1 1       ; reserved flag
IE_BEGIN 15
READ_MSB 15 1 1       ; don't fragment
IE_BEGIN 16
READ_MSB 16 1 1       ; more fragments
IE_BEGIN 17
READ_MSB 17 1 13      ; fragment offset
IE_BEGIN 18
READ_MSB 18 1 8       ; time to live
IE_BEGIN 19
READ_MSB 19 1 8       ; protocol
IE_BEGIN 20
READ_MSB 20 1 16      ; checksum
IE_BEGIN 21
READ_MSB 21 1 32      ; source
IE_BEGIN 22
READ_MSB 22 1 32      ; destination
IE_GT 10 6
JUMP_TRUE c=@options
JUMP c=@payload
options:
PUSH_IE 10
PUSH_IE 4
MUL
PUSH_IE 5
SUB
IE_BEGIN 23
READ_MSB_POP 23 1     ; header length x 32 - 160 bits of options
payload:
PUSH_IE 12
PUSH_IE 2
MUL
PUSH_IE 10
PUSH_IE 4
MUL
SUB
IE_BEGIN 24
READ_MSB_POP 24 1     ; total length x 8 - header length x 32 bits
MARK_PAYLOAD 24
COMP_END_MSB 8
LAYER_END_MSB
END
)";

// The payload is whatever remains in the input; the UDP length is read as a plain field and does
// not limit it.
constexpr const char* kUdp = R"(.ieids 11
LAYER_BEGIN
COMP_BEGIN 4
IE_BEGIN 5
READ_MSB 5 1 16       ; source port
IE_BEGIN 6
READ_MSB 6 1 16       ; destination port
IE_BEGIN 7
READ_MSB 7 1 16       ; length
IE_BEGIN 8
READ_MSB 8 1 16       ; checksum
IE3_BITS_LEFT
IE_BEGIN 9
READ_MSB 9 3 1
MARK_PAYLOAD 9
COMP_END_MSB 4
LAYER_END_MSB
END
)";

// Options: a loop within (data offset x 32 - 160) bits of kind, and for kinds above 1 a length
// and (length - 2) bytes of data. Registers 0 and 1 hold the loop's start and length.
constexpr const char* kTcp = R"(.ieids 25
.const 32
.const 160
.const 5
.const 2
LAYER_BEGIN
COMP_BEGIN 8
IE_BEGIN 9
READ_MSB 9 1 16       ; source port
IE_BEGIN 10
READ_MSB 10 1 16      ; destination port
IE_BEGIN 11
READ_MSB 11 1 32      ; sequence number
IE_BEGIN 12
READ_MSB 12 1 32      ; acknowledgement number
IE_BEGIN 13
READ_MSB 13 1 4       ; data offset
IE_BEGIN 14
READ_MSB 14 1 3       ; reserved
IE_BEGIN 15
READ_MSB 15 1 9       ; flags
IE_BEGIN 16
READ_MSB 16 1 16      ; window
IE_BEGIN 17
READ_MSB 17 1 16      ; checksum
IE_BEGIN 18
READ_MSB 18 1 16      ; urgent pointer
IE_GT 13 6
JUMP_TRUE c=@options
JUMP c=@payload
options:
PUSH_IE 13
PUSH_IE 4
MUL
PUSH_IE 5
SUB
REG_BITS_LEFT 0
POP_REG 1
COMP_BEGIN 19
option:
IE_BEGIN 20
READ_MSB 20 1 8       ; kind
IE_GT 20 1
JUMP_TRUE c=@long
JUMP c=@next
long:
IE_BEGIN 21
READ_MSB 21 1 8       ; length
PUSH_IE 21
PUSH_IE 7
SUB
PUSH_IE 2
MUL
IE_BEGIN 22
READ_MSB_POP 22 1     ; (length - 2) bytes
next:
LOOP_WITHIN 0 1 @option
COMP_END_MSB 19
payload:
IE3_BITS_LEFT
IE_BEGIN 23
READ_MSB 23 3 1
MARK_PAYLOAD 23
COMP_END_MSB 8
LAYER_END_MSB
END
)";

struct Spec {
  const char* name;
  const char* program;
  // Kept equal to the .ieids number of the program.
  uint32_t ieCount;
  CtiNode root;
  std::vector<CtiNode> constants;
};

// Order and values repeat kPrelude, because a constant's position in the program is its IE number.
// bits_left starts at 0 and gets a real value only while a program runs.
std::vector<CtiNode> BaseConstants() {
  return {NumberConstant(0, "zero", 0), NumberConstant(1, "one", 1), NumberConstant(2, "eight", 8),
          NumberConstant(3, "bits_left", 0)};
}
// The extra four serve the length sums in kIp and kTcp. An IP header of 6 words has 6 x 32 - 160 =
// 32 bits of options, and with a total length of 44 bytes its payload is 44 x 8 - 6 x 32 = 160
// bits. A TCP option of length 4 has (4 - 2) x 8 = 16 bits of data, since the length includes the
// kind and length bytes.
std::vector<CtiNode> WideConstants() {
  auto c = BaseConstants();
  c.push_back(NumberConstant(4, "c32", 32));
  c.push_back(NumberConstant(5, "c160", 160));
  c.push_back(NumberConstant(6, "c5", 5));
  c.push_back(NumberConstant(7, "c2", 2));
  return c;
}

// Builds a new list on each call, so a caller may move trees and constants out of it. Compound and
// field numbers follow COMP_BEGIN and IE_BEGIN in the program. A width of 0 stands for a size
// worked out while decoding, as with options and payloads.
std::vector<Spec> Specs() {
  using namespace default_stack;
  return {
      {"Ethernet_802_3", kEthernet, 11,
       Compound(4, "Ethernet_802_3",
                {Field(4, kEthDst, "Ethernet_802_3.dst", 48), Field(4, kEthSrc, "Ethernet_802_3.src", 48),
                 Compound(7, "EtherPayload",
                          {Field(4, kEthLengthType, "EtherPayload.length_type", 16),
                           Field(4, kEthPayload, "EtherPayload.payload", 0)})}),
       BaseConstants()},
      {"IP", kIp, 26,
       Compound(8, "IPv4Header",
                {Field(4, kIpVersion, "IPv4Header.version", 4),
                 Field(4, kIpHeaderLength, "IPv4Header.header_length", 4), Field(4, 11, "IPv4Header.tos", 8),
                 Field(4, kIpTotalLength, "IPv4Header.total_length", 16),
                 Field(4, 13, "IPv4Header.identification", 16), Field(4, 14, "IPv4Header.reserved", 1),
                 Field(4, 15, "IPv4Header.df", 1), Field(4, kIpMf, "IPv4Header.mf", 1),
                 Field(4, kIpFragmentOffset, "IPv4Header.fragment_offset", 13),
                 Field(4, kIpTtl, "IPv4Header.ttl", 8), Field(4, kIpProtocol, "IPv4Header.protocol", 8),
                 Field(4, 20, "IPv4Header.checksum", 16), Field(4, kIpSrc, "IPv4Header.src", 32),
                 Field(4, kIpDst, "IPv4Header.dst", 32), Field(4, kIpOptions, "IPv4Header.options", 0),
                 Field(4, kIpPayload, "IPv4Header.payload", 0)}),
       WideConstants()},
      {"UDP", kUdp, 11,
       Compound(
           4, "UDPHeader",
           {Field(4, kUdpSrcPort, "UDPHeader.src_port", 16), Field(4, kUdpDstPort, "UDPHeader.dst_port", 16),
            Field(4, kUdpLength, "UDPHeader.length", 16), Field(4, 8, "UDPHeader.checksum", 16),
            Field(4, kUdpPayload, "UDPHeader.payload", 0)}),
       BaseConstants()},
      {"TCP", kTcp, 25,
       Compound(
           8, "TCPHeader",
           {Field(4, kTcpSrcPort, "TCPHeader.src_port", 16), Field(4, kTcpDstPort, "TCPHeader.dst_port", 16),
            Field(4, kTcpSeq, "TCPHeader.seq", 32), Field(4, 12, "TCPHeader.ack", 32),
            Field(4, kTcpDataOffset, "TCPHeader.data_offset", 4), Field(4, 14, "TCPHeader.reserved", 3),
            Field(4, kTcpFlags, "TCPHeader.flags", 9), Field(4, 16, "TCPHeader.window", 16),
            Field(4, 17, "TCPHeader.checksum", 16), Field(4, 18, "TCPHeader.urgent", 16),
            Compound(kTcpOptions, "TCPHeader.options",
                     {Field(4, kTcpOptionKind, "TCPHeader.options.kind", 8),
                      Field(4, kTcpOptionLength, "TCPHeader.options.length", 8),
                      Field(4, kTcpOptionData, "TCPHeader.options.data", 0)}),
            Field(4, kTcpPayload, "TCPHeader.payload", 0)}),
       WideConstants()},
  };
}

// 2048 is 0x0800, the type BuildPacket writes, and 17 and 6 are the IP protocol numbers of UDP and
// TCP. The ie_id values are numbered separately from the programs: EtherPayload.length_type is 18
// here but IE 8 in kEthernet.
constexpr const char* kStackText =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
    "<protocol name=\"Ethernet_802_3\" pid=\"0\" protocol_type=\"din\"><next_protocol default=\"0\" "
    "name=\"IP\" pid=\"1\">"
    "<condition alg=\"EQ\" ie_id=\"18\" ie_name=\"EtherPayload.length_type\" "
    "values=\"2048\"/></next_protocol></protocol>"
    "<protocol name=\"IP\" pid=\"1\" protocol_type=\"din\"><next_protocol default=\"0\" name=\"defrag\" "
    "pid=\"2\">"
    "<condition alg=\"NE\" ie_id=\"195\" ie_name=\"IPv4Header.fragment_offset\" values=\"0\"/>"
    "<condition alg=\"EQ\" ie_id=\"194\" ie_name=\"IPv4Header.mf\" values=\"1\"/></next_protocol>"
    "<next_protocol default=\"0\" name=\"UDP\" pid=\"3\"><condition alg=\"EQ\" ie_id=\"201\" "
    "ie_name=\"IPv4Header.protocol\" values=\"17\"/></next_protocol><next_protocol default=\"0\" "
    "name=\"TCP\" pid=\"4\">"
    "<condition alg=\"EQ\" ie_id=\"201\" ie_name=\"IPv4Header.protocol\" "
    "values=\"6\"/></next_protocol></protocol>"
    "<protocol name=\"defrag\" pid=\"2\" protocol_type=\"reasm\"/><protocol name=\"UDP\" pid=\"3\" "
    "protocol_type=\"din\"/>"
    "<protocol name=\"TCP\" pid=\"4\" protocol_type=\"din\"/></protocol_stack>";

}  // namespace

// Lays out Ethernet, IP and TCP or UDP headers and the payload in network byte order, with
// checksums left 0. The seed varies addresses, identification, sequence number and payload. Keep
// ipOptionWords to 10 and padded TCP options to 40 bytes: both header lengths are 4-bit counts of
// 32-bit words, so 60 bytes is the most, and 20 of them are fixed.
std::vector<uint8_t> BuildPacket(const PacketSpec& spec) {
  std::vector<uint8_t> f;
  auto put16 = [&f](uint16_t v) {
    f.push_back(uint8_t(v >> 8));
    f.push_back(uint8_t(v));
  };
  auto put32 = [&](uint32_t v) {
    put16(uint16_t(v >> 16));
    put16(uint16_t(v));
  };
  for (int b : {0x00, 0x1B, 0x21, 0x3A, 0x4C, int(spec.seed)}) f.push_back(uint8_t(b));
  for (int b : {0x52, 0x54, 0x00, 0x12, 0x34, spec.seed + 1}) f.push_back(uint8_t(b));
  put16(0x0800);
  // TCP counts its header in 32-bit words, so 3 option bytes are filled up to 4, giving a 24-byte
  // header and a data offset of 6.
  std::vector<uint8_t> options = spec.tcpOptions;
  while (options.size() % 4) options.push_back(0);
  const uint32_t l4Header = spec.ipProtocol == 6 ? 20 + uint32_t(options.size()) : 8;
  const uint32_t ipHeader = 20 + 4u * spec.ipOptionWords;
  // Leaves out the Ethernet header and padding, which lets a decoder tell payload from padding.
  // UDP with 4 payload bytes gives 20 + 8 + 4 = 32; the frame is then 46 bytes and is padded to
  // 60.
  const uint32_t total = ipHeader + l4Header + spec.payloadBytes;
  f.push_back(uint8_t(0x40 | (ipHeader / 4)));
  f.push_back(0);
  put16(uint16_t(total));
  put16(uint16_t(0x1000 + spec.seed));
  // 0x2000 is the more-fragments bit. The offset counts units of 8 bytes and is masked to 13 bits
  // so that it cannot spill into the flags.
  put16(uint16_t((spec.moreFragments ? 0x2000 : 0) | (spec.fragmentOffset & 0x1FFF)));
  f.push_back(64);
  f.push_back(spec.ipProtocol);
  put16(0);
  put32(0xC0A80001u + spec.seed);
  put32(0x0A000001u + spec.seed);
  for (uint32_t i = 0; i < 4u * spec.ipOptionWords; ++i) f.push_back(1);
  put16(spec.srcPort);
  put16(spec.dstPort);
  if (spec.ipProtocol == 6) {
    put32(0x01020304u + spec.seed);
    put32(0x0A0B0C0Du);
    f.push_back(uint8_t((l4Header / 4) << 4));
    f.push_back(0x18);  // ACK PSH
    put16(0xFFFF);
    put16(0);
    put16(0);
    f.insert(f.end(), options.begin(), options.end());
  } else {
    put16(uint16_t(8 + spec.payloadBytes));
    put16(0);
  }
  // Steps of 7 give 256 different bytes before the pattern repeats, so a shifted payload shows up
  // in a comparison.
  for (uint32_t i = 0; i < spec.payloadBytes; ++i) f.push_back(uint8_t(i * 7 + spec.seed));
  while (f.size() < 60) f.push_back(0);  // Ethernet padding
  return f;
}

// Returns the source with the prelude in front, ready for AssembleDin. The name must match
// exactly; an unknown one gives an empty text.
std::string DefaultStackProgram(const std::string& protocol) {
  for (const Spec& s : Specs())
    if (protocol == s.name) return std::string(kPrelude) + s.program;
  return {};
}

// Stops at the first file that cannot be written and leaves the earlier ones in place. Both
// folders must exist already. A mistake in a program text is thrown by AssembleDin, not returned
// as false.
bool WriteDefaultStack(const fs::path& protocolDir, const fs::path& stkDir) {
  for (Spec& s : Specs()) {
    CtiBuilder catalogue;
    catalogue.Organization("Halvorn").NodeCount(s.ieCount);
    for (CtiNode& c : s.constants) catalogue.Constant(std::move(c));
    catalogue.Root(std::move(s.root));
    if (!catalogue.Write(protocolDir / (std::string(s.name) + ".cti"))) return false;
    DinBuilder program = AssembleDin(std::string(kPrelude) + s.program);
    if (!program.Write(protocolDir / (std::string(s.name) + ".din"))) return false;
  }
  std::ofstream out(stkDir / "Ethernet_IP.stk", std::ios::binary);
  out << kStackText;
  // Flushing before the test makes a failed write count, as well as a stream that did not open.
  return bool(out.flush());
}

struct DefaultStackTree::Dirs : CDirManager {
  explicit Dirs(const std::string& libraryPath) : CDirManager(libraryPath) {}
};
struct DefaultStackTree::Protocols : CProtocolManager {
  using CProtocolManager::CProtocolManager;
};
struct DefaultStackTree::StackCatalogue : CStkManager {
  using CStkManager::CStkManager;
};

// The files are written before any manager exists, and each manager is created after those whose
// pointers it takes. The managers are created even if writing failed; ok_ records that result.
DefaultStackTree::DefaultStackTree(const fs::path& root) {
  std::error_code ec;
  for (const char* sub : {"bin", "stk", "protocol", "reasm", "conf"}) fs::create_directories(root / sub, ec);
  ok_ = WriteDefaultStack(root / "protocol", root / "stk");
  dirs_ = std::make_unique<Dirs>((root / "bin" / "libdissector.so").string());
  protocols_ = std::make_unique<Protocols>(dirs_.get());
  stacks_ = std::make_unique<StackCatalogue>(dirs_.get(), protocols_.get());
}

// stacks_ was given plain pointers to the other two managers, and protocols_ one to dirs_, so they
// go in reverse order of creation, with dirs_ left to the member destructors.
DefaultStackTree::~DefaultStackTree() {
  stacks_.reset();
  protocols_.reset();
}

CStkManager* DefaultStackTree::Stacks() { return stacks_.get(); }

// The name must be the one WriteDefaultStack uses for the stack file.
CStk* DefaultStackTree::Stack() { return stacks_->GetStkByName("Ethernet_IP.stk", false); }

}  // namespace testing_support
