// Overview rows and message trees of real captures decoded through the shipped stack, compared
// with tshark: the values of the tree and of overview IE cells with "-T fields", the bit ranges of
// the tree with the positions of "-T pdml".

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "presenter/decviewbuilder.h"
#include "testing/captures.h"
#include "testing/fake_session.h"
#include "testing/frame_record.h"
#include "testing/gtest/oracle_inputs.h"
#include "testing/tshark.h"
#include "view_fixture.h"

namespace {

namespace fs = std::filesystem;

// How a value of ours is compared with tshark's text.
enum class Compare {
  Text,     // the Value column as it stands
  Decimal,  // the Decimal Value column with tshark's number (decimal or 0x hexadecimal)
  Hex,      // the Value column's hexadecimal octets with tshark's 0x number
  Mac,      // the Value column's octets with tshark's colon-separated address
  Name,     // the Value column with tshark's domain name ("<Root>" for the root)
};

struct Mapping {
  const char* ours;    // internal unique name of the catalogue node
  const char* tshark;  // tshark field
  Compare how;
  bool firstOnly = false;  // tshark shows the first of our values only
};

// Fields of Ethernet, IPv4, UDP, TCP and DNS that both sides show.
const Mapping kMappings[] = {
    {"Ethernet_802_3.destination", "eth.dst", Compare::Mac},
    {"Ethernet_802_3.source", "eth.src", Compare::Mac},
    // Behind a VLAN tag tshark names the inner type otherwise.
    {"EtherPayload.length_type", "eth.type", Compare::Decimal, true},
    {"IPv4Header.version", "ip.version", Compare::Decimal},
    {"IPv4Header.total_length", "ip.len", Compare::Decimal},
    {"IPv4Header.identification", "ip.id", Compare::Hex},
    {"IPv4Header.df", "ip.flags.df", Compare::Decimal},
    {"IPv4Header.mf", "ip.flags.mf", Compare::Decimal},
    {"IPv4Header.ttl", "ip.ttl", Compare::Decimal},
    {"IPv4Header.protocol", "ip.proto", Compare::Decimal},
    {"IPv4Header.header_checksum", "ip.checksum", Compare::Hex},
    {"IPv4Header.source", "ip.src", Compare::Text},
    {"IPv4Header.destination", "ip.dst", Compare::Text},
    {"UDPHeader.source_port", "udp.srcport", Compare::Decimal},
    {"UDPHeader.destination_port", "udp.dstport", Compare::Decimal},
    {"UDPHeader.length", "udp.length", Compare::Decimal},
    {"UDPHeader.checksum", "udp.checksum", Compare::Hex},
    {"TCPHeader.source_port", "tcp.srcport", Compare::Decimal},
    {"TCPHeader.destination_port", "tcp.dstport", Compare::Decimal},
    {"TCPHeader.sequence_number", "tcp.seq_raw", Compare::Decimal},
    {"TCPHeader.window", "tcp.window_size_value", Compare::Decimal},
    {"TCPHeader.checksum", "tcp.checksum", Compare::Hex},
    {"DNSHeader.transaction_id", "dns.id", Compare::Hex},
    {"DNSHeader.flags.rcode", "dns.flags.rcode", Compare::Decimal},
    {"DNSHeader.questions", "dns.count.queries", Compare::Decimal},
    {"DNSHeader.answer_rrs", "dns.count.answers", Compare::Decimal},
    {"DNSHeader.authority_rrs", "dns.count.auth_rr", Compare::Decimal},
    {"DNSHeader.additional_rrs", "dns.count.add_rr", Compare::Decimal},
    {"Question.name", "dns.qry.name", Compare::Name},
    {"Question.type", "dns.qry.type", Compare::Decimal},
    {"ResourceRecord.name", "dns.resp.name", Compare::Name},
    {"ResourceRecord.type", "dns.resp.type", Compare::Decimal},
    {"ResourceRecord.address", "dns.a", Compare::Text},
};

// Fields whose bytes tshark places where we do, by PDML position and size; bit fields are
// checked to lie inside the bytes tshark gives.
const std::set<std::string> kPositioned = {"eth.dst",
                                           "eth.src",
                                           "eth.type",
                                           "ip.version",
                                           "ip.len",
                                           "ip.id",
                                           "ip.flags.df",
                                           "ip.ttl",
                                           "ip.proto",
                                           "ip.checksum",
                                           "ip.src",
                                           "ip.dst",
                                           "udp.srcport",
                                           "udp.dstport",
                                           "udp.length",
                                           "udp.checksum",
                                           "dns.id",
                                           "dns.flags.rcode",
                                           "dns.count.queries",
                                           "dns.count.answers",
                                           "dns.count.auth_rr",
                                           "dns.count.add_rr",
                                           "dns.qry.name",
                                           "dns.qry.type",
                                           "dns.resp.name",
                                           "dns.resp.type",
                                           "dns.a"};

// Well-formed captures of Ethernet frames whose protocols the shipped stack decodes.
const char* const kCaptures[] = {"dns_udp.pcap",   "dns_udp_2.pcap", "dnssec.pcap",
                                 "edns-opts.pcap", "dns_tcp.pcap",   "syslog_udp.pcap",
                                 "ntp.pcap",       "tftp.pcap",      "ipv4_tcp_http_xml.pcap"};

// Protocol nodes by PDML protocol name.
const std::map<std::string, std::string> kProtocols = {
    {"Ethernet_802_3", "eth"}, {"IP", "ip"}, {"UDP", "udp"}, {"TCP", "tcp"}, {"DNS", "dns"}};

bool ShippedStackInTree() {
  const fs::path tree = TALVEX_TREE;
  for (const char* p : {"Ethernet_802_3", "IP", "UDP", "TCP", "DNS"})
    if (!fs::exists(tree / "protocol" / (std::string(p) + ".cti")) ||
        !fs::exists(tree / "protocol" / (std::string(p) + ".din")))
      return false;
  return fs::exists(tree / "stk" / "Ethernet_IP.stk");
}

std::string Lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Our texts of one mapped field in tshark's form; nullopt-like empty when it cannot be converted.
std::string AsTshark(Compare how, const std::string& value, const std::string& decimal) {
  switch (how) {
    case Compare::Text:
      return value;
    case Compare::Decimal:
      return decimal;
    case Compare::Hex: {
      std::string digits;
      for (char c : value)
        if (c != '-') digits += c;
      return std::to_string(std::strtoull(digits.c_str(), nullptr, 16));
    }
    case Compare::Mac: {
      std::string mac = Lower(value);
      std::replace(mac.begin(), mac.end(), '-', ':');
      return mac;
    }
    case Compare::Name:
      return value.empty() ? "<Root>" : value;
  }
  return value;
}

// tshark's text of one occurrence in our form for the comparison.
std::string Normalised(Compare how, const std::string& text) {
  if (how == Compare::Decimal || how == Compare::Hex)
    return std::to_string(std::strtoull(text.c_str(), nullptr, text.rfind("0x", 0) == 0 ? 16 : 10));
  return text;
}

std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> out;
  if (joined.empty()) return out;
  size_t start = 0;
  for (;;) {
    const size_t comma = joined.find(',', start);
    out.push_back(joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) return out;
    start = comma + 1;
  }
}

// One element of our tree: where it lies and what its columns say.
struct Element {
  std::string value, decimal;
  int32_t begin, end;
};

struct ShippedStack : ::testing::Test {
  testing_support::FakeSession session;
  view_fixture::MemorySource source;
  CDecViewBuilder* builder = nullptr;
  CStk* stack = nullptr;

  void SetUp() override {
    TALVEX_NEED_ORACLE_INPUTS(ShippedStackInTree()
                                  ? ""
                                  : "the shipped stack (stk/Ethernet_IP.stk and its compiled "
                                    "protocols) is not in the installation tree " TALVEX_TREE);
    TALVEX_NEED_ORACLE_INPUTS(testing_support::MissingOracleInputs());
    stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
    ASSERT_NE(stack, nullptr) << "the shipped stack does not load";
    session.stacks = {stack};
    builder = CDecViewBuilder::CreateInstance(&session, &source, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes);
    ASSERT_NE(builder, nullptr);
    std::vector<_SMoColumn*>* mo = nullptr;
    std::vector<_SMtColumn*>* mt = nullptr;
    builder->GetMtMoColumnInfoRef(mo, mt);
    for (_SMtColumn* c : *mt) c->shown = 1;  // slots: tree, value, comments, decimal, bin, internal name, ...
  }
  void TearDown() override {
    if (builder != nullptr) builder->DeleteInstance();
  }

  void Load(const fs::path& file) {
    source.frames.clear();
    for (const std::vector<uint8_t>& f : testing_support::ReadEthernetFrames(file)) source.Add(f);
  }

  // The elements of the selected frame's tree by internal unique name, in tree order, and the
  // protocol nodes by name.
  void Collect(const _SMtNodeInfo& node, std::map<std::string, std::vector<Element>>& elements,
               std::map<std::string, std::vector<int32_t>>& protocols) {
    if (node.kind == MT_NODE_PROTOCOL && node.text != nullptr) protocols[node.text].push_back(node.beginBit);
    if ((node.kind == MT_NODE_ELEMENT || node.kind == MT_NODE_COMPOUND) && node.columnCount >= 6 &&
        node.columnTexts[5] != nullptr)
      elements[node.columnTexts[5]].push_back(Element{node.columnTexts[1] ? node.columnTexts[1] : "",
                                                      node.columnTexts[3] ? node.columnTexts[3] : "",
                                                      node.beginBit, node.endBit});
    for (int32_t i = 0; i < node.childCount; ++i) Collect(node.children[i], elements, protocols);
  }
};

TEST_F(ShippedStack, TreeValuesAndBitRangesMatchTshark) {
  std::vector<std::string> fields;
  for (const Mapping& m : kMappings) fields.push_back(m.tshark);
  fields.push_back("frame.len");
  fields.push_back("frame.cap_len");
  size_t compared = 0, positioned = 0, framesSeen = 0;
  std::vector<std::string> faults;
  for (const char* name : kCaptures) {
    const fs::path file = testing_support::CapturesDir() / name;
    if (!fs::exists(file)) continue;
    Load(file);
    const testing_support::TsharkTable table = testing_support::TsharkFields(file, fields);
    ASSERT_TRUE(table.ok) << table.error;
    const auto& rows = table.rows;
    const auto pdml = testing_support::TsharkPdml(file);
    ASSERT_EQ(rows.size(), source.frames.size()) << name;
    ASSERT_EQ(pdml.size(), source.frames.size()) << name;
    for (uint64_t n = 0; n < source.frames.size(); ++n) {
      ++framesSeen;
      _SMtNodeInfo* root = nullptr;
      _SMdViewInfo* dump = nullptr;
      ASSERT_EQ(builder->GetMtMdViewInfo(n, root, dump), 0) << name << " frame " << n + 1;
      EXPECT_EQ(dump->length, source.frames[n].size() - 40);
      std::map<std::string, std::vector<Element>> elements;
      std::map<std::string, std::vector<int32_t>> protocols;
      Collect(*root, elements, protocols);
      const std::string where = std::string(name) + " frame " + std::to_string(n + 1) + ": ";

      // A frame cut by the capture's snapshot length: tshark shows no value of the part that is
      // cut, where we may show the first fields of it.
      const bool cut = rows[n][std::size(kMappings)] != rows[n][std::size(kMappings) + 1];
      for (size_t f = 0; f < std::size(kMappings); ++f) {
        const Mapping& m = kMappings[f];
        std::vector<std::string> theirs = Split(rows[n][f]);
        std::vector<Element> ours = elements[m.ours];
        if ((m.firstOnly || cut) && ours.size() > theirs.size() && !theirs.empty())
          ours.resize(theirs.size());
        // tshark leaves some fields out (the response code of a query); a name in its list may
        // itself hold a ",": such rows are not compared.
        if (theirs.empty() || (m.how == Compare::Name && theirs.size() != ours.size())) continue;
        if (theirs.size() != ours.size()) {
          faults.push_back(where + m.tshark + ": " + std::to_string(ours.size()) +
                           " values against tshark's " + std::to_string(theirs.size()) + " (" +
                           rows[n][f].substr(0, 80) + ")");
          continue;
        }
        for (size_t i = 0; i < ours.size(); ++i) {
          ++compared;
          const std::string a = AsTshark(m.how, ours[i].value, ours[i].decimal);
          const std::string b = Normalised(m.how, theirs[i]);
          if (a != b) faults.push_back(where + m.tshark + ": ours " + a + ", tshark " + b);
        }
      }

      // Positions: the k-th PDML occurrence of a field against our k-th value of it.
      std::map<std::string, size_t> seen;
      for (const testing_support::PdmlField& p : pdml[n]) {
        for (const auto& [ours, proto] : kProtocols)
          if (p.name == proto) {
            const size_t k = seen["proto:" + proto]++;
            const auto it = protocols.find(ours);
            if (it == protocols.end() || k >= it->second.size()) {
              faults.push_back(where + "no protocol node for " + proto);
            } else {
              ++positioned;
              // Over TCP tshark counts the length that precedes the DNS message as part of it.
              const uint32_t lengthField = proto == "dns" && protocols.count("TCP") ? 2 : 0;
              if (uint32_t(it->second[k]) != 8 * (p.pos + lengthField))
                faults.push_back(where + proto + " begins at bit " + std::to_string(it->second[k]) +
                                 ", tshark byte " + std::to_string(p.pos));
            }
          }
        if (!kPositioned.count(p.name)) continue;
        const Mapping* m = nullptr;
        for (const Mapping& candidate : kMappings)
          if (p.name == candidate.tshark) m = &candidate;
        const size_t k = seen[p.name]++;
        const std::vector<Element>& ours = elements[m->ours];
        if (k >= ours.size()) {
          faults.push_back(where + "no value for " + p.name + " at byte " + std::to_string(p.pos));
          continue;
        }
        ++positioned;
        const Element& e = ours[k];
        const bool whole = e.begin % 8 == 0 && (e.end + 1) % 8 == 0;
        const bool ok = whole ? uint32_t(e.begin) == 8 * p.pos && uint32_t(e.end + 1 - e.begin) == 8 * p.size
                              : uint32_t(e.begin) / 8 >= p.pos && uint32_t(e.end) / 8 < p.pos + p.size;
        if (!ok)
          faults.push_back(where + p.name + " bits " + std::to_string(e.begin) + "-" + std::to_string(e.end) +
                           ", tshark bytes " + std::to_string(p.pos) + "+" + std::to_string(p.size));
      }
    }
  }
  EXPECT_GT(framesSeen, 50u);
  EXPECT_GT(compared, 1000u);
  EXPECT_GT(positioned, 1000u);
  std::string list;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) list += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " differences, the first:\n" << list;
}

TEST_F(ShippedStack, OverviewCellsMatchTshark) {
  // IE columns of the shipped stack: IPv4 addresses and TTL, the first question of DNS over UDP.
  struct Column {
    const char* protocol;
    uint32_t protocolId;
    const char* ie;
    const char* tshark;
    Compare how;
  } columns[] = {
      {"Ethernet_802_3", 0, "Ethernet_802_3.source", "eth.src", Compare::Mac},
      {"IP", 1, "IPv4Header.source", "ip.src", Compare::Text},
      {"IP", 1, "IPv4Header.destination", "ip.dst", Compare::Text},
      {"IP", 1, "IPv4Header.ttl", "ip.ttl", Compare::Text},
      {"IP", 1, "IPv4Header.identification", "ip.id", Compare::Hex},
      {"DNS", 7, "Question.name", "dns.qry.name", Compare::Name},
  };
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  const size_t first = mo->size();
  std::vector<std::string> fields;
  for (const Column& c : columns) {
    CProtocol* protocol = stack->GetProtocolById(c.protocolId);
    ASSERT_NE(protocol, nullptr);
    ASSERT_STREQ(protocol->GetProtocolName(), c.protocol);
    const uint32_t ie = protocol->GetCtiFile()->GetIeIdByIdentifier(c.ie);
    ASSERT_NE(ie, 0xFFFFFFFFu) << c.ie;
    _SMoColumn column{};
    column.type = MO_COLUMN_IE_VALUE;
    column.protocolId = c.protocolId;
    column.ieId = ie;
    column.enabled = 1;
    builder->GetMoColumnName(&column);
    EXPECT_STREQ(column.name, c.ie);
    ASSERT_EQ(builder->AddMoColumn(column), 0);
    fields.push_back(c.tshark);
  }
  fields.push_back("frame.number");
  size_t compared = 0;
  std::vector<std::string> faults;
  for (const char* name :
       {"dns_udp.pcap", "dns_udp_2.pcap", "dnssec.pcap", "edns-opts.pcap", "syslog_udp.pcap", "ntp.pcap"}) {
    const fs::path file = testing_support::CapturesDir() / name;
    if (!fs::exists(file)) continue;
    Load(file);
    const testing_support::TsharkTable table = testing_support::TsharkFields(file, fields);
    ASSERT_TRUE(table.ok) << table.error;
    const auto& rows = table.rows;
    ASSERT_EQ(rows.size(), source.frames.size()) << name;
    for (uint64_t n = 0; n < source.frames.size(); ++n) {
      _SMoColumnInfo* row = nullptr;
      ASSERT_EQ(builder->GetMoViewInfo(n, row), 0);
      ASSERT_EQ(row->cellCount, first + std::size(columns));
      EXPECT_EQ(std::string(row->cells[0]), std::to_string(n));
      for (size_t c = 0; c < std::size(columns); ++c) {
        const std::vector<std::string> theirs = Split(rows[n][c]);
        const std::string cell = row->cells[first + c];
        if (theirs.empty()) {
          if (!cell.empty())
            faults.push_back(std::string(name) + " frame " + std::to_string(n + 1) + " " + columns[c].tshark +
                             ": ours " + cell + ", tshark none");
          continue;
        }
        ++compared;
        const std::string a = AsTshark(columns[c].how, cell, cell);
        const std::string b = Normalised(columns[c].how, theirs[0]);
        if (a != b)
          faults.push_back(std::string(name) + " frame " + std::to_string(n + 1) + " " + columns[c].tshark +
                           ": ours " + a + ", tshark " + b);
      }
    }
  }
  EXPECT_GT(compared, 100u);
  std::string list;
  for (size_t i = 0; i < faults.size() && i < 40; ++i) list += faults[i] + "\n";
  EXPECT_TRUE(faults.empty()) << faults.size() << " differences, the first:\n" << list;
}

// The Last Message cell of every SIP request names its method as tshark's sip.Method does, and a
// response's cell is not empty.
TEST_F(ShippedStack, LastMessageNamesEverySipRequestsMethod) {
  const fs::path file = SIP_CALLS_PCAP;
  Load(file);
  const testing_support::TsharkTable table =
      testing_support::TsharkFields(file, {"sip.Method", "sip.Status-Code"});
  ASSERT_TRUE(table.ok) << table.error;
  ASSERT_EQ(table.rows.size(), source.frames.size());
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  size_t cellOf = mo->size(), enabled = 0;
  for (const _SMoColumn* c : *mo) {
    if (!c->enabled) continue;
    if (c->type == MO_COLUMN_LAST_MESSAGE) cellOf = enabled;
    ++enabled;
  }
  ASSERT_LT(cellOf, mo->size()) << "no Last Message column";
  std::map<std::string, int> requests;
  size_t responses = 0;
  for (uint64_t n = 0; n < source.frames.size(); ++n) {
    const std::string& method = table.rows[n][0];
    const std::string& status = table.rows[n][1];
    if (method.empty() && status.empty()) continue;
    _SMoColumnInfo* row = nullptr;
    ASSERT_EQ(builder->GetMoViewInfo(n, row), 0);
    ASSERT_LT(cellOf, size_t(row->cellCount));
    const std::string cell = row->cells[cellOf];
    if (!method.empty()) {
      ++requests[method];
      EXPECT_EQ(cell, method) << "frame " << n + 1;
    } else {
      ++responses;
      EXPECT_FALSE(cell.empty()) << "frame " << n + 1 << ": response " << status;
    }
  }
  EXPECT_GE(requests.size(), 3u) << "INVITE, ACK and BYE at least";
  EXPECT_GT(requests["INVITE"], 0);
  EXPECT_GT(responses, 0u);
}

// Every capture of the corpus, well-formed or crafted, is read as rows and trees without a crash,
// an out-of-bounds read (under the sanitizers) or a hang.
TEST_F(ShippedStack, EveryCaptureGivesRowsAndTrees) {
  size_t frames = 0;
  for (const fs::path& file : testing_support::CaptureFiles(testing_support::CapturesDir())) {
    Load(file);
    SCOPED_TRACE(file.filename().string());
    for (uint64_t n = 0; n < source.frames.size(); ++n) {
      _SMoColumnInfo* row = nullptr;
      ASSERT_EQ(builder->GetMoViewInfo(n, row), 0);
      _SMtNodeInfo* root = nullptr;
      _SMdViewInfo* dump = nullptr;
      ASSERT_EQ(builder->GetMtMdViewInfo(n, root, dump), 0);
      ASSERT_NE(root->title, nullptr);
      ++frames;
    }
  }
  EXPECT_GT(frames, 100u);
}

}  // namespace
