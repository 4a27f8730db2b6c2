/*
 * Renders the decode result of one frame as the texts tshark prints, so that both sides compare as
 * strings. Field looks a tshark name up in a table of makers; a maker collects the IE's values
 * through Values, which finds the protocol with Present and walks the value chain, then formats
 * each value and joins them by commas. Plain numbers come from the decoded values, while texts,
 * MAC and IPv6 addresses and DNS names are read back from the frame's bytes. The object keeps bare
 * pointers, so the stack, the result and the bytes must outlive it.
 */
#include "decoded_fields.h"

#include <arpa/inet.h>

#include <cstdio>
#include <functional>

#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"

namespace oracle {

namespace {

std::string Decimal(uint32_t v) { return std::to_string(v); }

// Pads to at least four lowercase digits, as tshark prints 16-bit fields: 0x800 becomes "0x0800".
std::string Hex4(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%04x", v);
  return text;
}

std::string Join(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) {
    if (!text.empty()) text += ",";
    text += p;
  }
  return text;
}

// A length_type above this is an Ethernet type, and one up to it is an 802.3 length: 0x0800 is
// 2048 and so a type.
constexpr uint32_t kMaxEthernetLength = 1500;
constexpr uint32_t kTpid8021Q = 0x8100;
constexpr uint32_t kTpid8021AD = 0x88A8;

}  // namespace

DecodedFrame::DecodedFrame(CStk* stack, const CDecRes* result, const uint8_t* bytes, uint32_t length)
    : stack_(stack), result_(result), bytes_(bytes), length_(length) {}

// Compares names over all ids and goes on past a protocol of that name which the frame did not
// decode, so a later one with the same name can still match.
int DecodedFrame::Present(const char* protocol) const {
  // A frame without a decode result is allowed; every lookup then ends here and every field comes
  // out empty.
  if (result_ == nullptr) return -1;
  for (uint32_t id = 0; id < stack_->GetTotalProtocolNum(); ++id) {
    CProtocol* p = stack_->FindProtocolById(id);
    if (p && std::string(p->GetProtocolName()) == protocol && result_->IsProtocolPresent(id)) return int(id);
  }
  return -1;
}

std::vector<const _SIE_Value*> DecodedFrame::Values(const char* protocol, const char* ie) const {
  std::vector<const _SIE_Value*> values;
  const int id = Present(protocol);
  if (id < 0) return values;
  // The protocol cannot be null here, because Present returns an id only after finding a protocol
  // under it.
  CCtiFile* catalogue = stack_->FindProtocolById(uint32_t(id))->GetCtiFile();
  if (catalogue == nullptr) return values;
  const uint32_t ieId = catalogue->GetIeIdByIdentifier(ie);
  // An identifier the catalogue does not have gives no values rather than an error, so a misspelt
  // IE name in Field's table shows only as an empty text.
  if (ieId == 0xFFFFFFFF) return values;
  _SIE_Value* v = nullptr;
  if (result_->GetIeValue(uint32_t(id), ieId, v) != 0) return values;
  // Chains are bounded by the arena; the bound only guards the test against a broken link.
  for (int n = 0; v != nullptr && n < 100000; ++n) {
    // Only the value cut short is dropped; the walk goes on to those linked after it.
    if ((v->flags & IE_FLAG_CUT_SHORT) == 0) values.push_back(v);
    // Moves v itself to the next value of the chain; a nonzero result means there is none.
    if (CDecRes::GetNextAnyValue(v) != 0) break;
  }
  return values;
}

// The pointer leads into the decode result, not into the local list, so it stays valid after the
// return.
const _SIE_Value* DecodedFrame::First(const char* protocol, const char* ie) const {
  std::vector<const _SIE_Value*> values = Values(protocol, ie);
  return values.empty() ? nullptr : values.front();
}

// A byte value whose data lies wholly inside the frame is taken by its own pointer and length.
// Anything else is cut out of the frame by its bit positions.
std::string DecodedFrame::Bytes(const _SIE_Value* value) const {
  // A delimited text counts only the bytes before its delimiter.
  if (value->kind == IE_KIND_BYTES && value->data != nullptr && value->data >= bytes_ &&
      value->data + value->value <= bytes_ + length_)
    return std::string(reinterpret_cast<const char*>(value->data), value->value);
  const uint32_t first = value->begin_bit / 8;
  // end_bit is inclusive, hence the 1: bits 48 to 95 give first 6 and count 6.
  const uint32_t count = (value->end_bit - value->begin_bit + 1) / 8;
  // Subtracting from length_ instead of adding first and count keeps a large count from wrapping
  // around; a range that leaves the frame gives an empty text.
  if (first >= length_ || count > length_ - first) return {};
  return std::string(reinterpret_cast<const char*>(bytes_) + first, count);
}

std::string DecodedFrame::MacText(const char* ie) const {
  std::vector<std::string> parts;
  for (const _SIE_Value* v : Values("Ethernet_802_3", ie)) {
    const std::string b = Bytes(v);
    std::string text;
    // The unsigned type matters: 0xFF in a signed char would reach snprintf as a negative int and
    // print as ffffffff, cut to fit piece.
    for (unsigned char c : b) {
      char piece[4];
      std::snprintf(piece, sizeof piece, text.empty() ? "%02x" : ":%02x", c);
      text += piece;
    }
    parts.push_back(text);
  }
  return Join(parts);
}

// With the type fields 0x88A8, 0x8100, 0x0800 and the ids 100, 200, the TPID 0x88A8 gives "100"
// and 0x8100 gives "200". The last type field names the payload and has no tag, so there is
// normally one type more than there are ids.
std::string DecodedFrame::VlanIds(uint32_t tpid) const {
  // Tag i follows the i-th type field, which names the tag's kind.
  std::vector<const _SIE_Value*> types = Values("Ethernet_802_3", "EtherPayload.length_type");
  std::vector<const _SIE_Value*> ids = Values("Ethernet_802_3", "VlanTag.vlan_id");
  std::vector<std::string> parts;
  for (size_t i = 0; i < ids.size() && i < types.size(); ++i)
    if (types[i]->value == tpid) parts.push_back(Decimal(ids[i]->value));
  return Join(parts);
}

// Both offsets count from the start of the frame, not of the DNS message.
std::string DecodedFrame::DnsName(uint32_t at, uint32_t messageStart) const {
  // The wire form with compression pointers, as tshark shows it: labels joined by ".", the root
  // as "<Root>". Pointers are counted from the start of the DNS message.
  std::string name;
  uint32_t i = at;
  // Pointers can form a loop, so at most 64 are followed; between jumps each label moves i
  // forward, and the walk ends at the frame's end at the latest.
  for (int jumps = 0; jumps < 64 && i < length_;) {
    const uint8_t len = bytes_[i];
    if (len == 0) break;
    if (len >= 0xC0) {
      // A pointer cut off by the end of the frame gives the labels gathered so far, which may be
      // an empty text and not "<Root>".
      if (i + 1 >= length_) return name;
      // The low six bits and the next byte form the offset: with the message at 42, the bytes C0
      // 0C lead to 42 + 12 = 54, just behind the 12-byte DNS header.
      i = messageStart + (uint32_t(len & 0x3F) << 8 | bytes_[i + 1]);
      ++jumps;
      continue;
    }
    // A label that runs past the frame is left out whole, and the name ends with the label before
    // it.
    if (i + 1 + len > length_) break;
    if (!name.empty()) name += ".";
    name.append(reinterpret_cast<const char*>(bytes_) + i + 1, len);
    i += 1 + len;
  }
  return name.empty() ? "<Root>" : name;
}

std::string DecodedFrame::DnsNames() const {
  // The header stands at the start of the message, so its position is the base for the compression
  // pointers; without it no name can be followed and the result is empty.
  const _SIE_Value* header = First("DNS", "DNS.dns_header");
  if (header == nullptr) return {};
  std::vector<std::string> parts;
  for (const _SIE_Value* v : Values("DNS", "Question.name"))
    parts.push_back(DnsName(v->begin_bit / 8, header->begin_bit / 8));
  return Join(parts);
}

// A name without a maker gives the same empty text as a field without a value, so a name added to
// ComparedFields needs an entry here too.
std::string DecodedFrame::Field(const std::string& name) const {
  using Maker = std::function<std::string(const DecodedFrame&)>;
  // A number field: every value of the IE, each formatted.
  auto numbers = [](const char* protocol, const char* ie, std::string (*format)(uint32_t) = Decimal) {
    // The copied captures are bare pointers and the makers live in a static table, so protocol and
    // ie have to be string literals.
    return Maker([=](const DecodedFrame& f) {
      std::vector<std::string> parts;
      for (const _SIE_Value* v : f.Values(protocol, ie)) parts.push_back(format(v->value));
      return Join(parts);
    });
  };
  auto texts = [](const char* protocol, const char* ie) {
    return Maker([=](const DecodedFrame& f) {
      std::vector<std::string> parts;
      for (const _SIE_Value* v : f.Values(protocol, ie)) parts.push_back(f.Bytes(v));
      return Join(parts);
    });
  };
  auto ipv4 = [](const char* ie) {
    return Maker([=](const DecodedFrame& f) {
      std::vector<std::string> parts;
      for (const _SIE_Value* v : f.Values("IP", ie)) {
        char text[16];
        std::snprintf(text, sizeof text, "%u.%u.%u.%u", v->value >> 24, (v->value >> 16) & 255,
                      (v->value >> 8) & 255, v->value & 255);
        parts.push_back(text);
      }
      return Join(parts);
    });
  };
  auto ipv6 = [](const char* ie) {
    return Maker([=](const DecodedFrame& f) {
      std::vector<std::string> parts;
      for (const _SIE_Value* v : f.Values("IPv6", ie)) {
        const std::string b = f.Bytes(v);
        char text[INET6_ADDRSTRLEN] = "";
        // inet_ntop reads 16 bytes whatever it is given, so a value of another length is not
        // passed to it and adds an empty part.
        if (b.size() == 16) ::inet_ntop(AF_INET6, b.data(), text, sizeof text);
        parts.push_back(text);
      }
      return Join(parts);
    });
  };
  // Built on the first call and shared by all frames, which is why a maker gets the frame as an
  // argument and must not capture this.
  static const std::map<std::string, Maker> makers = {
      {"eth.src", [](const DecodedFrame& f) { return f.MacText("Ethernet_802_3.source"); }},
      {"eth.dst", [](const DecodedFrame& f) { return f.MacText("Ethernet_802_3.destination"); }},
      {"eth.type",
       [](const DecodedFrame& f) {
         // tshark names the first type field; an 802.3 length field is not a type.
         const _SIE_Value* v = f.First("Ethernet_802_3", "EtherPayload.length_type");
         // A length such as 46 gives an empty text, while 0x86DD gives "0x86dd".
         return v && v->value > kMaxEthernetLength ? Hex4(v->value) : std::string();
       }},
      {"vlan.id", [](const DecodedFrame& f) { return f.VlanIds(kTpid8021Q); }},
      {"ieee8021ad.id", [](const DecodedFrame& f) { return f.VlanIds(kTpid8021AD); }},
      {"ip.version",
       [](const DecodedFrame& f) {
         // tshark shows the version of both IP headers under this name.
         const _SIE_Value* v = f.First("IP", "IPv4Header.version");
         // The IPv6 header is asked only when no IPv4 version was decoded, so a frame with both
         // shows the IPv4 one alone.
         if (v == nullptr) v = f.First("IPv6", "IPv6Header.version");
         return v ? Decimal(v->value) : std::string();
       }},
      {"ip.hdr_len", numbers("IP", "IPv4Header.header_length", [](uint32_t v) { return Decimal(v * 4); })},
      {"ip.len", numbers("IP", "IPv4Header.total_length")},
      {"ip.id", numbers("IP", "IPv4Header.identification", Hex4)},
      {"ip.flags.mf", numbers("IP", "IPv4Header.mf")},
      {"ip.frag_offset", numbers("IP", "IPv4Header.fragment_offset")},
      {"ip.ttl", numbers("IP", "IPv4Header.ttl")},
      {"ip.proto", numbers("IP", "IPv4Header.protocol")},
      {"ip.src", ipv4("IPv4Header.source")},
      {"ip.dst", ipv4("IPv4Header.destination")},
      {"ipv6.src", ipv6("IPv6Header.source")},
      {"ipv6.dst", ipv6("IPv6Header.destination")},
      {"ipv6.nxt", numbers("IPv6", "IPv6Header.next_header")},
      {"ipv6.plen", numbers("IPv6", "IPv6Header.payload_length")},
      {"ipv6.hlim", numbers("IPv6", "IPv6Header.hop_limit")},
      {"udp.srcport", numbers("UDP", "UDPHeader.source_port")},
      {"udp.dstport", numbers("UDP", "UDPHeader.destination_port")},
      {"udp.length", numbers("UDP", "UDPHeader.length")},
      {"tcp.srcport", numbers("TCP", "TCPHeader.source_port")},
      {"tcp.dstport", numbers("TCP", "TCPHeader.destination_port")},
      {"tcp.seq_raw", numbers("TCP", "TCPHeader.sequence_number")},
      {"tcp.ack_raw", numbers("TCP", "TCPHeader.acknowledgment_number")},
      {"tcp.flags",
       [](const DecodedFrame& f) {
         const _SIE_Value* reserved = f.First("TCP", "TCPHeader.reserved");
         const _SIE_Value* flags = f.First("TCP", "TCPHeader.message_type");
         // tshark shows the reserved bits and the nine flag bits as one number, so reserved moves
         // up by nine: reserved 0 with SYN and ACK, 0x012, gives "0x0012". If the header was cut
         // before either value, there is no text.
         return reserved && flags ? Hex4(reserved->value << 9 | flags->value) : std::string();
       }},
      {"tcp.window_size_value", numbers("TCP", "TCPHeader.window")},
      {"icmp.type", numbers("ICMP", "ICMP.message_type")},
      {"icmp.code", numbers("ICMP", "ICMP.code")},
      {"dns.id", numbers("DNS", "DNSHeader.transaction_id", Hex4)},
      {"dns.flags",
       [](const DecodedFrame& f) {
         const _SIE_Value* flags = f.First("DNS", "DNSHeader.flags");
         const std::string b = flags ? f.Bytes(flags) : std::string();
         // Joins the two bytes in network order, so 81 80 becomes "0x8180"; the uint8_t casts keep
         // bytes from 0x80 up from being widened as negative numbers.
         return b.size() == 2 ? Hex4(uint32_t(uint8_t(b[0])) << 8 | uint8_t(b[1])) : std::string();
       }},
      {"dns.qry.name", [](const DecodedFrame& f) { return f.DnsNames(); }},
      {"sip.Method", texts("SIP", "RequestLine.method")},
      {"sip.Status-Code", numbers("SIP", "StatusLine.message_type")},
      {"sip.Call-ID", texts("SIP", "HeaderField.call_id")},
      {"sip.CSeq.method", texts("SIP", "CSeqValue.cseq_method")},
      {"sip.to.tag", texts("SIP", "ToValue.to_tag")},
  };
  auto it = makers.find(name);
  return it == makers.end() ? std::string() : it->second(*this);
}

// Takes our own protocol and IE names instead of a tshark field, for numbers such as
// SIP.message_code that the oracle test works out from tshark's texts.
std::string DecodedFrame::Numbers(const char* protocol, const char* ie) const {
  std::vector<std::string> parts;
  for (const _SIE_Value* v : Values(protocol, ie)) parts.push_back(Decimal(v->value));
  return Join(parts);
}

// The oracle test asks tshark for its columns in this order, after frame.number, and finds our
// value by the same name. A name that Field does not know would fail on each compared frame where
// tshark shows a value.
const std::vector<std::string>& ComparedFields() {
  static const std::vector<std::string> fields = {"eth.src",
                                                  "eth.dst",
                                                  "eth.type",
                                                  "vlan.id",
                                                  "ieee8021ad.id",
                                                  "ip.version",
                                                  "ip.hdr_len",
                                                  "ip.len",
                                                  "ip.id",
                                                  "ip.flags.mf",
                                                  "ip.frag_offset",
                                                  "ip.ttl",
                                                  "ip.proto",
                                                  "ip.src",
                                                  "ip.dst",
                                                  "ipv6.src",
                                                  "ipv6.dst",
                                                  "ipv6.nxt",
                                                  "ipv6.plen",
                                                  "ipv6.hlim",
                                                  "udp.srcport",
                                                  "udp.dstport",
                                                  "udp.length",
                                                  "tcp.srcport",
                                                  "tcp.dstport",
                                                  "tcp.seq_raw",
                                                  "tcp.ack_raw",
                                                  "tcp.flags",
                                                  "tcp.window_size_value",
                                                  "icmp.type",
                                                  "icmp.code",
                                                  "dns.id",
                                                  "dns.flags",
                                                  "dns.qry.name",
                                                  "sip.Method",
                                                  "sip.Status-Code",
                                                  "sip.Call-ID",
                                                  "sip.CSeq.method",
                                                  "sip.to.tag"};
  return fields;
}

}  // namespace oracle
