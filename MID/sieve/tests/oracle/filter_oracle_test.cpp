// The oracle of the display filters: over every Ethernet capture of the shared captures and our
// capture of SIP dialogs, each condition of the table is set up as the filter editor would, and the frames
// our filter node passes are compared with the frames tshark's display filter of the same meaning selects.
// Each difference is a failure unless the table of tshark's own choices lists it with its reason.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/protocolmanager.h"
#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "testing/captures.h"
#include "testing/delete_with.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/gtest/xml_environment.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/tshark.h"

namespace {

namespace fs = std::filesystem;
using testing_support::Owned;

// tshark's decode, pinned as for the decoder's oracle: no reassembly, ports before heuristics.
const std::vector<std::string> kPreferences = {
    "ip.defragment:FALSE",
    "ipv6.defragment:FALSE",
    "tcp.desegment_tcp_streams:FALSE",
    "tcp.relative_sequence_numbers:FALSE",
    "tcp.analyze_sequence_numbers:FALSE",
    "tcp.try_heuristic_first:FALSE",
    "udp.try_heuristic_first:FALSE",
};

/// One condition as the editor makes it: the IE by protocol id in Ethernet_IP.stk and by its
/// unique name in the protocol's catalogue.
struct Cond {
  const char* protocolName;
  int32_t protocol;
  const char* ie;
  int32_t alg = FLT_ALG_EQ;
  std::vector<int32_t> longs = {};
  std::vector<std::string> strings = {};
  std::vector<std::vector<uint8_t>> octets = {};
  int32_t from = 0;
  int32_t to = 0;
};

/// A row: filters (OR) of conditions (AND), and tshark's display filter of the same meaning.
/// Protocol ids are positions in the stack, so "UDP" over IPv4 (3) and over IPv6 (11) are two
/// conditions, as a user of the editor would set them up.
struct Row {
  const char* tshark;
  std::vector<std::vector<Cond>> filters;
};

/// A row comparing a SIP text with one string: a filter for each position of SIP in the stack
/// (over UDP and TCP, over IPv4 and IPv6).
Row SipText(const char* tshark, const char* ie, int32_t alg, const std::string& text) {
  Row row{tshark, {}};
  for (int32_t protocol : {8, 10, 14, 16}) row.filters.push_back({{"SIP", protocol, ie, alg, {}, {text}}});
  return row;
}

const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      {"ip.proto == 17", {{{"IP", 1, "IPv4Header.protocol", FLT_ALG_EQ, {17}}}}},
      {"udp.dstport >= 1024",
       {{{"UDP", 3, "UDPHeader.destination_port", FLT_ALG_GE, {1024}}},
        {{"UDP", 11, "UDPHeader.destination_port", FLT_ALG_GE, {1024}}}}},
      {"ip.src == 192.0.0.1", {{{"IP", 1, "IPv4Header.source", FLT_ALG_EQ, {}, {"192.0.0.1"}}}}},
      {"ip.ttl in {64..128}", {{{"IP", 1, "IPv4Header.ttl", FLT_ALG_RANGE, {}, {}, {}, 64, 128}}}},
      {"tcp",
       {{{"TCP", 4, "TCPHeader.source_port", FLT_ALG_PRESENT}},
        {{"TCP", 12, "TCPHeader.source_port", FLT_ALG_PRESENT}}}},
      {"eth.src == de:d9:2c:f8:81:66",
       {{{"Ethernet_802_3",
          0,
          "Ethernet_802_3.source",
          FLT_ALG_EQ,
          {},
          {},
          {{0xDE, 0xD9, 0x2C, 0xF8, 0x81, 0x66}}}}}},
      {"dns.qry.name == \"example.com\"",
       {{{"DNS", 7, "Question.name", FLT_ALG_EQ, {}, {"example.com"}}},
        {{"DNS", 9, "Question.name", FLT_ALG_EQ, {}, {"example.com"}}},
        {{"DNS", 13, "Question.name", FLT_ALG_EQ, {}, {"example.com"}}},
        {{"DNS", 15, "Question.name", FLT_ALG_EQ, {}, {"example.com"}}}}},
      {"ip.proto == 1 || udp.dstport == 53",
       {{{"IP", 1, "IPv4Header.protocol", FLT_ALG_EQ, {1}}},
        {{"UDP", 3, "UDPHeader.destination_port", FLT_ALG_EQ, {53}}},
        {{"UDP", 11, "UDPHeader.destination_port", FLT_ALG_EQ, {53}}}}},
      // SIP texts, each read up to its delimiter (CR LF, CR, a blank, ";tag=").
      SipText("sip.Call-ID == \"c2b81f93@198.51.100.30\"", "HeaderField.call_id", FLT_ALG_EQ,
              "c2b81f93@198.51.100.30"),
      SipText("sip.Call-ID != \"c1a7e0d2@192.0.2.10\"", "HeaderField.call_id", FLT_ALG_NE,
              "c1a7e0d2@192.0.2.10"),
      SipText("sip.Method == \"INVITE\"", "RequestLine.method", FLT_ALG_EQ, "INVITE"),
      SipText("sip.r-uri == \"sip:bob@example.org\"", "RequestLine.request_uri", FLT_ALG_EQ,
              "sip:bob@example.org"),
      SipText("sip.CSeq.method == \"BYE\"", "CSeqValue.cseq_method", FLT_ALG_EQ, "BYE"),
      SipText("sip.from.tag == \"fc1a7e0\"", "FromValue.from_tag", FLT_ALG_EQ, "fc1a7e0"),
      SipText("sip.to.tag == \"tc2b81f\"", "ToValue.to_tag", FLT_ALG_EQ, "tc2b81f"),
  };
  return rows;
}

/// A difference that is tshark's choice, not a fault of the filters.
struct KnownDifference {
  const char* file;
  const char* tshark;            ///< the row
  std::vector<uint64_t> frames;  ///< tshark's frame numbers (from 1) that differ
  const char* reason;
};

const KnownDifference kKnownDifferences[] = {
    // A header length of 4 words: tshark stops at the bogus length and shows no field after it; we
    // decode the fixed header.
    {"ipv4_invalid_hdr_length.pcap", "ip.proto == 17", {1}, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap", "ip.ttl in {64..128}", {1}, "bogus header length: tshark stops"},
    {"ipv4_invalid_hdr_length.pcap",
     "ip.proto == 1 || udp.dstport == 53",
     {1},
     "bogus header length: tshark stops before the UDP header"},
    // The stack hands every IPv4 fragment to the reassembly module; tshark, with reassembly off,
    // still decodes the UDP header of the first fragment.
    {"linux-ipv4-fragments.pcap",
     "udp.dstport >= 1024",
     {39},
     "first fragment: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap",
     "sip.Call-ID != \"c1a7e0d2@192.0.2.10\"",
     {39},
     "first fragment of a SIP INVITE: our stack hands it to reassembly"},
    {"linux-ipv4-fragments.pcap",
     "sip.Method == \"INVITE\"",
     {39},
     "first fragment of a SIP INVITE: our stack hands it to reassembly"},
    // VXLAN (UDP port 4789) carries a whole Ethernet frame: tshark tests the inner frame's fields too
    // (a field met twice), our stack ends at the outer UDP header.
    {"vxlan.pcap",
     "ip.ttl in {64..128}",
     {4, 6, 8, 10},
     "tshark tests the IP header inside the VXLAN tunnel"},
    {"vxlan.pcap",
     "ip.proto == 1 || udp.dstport == 53",
     {1, 4, 5, 6, 7, 8, 9, 10},
     "tshark tests the ICMP datagrams inside the VXLAN tunnel"},
};

/// A set holding the row's filters, made through the set's interface as the editor does.
Owned<IJex_Filter> MakeSet(const Row& row) {
  Owned<IJex_Filter> set(CreateJexFilter());
  for (size_t f = 0; f < row.filters.size(); ++f) {
    const std::string name = "f" + std::to_string(f);
    set->CreateOneFilter(name.c_str());
    for (const Cond& c : row.filters[f]) {
      CCtiFile* catalogue = CProtocolManager::CreateInstance()->GetCtiFile(c.protocolName);
      EXPECT_NE(catalogue, nullptr) << c.protocolName;
      const uint32_t ie = catalogue ? catalogue->GetIeIdByIdentifier(c.ie) : 0xFFFFFFFF;
      EXPECT_NE(ie, 0xFFFFFFFF) << c.ie;
      CMidFltElement* e = set->CreateOneFilterElement(name.c_str());
      e->flt_type = FLT_TYPE_IE;
      e->stk_name = "Ethernet_IP.stk";
      e->protocol_name = c.protocolName;
      e->protocol_id = c.protocol;
      e->ie_name = c.ie;
      e->ie_id = int32_t(ie);
      e->flt_alg = c.alg;
      e->value_from = c.from;
      e->value_to = c.to;
      e->value_long.assign(c.longs.begin(), c.longs.end());
      e->value_string.assign(c.strings.begin(), c.strings.end());
      for (const auto& o : c.octets) e->value_oct.emplace_back(o.data(), int(o.size()));
    }
  }
  return set;
}

/// The frame numbers (from 1) that our node passes over the whole file.
std::vector<uint64_t> Ours(const fs::path& file, const Row& row, std::string& error) {
  Owned<IJex_Filter> set = MakeSet(row);
  testing_support::FakeSession session;
  session.filterSet = set.get();
  Owned<IDataProcessorNode> node(CreateInstance());
  std::vector<uint64_t> passed;
  if (node->Init(&session, nullptr) != 0) {
    error = "the node does not take the set";
    return passed;
  }
  testing_support::PcapChain chain;
  chain.Append(node.get());
  chain.onDelivery = [&](const testing_support::ChainDelivery& d) {
    if (d.kind == PIPELINE_MSG_TRACE) passed.push_back(d.captureIndex + 1);
  };
  const testing_support::PcapChain::RunResult run = chain.Run(file);
  if (!run.ok) error = run.error;
  return passed;
}

/// The frame numbers that tshark's display filter selects.
std::vector<uint64_t> Theirs(const fs::path& file, const Row& row, std::string& error) {
  std::vector<std::string> args = {"-n", "-r",     file.string(), "-Y",          row.tshark,
                                   "-T", "fields", "-e",          "frame.number"};
  for (const std::string& p : kPreferences) {
    args.push_back("-o");
    args.push_back(p);
  }
  const testing_support::TsharkRun run = testing_support::RunTshark(args);
  std::vector<uint64_t> frames;
  if (!run.ok) {
    error = run.error;
    return frames;
  }
  std::istringstream lines(run.output);
  for (std::string line; std::getline(lines, line);)
    if (!line.empty()) frames.push_back(std::stoull(line));
  return frames;
}

std::string List(const std::vector<uint64_t>& frames) {
  std::string text;
  for (size_t i = 0; i < frames.size() && i < 30; ++i) text += (i ? " " : "") + std::to_string(frames[i]);
  if (frames.size() > 30) text += " ... (" + std::to_string(frames.size()) + ")";
  return text.empty() ? "none" : text;
}

std::vector<fs::path> EthernetCaptures() {
  std::vector<fs::path> files;
  for (const fs::path& f : testing_support::CaptureFiles(testing_support::CapturesDir())) {
    testing_support::CaptureReader reader(f);
    if (reader.IsEthernet()) files.push_back(f);
  }
  return files;
}

/// The shared Ethernet captures and our capture of whole SIP dialogs.
std::vector<fs::path> OracleCaptures() {
  std::vector<fs::path> files = EthernetCaptures();
  files.insert(files.begin(), fs::path(TALVEX_SIP_CALLS));
  return files;
}

std::string TestName(const ::testing::TestParamInfo<fs::path>& info) {
  std::string name = info.param.filename().string();
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

TEST(FilterOracleInputs, TsharkAndTheSharedCapturesArePresent) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
  EXPECT_FALSE(EthernetCaptures().empty()) << "no Ethernet capture in " << testing_support::CapturesDir();
}

class FilterOracle : public ::testing::TestWithParam<fs::path> {};

TEST_P(FilterOracle, TheNodePassesTheFramesTsharksFilterSelects) {
  TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs(/*captures=*/false));
  const fs::path& file = GetParam();
  const std::string name = file.filename().string();
  std::set<const KnownDifference*> used;
  std::string counts;
  for (const Row& row : Rows()) {
    std::string error;
    const std::vector<uint64_t> ours = Ours(file, row, error);
    ASSERT_TRUE(error.empty()) << name << ": " << error;
    const std::vector<uint64_t> theirs = Theirs(file, row, error);
    ASSERT_TRUE(error.empty()) << name << " " << row.tshark << ": " << error;

    std::vector<uint64_t> onlyOurs, onlyTheirs;
    std::set_difference(ours.begin(), ours.end(), theirs.begin(), theirs.end(), std::back_inserter(onlyOurs));
    std::set_difference(theirs.begin(), theirs.end(), ours.begin(), ours.end(),
                        std::back_inserter(onlyTheirs));
    std::vector<uint64_t> differing;
    std::set_union(onlyOurs.begin(), onlyOurs.end(), onlyTheirs.begin(), onlyTheirs.end(),
                   std::back_inserter(differing));
    for (const KnownDifference& k : kKnownDifferences) {
      if (name != k.file || std::string(row.tshark) != k.tshark) continue;
      used.insert(&k);
      EXPECT_EQ(differing, k.frames) << name << " " << row.tshark << ": the listed difference (" << k.reason
                                     << ") is not the one met";
      differing.clear();
    }
    EXPECT_TRUE(differing.empty()) << name << " " << row.tshark << ": only ours " << List(onlyOurs)
                                   << "; only tshark's " << List(onlyTheirs);
    counts += " [" + std::string(row.tshark) + "]=" + std::to_string(theirs.size());
  }
  for (const KnownDifference& k : kKnownDifferences)
    if (name == k.file) {
      EXPECT_TRUE(used.count(&k)) << "the listed difference " << k.file << " " << k.tshark << " is of no row";
    }
  std::printf("filter oracle: %s: frames tshark selects:%s\n", name.c_str(), counts.c_str());
}

INSTANTIATE_TEST_SUITE_P(Captures, FilterOracle, ::testing::ValuesIn(OracleCaptures()), TestName);

}  // namespace
