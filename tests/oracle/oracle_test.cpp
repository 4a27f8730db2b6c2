// The oracle: every Ethernet frame of every shared capture is decoded through the shipped stack
// "Ethernet_IP.stk" of the installation tree and compared, frame by frame and field by field,
// with what tshark decodes from the same file; one test case per file. Every difference is a
// failure unless the table of known differences below lists it with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "decoded_fields.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/gtest/xml_environment.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStack = "Ethernet_IP.stk";

// tshark's decode, pinned: no reassembly, raw sequence numbers, ports before heuristics.
const std::vector<std::string> kPreferences = {
    "ip.defragment:FALSE",
    "ipv6.defragment:FALSE",
    "tcp.desegment_tcp_streams:FALSE",
    "tcp.relative_sequence_numbers:FALSE",
    "tcp.analyze_sequence_numbers:FALSE",
    "tcp.try_heuristic_first:FALSE",
    "udp.try_heuristic_first:FALSE",
};

/// How a listed difference is treated.
enum class Treatment {
  FirstOnly,  ///< tshark shows more occurrences than we decode: compare its first one only
  Skip,       ///< the field is not compared in that frame
};

/// A difference that is tshark's own choice, not a fault of our decode.
struct KnownDifference {
  const char* file;
  int frame;  ///< 0: every frame of the file
  const char* field;
  Treatment treatment;
  const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    // VXLAN (UDP port 4789) carries a whole Ethernet frame; tshark decodes the inner frame too and
    // lists its values after the outer ones. Our stack ends at UDP for this port.
    {"vxlan.pcap", 0, "eth.src", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "eth.dst", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "eth.type", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.version", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.hdr_len", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.len", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.id", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.flags.mf", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.frag_offset", Treatment::FirstOnly,
     "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.ttl", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.proto", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.src", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "ip.dst", Treatment::FirstOnly, "tshark adds the inner frame of the VXLAN tunnel"},
    {"vxlan.pcap", 0, "icmp.type", Treatment::Skip,
     "ICMP inside the VXLAN tunnel, which our stack does not enter"},
    {"vxlan.pcap", 0, "icmp.code", Treatment::Skip,
     "ICMP inside the VXLAN tunnel, which our stack does not enter"},
    // The stack hands every IPv4 fragment (more-fragments flag set or offset not 0) to the
    // reassembly module; tshark, with reassembly off, still decodes the first fragment's header.
    {"linux-ipv4-fragments.pcap", 0, "icmp.type", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 0, "icmp.code", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "udp.srcport", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "udp.dstport", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "udp.length", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "sip.Method", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "sip.Call-ID", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap", 39, "sip.CSeq.method", Treatment::Skip,
     "first fragment: our stack hands it to reassembly"},
    // A total length of 0 (segmentation offload, big TCP, a broken sender): tshark shows the
    // captured length instead; we show the field as it stands.
    {"bigtcp-ipv4.pcap", 1, "ip.len", Treatment::Skip,
     "total length 0: tshark substitutes the frame's length"},
    {"icmp-length-zero.pcapng", 1, "ip.len", Treatment::Skip,
     "total length 0: tshark substitutes the frame's length"},
    // A header length of 4 words: tshark stops at the bogus length; we decode the fixed header
    // and what follows it.
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.len", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.id", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.flags.mf", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.frag_offset", Treatment::Skip,
     "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.ttl", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.proto", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.src", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "ip.dst", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "udp.srcport", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "udp.dstport", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "udp.length", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "dns.id", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "dns.flags", Treatment::Skip, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", 1, "dns.qry.name", Treatment::Skip, "bogus header length: tshark stops"},
    // A TCP header cut after 12 bytes: tshark shows no field of it; we show the whole ones.
    {"tcp_header_heapoverflow.pcap", 1, "tcp.seq_raw", Treatment::Skip,
     "TCP header cut short: tshark shows none of it"},
    {"tcp_header_heapoverflow.pcap", 1, "tcp.ack_raw", Treatment::Skip,
     "TCP header cut short: tshark shows none of it"},
    // An IPv6 datagram under the Ethernet type of IPv4: both stop at the bogus version, but tshark
    // then hands the datagram to its IPv6 dissector.
    {"ip-bogus-version.pcap", 1, "ip.version", Treatment::FirstOnly, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "ipv6.src", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "ipv6.dst", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "ipv6.nxt", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "ipv6.plen", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "ipv6.hlim", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "udp.srcport", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "udp.dstport", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    {"ip-bogus-version.pcap", 1, "udp.length", Treatment::Skip, "tshark decodes version 6 as IPv6 too"},
    // Tens of thousands of questions with overlong names: tshark shows "<Name too long>" for each.
    {"dns-badlabel.pcap", 1, "dns.qry.name", Treatment::Skip,
     "tshark shows overlong names as <Name too long>"},
    {"dns_fwdptr.pcap", 1, "dns.qry.name", Treatment::Skip, "tshark shows overlong names as <Name too long>"},
};

/// The number SIP gives a method; 0 for a method it has no number for.
std::string SipMethodNumber(const std::string& method) {
  static const char* const kMethods[] = {"INVITE",  "ACK",   "BYE",       "CANCEL", "REGISTER",
                                         "OPTIONS", "PRACK", "SUBSCRIBE", "NOTIFY", "PUBLISH",
                                         "INFO",    "REFER", "MESSAGE",   "UPDATE"};
  for (size_t i = 0; i < std::size(kMethods); ++i)
    if (method == kMethods[i]) return std::to_string(i + 1);
  return "0";
}

/// Each comma-separated part of a tshark value mapped, joined again by commas.
std::string EachPart(const std::string& text, std::string (*map)(const std::string&)) {
  std::string out;
  if (text.empty()) return out;
  for (size_t at = 0; at <= text.size();) {
    const size_t comma = std::min(text.find(',', at), text.size());
    if (!out.empty()) out += ",";
    out += map(text.substr(at, comma - at));
    at = comma + 1;
  }
  return out;
}

/// Our SIP numbers against what tshark's texts of the same frame make of them: the message code
/// (the method's number or the status class), the CSeq method's number and the dialog flag (To
/// has a tag). Checked where our decode found the first line, whose texts the fields compare.
void CheckSipNumbers(const std::string& name, int frameNo, const oracle::DecodedFrame& ours,
                     const std::vector<std::string>& fields, const std::vector<std::string>& row) {
  auto theirs = [&](const char* field) {
    for (size_t c = 0; c < fields.size(); ++c)
      if (fields[c] == field) return row[c];
    return std::string();
  };
  const std::string method = ours.Field("sip.Method");
  const std::string status = ours.Field("sip.Status-Code");
  if (method.empty() && status.empty()) return;
  const std::string code =
      !method.empty()
          ? EachPart(method, SipMethodNumber)
          : EachPart(status, [](const std::string& s) { return std::to_string(std::stoi(s) / 100 * 100); });
  EXPECT_EQ(ours.Numbers("SIP", "SIP.message_code"), code) << name << " frame " << frameNo;
  EXPECT_EQ(ours.Numbers("SIP", "CSeqValue.cseq_code"), EachPart(theirs("sip.CSeq.method"), SipMethodNumber))
      << name << " frame " << frameNo;
  const std::string dialog = theirs("sip.To").empty() ? "" : theirs("sip.to.tag").empty() ? "0" : "1";
  EXPECT_EQ(ours.Numbers("SIP", "ToValue.in_dialog"), dialog) << name << " frame " << frameNo;
}

bool Matches(const KnownDifference& k, const std::string& file, int frame, const std::string& field) {
  return file == k.file && (k.frame == 0 || k.frame == frame) && field == k.field;
}

std::string FirstOccurrence(const std::string& text) { return text.substr(0, text.find(',')); }

/// A value as a failure message shows it: long texts are cut.
std::string Shown(const std::string& text) { return text.size() > 200 ? text.substr(0, 200) + "..." : text; }

/// The shipped stack and a decoder over it, from the installation tree.
class ShippedStack {
 public:
  ShippedStack() {
    stack_ = CStkManager::CreateInstance()->GetStkByName(kStack, false);
    if (stack_ == nullptr) return;
    session_.stacks = {stack_};
    decoder_ = CMultiStkDec::CreateInstance(&session_);
  }
  ~ShippedStack() {
    if (decoder_) decoder_->Delete();
  }
  CMultiStkDec* decoder() const { return decoder_; }
  CStk* stack() const { return decoder_ ? decoder_->GetStk(0) : nullptr; }

 private:
  testing_support::FakeSession session_;
  CStk* stack_ = nullptr;
  CMultiStkDec* decoder_ = nullptr;
};

/// The files compared: the shared captures, then our own small capture of what they lack (SIP
/// requests over UDP, TCP and IPv6, ICMP echo, TCP options, DNS over IPv6, IPv4 options, an 802.3
/// frame).
std::vector<fs::path> ComparedFiles() {
  std::vector<fs::path> files = testing_support::CaptureFiles(testing_support::CapturesDir());
  for (const fs::path& own : testing_support::CaptureFiles(TALVEX_TEST_DATA)) files.push_back(own);
  return files;
}

/// A file's name as a test name: letters and digits kept, every other character "_".
std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

TEST(OracleInputs, TsharkAndTheSharedCapturesArePresent) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  EXPECT_FALSE(testing_support::CaptureFiles(testing_support::CapturesDir()).empty())
      << "the shared captures folder " << testing_support::CapturesDir() << " holds no capture";
}

/// One capture file, compared frame by frame with tshark.
class Oracle : public ::testing::TestWithParam<fs::path> {};

TEST_P(Oracle, EthernetFramesDecodeAsTsharkDecodesThem) {
  const fs::path& file = GetParam();
  const std::string name = file.filename().string();
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(/*captures=*/false));

  ShippedStack shipped;
  ASSERT_NE(shipped.decoder(), nullptr) << "the stack " << kStack << " does not load from " << TALVEX_TREE;
  ASSERT_NE(shipped.stack(), nullptr) << "the stack " << kStack << " does not load from " << TALVEX_TREE;

  std::vector<std::string> fields{"frame.number"};
  for (const std::string& f : oracle::ComparedFields()) fields.push_back(f);
  const size_t comparedColumns = fields.size();
  fields.push_back("sip.To");  // read by the check of the SIP numbers only
  const testing_support::TsharkTable table = testing_support::TsharkFields(file, fields, kPreferences);

  testing_support::CaptureReader capture(file);
  if (!capture.IsOpen()) {
    // Empty files and files libpcap refuses carry no frames to compare; tshark must agree.
    EXPECT_TRUE(table.rows.empty()) << name << ": libpcap refuses the file (" << capture.Error()
                                    << ") but tshark reads frames";
    return;
  }
  if (!capture.IsEthernet()) {
    uint64_t frames = 0;
    while (capture.Next() != nullptr) ++frames;
    std::printf("oracle: %s: link type %d, %llu frames not compared\n", name.c_str(), capture.LinkType(),
                (unsigned long long)frames);
    return;
  }
  ASSERT_TRUE(table.ok) << table.error;

  uint64_t compared = 0, known = 0, truncated = 0;
  std::set<const KnownDifference*> used;
  std::map<std::string, uint64_t> perField;
  int frameNo = 0;
  while (_SFrame* frame = capture.Next()) {
    frameNo = int(frame->frameNo) + 1;
    CDecRes* res = nullptr;
    const int bits = shipped.decoder()->Decode(frame, res, nullptr);
    ASSERT_NE(res, nullptr) << name << " frame " << frameNo << ": no decode result (" << bits << ")";

    // A frame cut by the capture's snapshot length ends before its IP datagram does.
    oracle::DecodedFrame ours(shipped.stack(), res, frame->Data(), frame->dataLength);
    if (frame->dataLength < capture.WireLength()) {
      truncated += 1;
      const bool ip = !ours.Field("ip.version").empty() || !ours.Field("ipv6.plen").empty();
      if (ip) {
        EXPECT_NE(bits & DEC_RES_DATA_ENDED, 0)
            << name << " frame " << frameNo << ": truncated, bits " << bits;
      }
    }

    if (size_t(frameNo) > table.rows.size()) {
      ADD_FAILURE() << name << ": tshark has no row for frame " << frameNo;
      continue;
    }
    const std::vector<std::string>& row = table.rows[size_t(frameNo) - 1];
    EXPECT_EQ(row[0], std::to_string(frameNo)) << name;
    for (size_t c = 1; c < comparedColumns; ++c) {
      const std::string& field = fields[c];
      std::string theirs = row[c];
      const std::string mine = ours.Field(field);
      const KnownDifference* listed = nullptr;
      for (const KnownDifference& k : kKnownDifferences)
        if (Matches(k, name, frameNo, field)) listed = &k;
      if (listed && listed->treatment == Treatment::Skip) {
        if (mine != theirs) {
          used.insert(listed);
          known += 1;
        }
        continue;
      }
      if (listed && listed->treatment == Treatment::FirstOnly && theirs.find(',') != std::string::npos &&
          mine.find(',') == std::string::npos) {
        used.insert(listed);
        known += 1;
        theirs = FirstOccurrence(theirs);
      }
      if (mine.empty() && theirs.empty()) continue;
      if (mine == theirs) {
        compared += 1;
        perField[field] += 1;
      } else {
        ADD_FAILURE() << name << " frame " << frameNo << " field " << field << ": ours \"" << Shown(mine)
                      << "\", tshark's \"" << Shown(theirs) << "\"";
      }
    }
    CheckSipNumbers(name, frameNo, ours, fields, row);
  }
  EXPECT_EQ(size_t(frameNo), table.rows.size()) << name << ": tshark and libpcap count different frames";
  if (frameNo > 0) {
    EXPECT_GT(compared, 0u) << name << ": the oracle compared no value of the file";
  }
  for (const KnownDifference& k : kKnownDifferences) {
    if (name != k.file) continue;
    EXPECT_TRUE(used.count(&k)) << "the known difference " << k.file << " frame " << k.frame << " " << k.field
                                << " no longer occurs; remove it from the table";
  }

  std::string counts;
  for (const auto& [field, n] : perField) counts += " " + field + "=" + std::to_string(n);
  std::printf(
      "oracle: %s: %d Ethernet frames, %llu values equal to tshark's, %llu known differences, %llu frames "
      "cut "
      "by the snapshot length; compared per field:%s\n",
      name.c_str(), frameNo, (unsigned long long)compared, (unsigned long long)known,
      (unsigned long long)truncated, counts.c_str());
}

INSTANTIATE_TEST_SUITE_P(Captures, Oracle, ::testing::ValuesIn(ComparedFiles()), TestName);

}  // namespace
