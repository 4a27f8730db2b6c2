/*
 * Tests how a stack resolves the selection file of the IP reassembly module: an XML file that maps
 * unique IE names to a protocol of the stack and an IE of that protocol's catalogue. Fixture lays
 * out a small installation tree and loads the stack from it, Request prepares the records to be
 * filled, and the text helpers compose selection files. Each test writes a file, calls
 * ParseDecAppIeCfgFile with the request's map, and checks the result code and, on success, the
 * records. The last test does the same with the shipped files.
 */
#include "dissector/decappcfg.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/stk.h"
#include "dissector/stkmanager.h"
#include "install_tree.h"
#include "shipped_tree.h"

namespace {

namespace fs = std::filesystem;

// The unique IE names the IP reassembly module asks for, in the order of its IE table.
const std::vector<std::string> kDefragIes = {
    "ip_fragment_offset", "ip_mf",        "ip_identifier", "ip_packet",    "ip_ttl",
    "ip_src_addr",        "ip_dest_addr", "ip_protocol",   "ip_total_len", "ip_header_len"};

// The IP catalogue of the fixture: unique name and id of each field; the record "ip_packet" names
// the root compound "IPHeader" (id 1).
const std::vector<std::pair<std::string, uint16_t>> kIpFields = {{"IPv4Header.fragment_offset", 21},
                                                                 {"IPv4Header.mf", 20},
                                                                 {"IPv4Header.identification", 23},
                                                                 {"IPv4Header.ttl", 24},
                                                                 {"IPv4Header.src", 25},
                                                                 {"IPv4Header.dst", 26},
                                                                 {"IPv4Header.protocol", 22},
                                                                 {"IPv4Header.total_length", 27},
                                                                 {"IPv4Header.ihl", 28}};

// Unique IE name -> IE identifier in the IP catalogue, as the fixture's selection file maps them.
const std::map<std::string, std::pair<std::string, uint32_t>> kDefragMapping = {
    {"ip_fragment_offset", {"IPv4Header.fragment_offset", 21}},
    {"ip_mf", {"IPv4Header.mf", 20}},
    {"ip_identifier", {"IPv4Header.identification", 23}},
    {"ip_packet", {"IPHeader", 1}},
    {"ip_ttl", {"IPv4Header.ttl", 24}},
    {"ip_src_addr", {"IPv4Header.src", 25}},
    {"ip_dest_addr", {"IPv4Header.dst", 26}},
    {"ip_protocol", {"IPv4Header.protocol", 22}},
    {"ip_total_len", {"IPv4Header.total_length", 27}},
    {"ip_header_len", {"IPv4Header.ihl", 28}}};

// The values go into the attributes as they are, without XML escaping, so names with quotes,
// ampersands or angle brackets would break the document.
std::string Entry(const std::string& unique, const std::string& protocol, const std::string& ie) {
  return "<interested_ie unique_ie_name=\"" + unique + "\" unique_protocol_name_in_stk=\"" + protocol +
         "\" ie_name=\"" + ie + "\"/>";
}

// The ten entries of the reassembly module, all on the protocol "IP", leaving out skip.
std::string DefragEntries(const std::string& skip = "") {
  std::string out;
  // The map iterates in alphabetical order of the unique names, not in the order of kDefragIes.
  // Entries and requests can therefore be matched by name only. An empty skip equals no key, so
  // nothing is left out.
  for (const auto& [unique, ie] : kDefragMapping)
    if (unique != skip) out += Entry(unique, "IP", ie.first);
  return out;
}

std::string Document(const std::string& body, const std::string& top = "defrag_cfg") {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><" + top + ">" + body + "</" + top + ">";
}

// A tree with the example stack as stk/Ethernet_IP.stk over an IP catalogue that knows the fields
// the reassembly module asks for.
struct Fixture {
  // The order of these members matters: they are destroyed from last to first, so the stack
  // catalogue goes before the protocol catalogue it was given a pointer to, and the tree goes
  // last.
  install_tree::Tree tree;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols;
  std::unique_ptr<install_tree::StackCatalogue> stacks;
  // A plain pointer obtained from the stack catalogue and not deleted here. It is null if the
  // stack did not load; a constructor cannot use ASSERT, so each test checks it before use.
  CStk* stk = nullptr;
  Fixture() {
    tree.AddSimpleProtocol("Ethernet_802_3", {{"EtherPayload.length_type", 12}});
    tree.AddSimpleProtocol("IP", kIpFields);
    tree.AddSimpleProtocol("UDP", {{"UDPHeader.dst_port", 5}});
    tree.AddSimpleProtocol("TCP", {{"TCPHeader.dst_port", 5}});
    tree.AddModule(3, "defrag");
    // Protocols, module and stack must be in the tree before the catalogues are made from it and
    // the stack is looked up.
    tree.AddStack("stk/Ethernet_IP.stk", install_tree::DefaultStackText());
    protocols = tree.MakeProtocolCatalogue();
    stacks = std::make_unique<install_tree::StackCatalogue>(tree.dirs(), protocols.get());
    stk = stacks->GetStkByName("Ethernet_IP.stk", false);
  }
  void WriteConf(const std::string& name, const std::string& text) {
    // The stream is a temporary, so it is flushed and closed at the end of the statement and the
    // parser sees the whole text. Writing the same name again replaces the earlier content.
    std::ofstream(tree.root() / "conf" / name, std::ios::binary) << text;
  }
};

// Records for the given unique names, filled the way the reassembly module fills them.
struct Request {
  std::vector<_DecAppCfgIeInfo> records;
  std::map<std::string, _DecAppCfgIeInfo*> map;
  // The records are allocated in one go, because the map keeps pointers into the vector. Adding
  // records later, or using a copy of a Request, would leave the map pointing at the wrong
  // storage.
  explicit Request(const std::vector<std::string>& names) : records(names.size()) {
    for (size_t i = 0; i < names.size(); ++i) {
      std::memset(&records[i], 0, sizeof records[i]);
      // One byte less than the field is copied, and the memset has zeroed the rest, so even a name
      // that fills the field ends with a terminator.
      std::strncpy(records[i].uniqueIeName, names[i].c_str(), sizeof records[i].uniqueIeName - 1);
      map[names[i]] = &records[i];
    }
  }
  // Uses at(), so a misspelt name throws and does not silently add a null record to the map that
  // the parser is given.
  _DecAppCfgIeInfo& operator[](const std::string& name) { return *map.at(name); }
};

TEST(DecAppIeCfg, TheTenEntriesOfTheReassemblyModuleResolveToTheIpProtocol) {
  Fixture f;
  ASSERT_NE(f.stk, nullptr);
  f.WriteConf("defrag.conf", Document(DefragEntries()));
  Request request(kDefragIes);
  ASSERT_EQ(f.stk->ParseDecAppIeCfgFile("defrag.conf", request.map), 0);
  // The loop runs over the mapping and not over the request, so each record is compared with what
  // the selection file said for that name. Protocol id 1 is the place of IP in the example stack.
  for (const auto& [unique, ie] : kDefragMapping) {
    SCOPED_TRACE(unique);
    EXPECT_STREQ(request[unique].uniqueIeName, unique.c_str());
    EXPECT_STREQ(request[unique].protocolName, "IP");
    EXPECT_STREQ(request[unique].ieName, ie.first.c_str());
    EXPECT_EQ(request[unique].protocolId, 1u);
    EXPECT_EQ(request[unique].ieId, ie.second);
  }
}

struct CfgCase {
  const char* what;
  std::string text;                 // the selection file; empty: none is written
  std::vector<std::string> wanted;  // the unique names asked for
  int result;
};

TEST(DecAppIeCfg, FilesAndRequestsThatResolveOrFail) {
  // 64 characters do not fit the protocol name field. The IE name built from it below has 11 + 64
  // = 75, so both rows ask for a failure and not for a shortened name.
  const std::string tooLong(64, 'P');
  const CfgCase cases[] = {
      {"a unique name that is not asked for",
       Document(DefragEntries() + Entry("ip_tos", "IP", "IPv4Header.ttl")), kDefragIes, -1},
      {"an entry without unique_ie_name",
       Document(DefragEntries() +
                "<interested_ie unique_protocol_name_in_stk=\"IP\" ie_name=\"IPv4Header.ttl\"/>"),
       kDefragIes, -1},
      {"a wanted name the file leaves out", Document(DefragEntries("ip_ttl")), kDefragIes, -1},
      {"an entry naming the reassembly protocol",
       Document(DefragEntries("ip_ttl") + Entry("ip_ttl", "defrag", "IPv4Header.ttl")), kDefragIes, -1},
      {"an entry naming a protocol the stack does not have",
       Document(DefragEntries("ip_ttl") + Entry("ip_ttl", "IPv6", "IPv4Header.ttl")), kDefragIes, -1},
      {"protocol names compare exactly",
       Document(DefragEntries("ip_ttl") + Entry("ip_ttl", "ip", "IPv4Header.ttl")), kDefragIes, -1},
      {"a protocol name too long for its field",
       Document(DefragEntries("ip_ttl") + Entry("ip_ttl", tooLong, "IPv4Header.ttl")), kDefragIes, -1},
      {"an IE name too long for its field",
       Document(DefragEntries("ip_ttl") + Entry("ip_ttl", "IP", "IPv4Header." + tooLong)), kDefragIes, -1},
      {"a file that is not well-formed", "<?xml version=\"1.0\"?><defrag_cfg>" + DefragEntries(), kDefragIes,
       -1},
      {"an empty file", "", kDefragIes, -1},
      {"an empty request and a readable file", Document(""), {}, 0},
      {"comments, other elements and extra attributes change nothing",
       Document("<!-- defrag -->" + DefragEntries("ip_mf") + "<note/>" +
                "<interested_ie color=\"red\" unique_ie_name=\"ip_mf\" unique_protocol_name_in_stk=\"IP\" "
                "ie_name=\"IPv4Header.mf\"><x/></interested_ie>"),
       kDefragIes, 0},
      {"entries below other elements are not read",
       Document(DefragEntries("ip_mf") + "<group>" + Entry("ip_mf", "IP", "IPv4Header.mf") + "</group>"),
       kDefragIes, -1},
      {"a document element of any name", Document(DefragEntries(), "anything"), kDefragIes, 0},
  };
  Fixture f;
  ASSERT_NE(f.stk, nullptr);
  for (const CfgCase& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case uses the same file name. Without the removal, a case whose text is empty would
    // read the file of the case before it.
    fs::remove(f.tree.root() / "conf" / "case.conf");
    if (!c.text.empty()) f.WriteConf("case.conf", c.text);
    Request request(c.wanted);
    // Only the result code is compared. After a failure the records may be partly filled, and
    // nothing is asserted about them.
    EXPECT_EQ(f.stk->ParseDecAppIeCfgFile("case.conf", request.map), c.result);
  }
}

TEST(DecAppIeCfg, FilesThatCannotBeRead) {
  Fixture f;
  ASSERT_NE(f.stk, nullptr);
  // A folder is a case of its own: on POSIX systems opening one for reading can succeed, with the
  // error coming from the first read.
  fs::create_directory(f.tree.root() / "conf" / "folder.conf");
  for (const char* name : {"missing.conf", "folder.conf"}) {
    SCOPED_TRACE(name);
    Request request(kDefragIes);
    EXPECT_EQ(f.stk->ParseDecAppIeCfgFile(name, request.map), -1);
    Request none({});
    // An empty request does not excuse an unreadable file. The table above has the counterpart,
    // where an empty request succeeds with a readable document.
    EXPECT_EQ(f.stk->ParseDecAppIeCfgFile(name, none.map), -1);
  }
  Request request(kDefragIes);
  EXPECT_EQ(f.stk->ParseDecAppIeCfgFile(nullptr, request.map), -1);
  // 1100 characters is more than common file systems allow for one name. Like the null name before
  // it, it has to end in an ordinary -1.
  EXPECT_EQ(f.stk->ParseDecAppIeCfgFile(std::string(1100, 'a').c_str(), request.map), -1);
}

TEST(DecAppIeCfg, UnknownIeIsNoFailureAndTheLaterEntryWins) {
  Fixture f;
  ASSERT_NE(f.stk, nullptr);
  // IPv4Header.more_fragments is not among the fixture's IP fields, while ip_ttl and ip_src_addr
  // each appear twice, with the two protocols in opposite order.
  f.WriteConf("defrag.conf", Document(Entry("ip_ttl", "UDP", "UDPHeader.dst_port") + DefragEntries("ip_mf") +
                                      Entry("ip_mf", "IP", "IPv4Header.more_fragments") +
                                      Entry("ip_src_addr", "UDP", "UDPHeader.dst_port")));
  Request request(kDefragIes);
  // An IE missing from the catalogue is not an error for the whole file, unlike a protocol missing
  // from the stack. The record keeps its protocol and carries kDecAppCfgUnknownIe, so callers must
  // check ieId even after a result of 0.
  ASSERT_EQ(f.stk->ParseDecAppIeCfgFile("defrag.conf", request.map), 0);
  EXPECT_EQ(request["ip_mf"].protocolId, 1u);
  EXPECT_EQ(request["ip_mf"].ieId, kDecAppCfgUnknownIe);
  // ip_ttl: the IP entry comes after the UDP one; ip_src_addr: the UDP entry comes last.
  EXPECT_STREQ(request["ip_ttl"].protocolName, "IP");
  EXPECT_EQ(request["ip_ttl"].ieId, 24u);
  EXPECT_STREQ(request["ip_src_addr"].protocolName, "UDP");
  EXPECT_EQ(request["ip_src_addr"].protocolId, 3u);
  // The UDP entry replaces all parts of the earlier IP one: the protocol id becomes 3 and the IE
  // id 5, where the IP entry alone would have given 25.
  EXPECT_EQ(request["ip_src_addr"].ieId, 5u);
}

TEST(DecAppIeCfg, RecordsTheFileDoesNotFillFail) {
  Fixture f;
  ASSERT_NE(f.stk, nullptr);
  f.WriteConf("defrag.conf", Document(DefragEntries("ip_ttl")));
  // Texts the caller left in a record do not stand in for an entry of the file.
  Request prefilled(kDefragIes);
  // The copied texts would resolve without trouble if they were used, so the failure shows that
  // the parser keeps track of which records the file itself has filled.
  std::strcpy(prefilled["ip_ttl"].protocolName, "IP");
  std::strcpy(prefilled["ip_ttl"].ieName, "IPv4Header.ttl");
  EXPECT_EQ(f.stk->ParseDecAppIeCfgFile("defrag.conf", prefilled.map), -1);

  f.WriteConf("defrag.conf", Document(DefragEntries()));
  Request request(kDefragIes);
  // The key stays in the map, but no record is behind it. The request must fail even though the
  // file has a valid entry for that name.
  request.map["ip_ttl"] = nullptr;
  EXPECT_EQ(f.stk->ParseDecAppIeCfgFile("defrag.conf", request.map), -1);
}

// The shipped configuration of the reassembly module against the shipped stack of the
// installation tree this build lays out.
TEST(DecAppIeCfg, ShippedDefragConfResolvesAgainstTheShippedStack) {
  // Without the laid-out installation tree the test is reported as skipped, with the missing item
  // as the reason, and not as failed.
  if (std::string missing = shipped_tree::WhatIsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  CStk* stk = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stk, nullptr) << "the shipped stack does not load from " << shipped_tree::Stack();
  Request request(kDefragIes);
  ASSERT_EQ(stk->ParseDecAppIeCfgFile("defrag.conf", request.map), 0);
  for (const std::string& unique : kDefragIes) {
    SCOPED_TRACE(unique);
    const _DecAppCfgIeInfo& record = request[unique];
    // The ids of the shipped files are not known here, so the check goes the other way round: the
    // id in the record is looked up in the stack and must lead back to the protocol name that the
    // file gave.
    CProtocol* protocol = stk->GetProtocolById(record.protocolId);
    ASSERT_NE(protocol, nullptr);
    EXPECT_STREQ(protocol->GetProtocolName(), record.protocolName);
    EXPECT_EQ(protocol->GetProtocolType(), PROTOCOL_TYPE_DIN);
    // Every shipped entry names an IE that the shipped catalogue has.
    EXPECT_NE(record.ieId, kDecAppCfgUnknownIe) << record.ieName;
  }
}

}  // namespace
