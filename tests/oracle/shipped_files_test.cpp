// The shipped stack and configuration files of the installation tree: the stack is a tree whose
// conditions name IEs of its protocols' catalogues, it is stored exactly as the stack writer
// writes it, and the reassembly module's IE selection file resolves against it; and the shipped
// IP descriptions refuse a header of another version.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "Nucleus/frame.h"
#include "dissector/ctifile.h"
#include "dissector/decappcfg.h"
#include "dissector/decres.h"
#include "dissector/multistkdec.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/stkeditor.h"
#include "dissector/stkmanager.h"
#include "dissector/stkxml.h"
#include "testing/fake_session.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

// Tests that read the XML directly use this full path, while the editor and the stack manager are
// given only the file name. The comparisons between the two hold only if that name leads them to
// the same file.
const fs::path kStackFile = fs::path(TALVEX_TREE) / "stk" / "Ethernet_IP.stk";

using testing_support::ReadAll;

// Loads the stack, saves it unchanged to a temporary directory and compares the full contents of
// both files. A hand edit that keeps the meaning but differs from the writer's layout therefore
// fails; re-saving through the editor brings the file back into line.
TEST(ShippedFilesTest, StackIsStoredAsTheStackWriterWritesIt) {
  CStkEditorHelper* editor = CStkEditorHelper::CreateInstance();
  ASSERT_NE(editor, nullptr);
  ASSERT_EQ(editor->LoadStk("Ethernet_IP.stk"), 0);
  testing_support::TempDir dir;
  const fs::path saved = dir.path() / "resaved.stk";
  ASSERT_EQ(editor->Save(saved.c_str()), 0);
  editor->DeleteInstance();
  EXPECT_EQ(ReadAll(saved), ReadAll(kStackFile));
}

TEST(ShippedFilesTest, StackIsATreeWhoseConditionsNameCatalogueIes) {
  CStkXmlWrapper* wrapper = CStkXmlWrapper::CreateInstance(1024, 0x4000);
  ASSERT_NE(wrapper, nullptr);
  _SXmlProtocolNode* root = nullptr;
  _SXmlProtocolNode* records = nullptr;
  unsigned long count = 0;
  ASSERT_EQ(wrapper->ParseFile(kStackFile.c_str(), root, count, records), 0);
  ASSERT_NE(root, nullptr);
  EXPECT_STREQ(root->name, "Ethernet_802_3");
  EXPECT_EQ(count, 17u);

  // The example stack's first five protocols keep their ids.
  const char* first[] = {"Ethernet_802_3", "IP", "defrag", "UDP", "TCP"};
  // The check on count above does not stop the test, so the loop is bounded by count as well, to
  // stay inside a shorter array.
  for (unsigned i = 0; i < 5 && i < count; ++i) EXPECT_STREQ(records[i].name, first[i]) << "protocol " << i;
  EXPECT_EQ(records[2].type, PROTOCOL_TYPE_REASM);

  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stack, nullptr) << "the stack does not load from " << TALVEX_TREE;
  // The loops below use one index both for the parsed records and for protocol ids in the loaded
  // stack, so the two sizes have to agree before going on.
  ASSERT_EQ(stack->GetTotalProtocolNum(), count);

  // Counts, per protocol id, how many next-protocol entries lead to it. The final loop reads it by
  // record index, which works because each record's pid is checked to equal its position.
  std::vector<int> namedBy(count, 0);
  for (unsigned long i = 0; i < count; ++i) {
    const _SXmlProtocolNode& p = records[i];
    EXPECT_EQ(p.pid, i) << p.name;
    CProtocol* protocol = stack->FindProtocolById(uint32_t(i));
    ASSERT_NE(protocol, nullptr);
    for (uint32_t n = 0; n < p.nextProtocolNum; ++n) {
      const _SXmlNextProtocolNode& next = p.nextProtocols[n];
      // This has to stop the test rather than just report, since next.pid is the index into
      // namedBy on the following line.
      ASSERT_LT(next.pid, count);
      namedBy[next.pid] += 1;
      // Every link has to be chosen by at least one condition: a default link is rejected here and
      // a link without conditions just below.
      EXPECT_EQ(next.isDefault, 0) << p.name << " -> " << next.name;
      ASSERT_GT(next.conditionNum, 0u) << p.name << " -> " << next.name;
      ASSERT_NE(protocol->GetCtiFile(), nullptr) << p.name;
      for (uint32_t c = 0; c < next.conditionNum; ++c) {
        const _SCondition& cond = next.conditions[c];
        // The stack file stores both the IE's name and its number. The name is looked up afresh in
        // the catalogue, so an unknown name fails the first check, and a catalogue that was
        // renumbered without re-saving the stack fails the second.
        const uint32_t id = protocol->GetCtiFile()->GetIeIdByIdentifier(cond.ieName);
        EXPECT_NE(id, 0xFFFFFFFFu) << p.name << " has no IE " << cond.ieName;
        EXPECT_EQ(cond.ieId, id) << p.name << " " << cond.ieName << ": the file's ie_id is stale";
      }
    }
  }
  // A tree: the root is named by nothing, every other protocol by exactly one entry.
  for (unsigned long i = 0; i < count; ++i) EXPECT_EQ(namedBy[i], i == 0 ? 0 : 1) << records[i].name;
  wrapper->DeleteInstance();
}

TEST(ShippedFilesTest, DefragSelectionFileResolvesAgainstTheStack) {
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stack, nullptr);
  const char* names[] = {
      "ip_fragment_offset", "ip_mf",        "ip_identifier", "ip_packet",    "ip_ttl",
      "ip_src_addr",        "ip_dest_addr", "ip_protocol",   "ip_total_len", "ip_header_len"};
  // Sized once and not grown afterwards, because the map holds pointers to the elements and a
  // reallocation would leave them dangling.
  std::vector<_DecAppCfgIeInfo> records(std::size(names));
  std::map<std::string, _DecAppCfgIeInfo*> ies;
  for (size_t i = 0; i < records.size(); ++i) {
    records[i] = _DecAppCfgIeInfo{};
    std::snprintf(records[i].uniqueIeName, sizeof records[i].uniqueIeName, "%s", names[i]);
    ies[names[i]] = &records[i];
  }
  // The parser receives the records only through the map's pointers, so what it resolves is read
  // back from the vector below.
  ASSERT_EQ(stack->ParseDecAppIeCfgFile("defrag.conf", ies), 0);
  for (const _DecAppCfgIeInfo& r : records) {
    EXPECT_STREQ(r.protocolName, "IP") << r.uniqueIeName;
    // IP is the second protocol of the stack, hence id 1; the stack test above pins that position.
    EXPECT_EQ(r.protocolId, 1u) << r.uniqueIeName;
    EXPECT_NE(r.ieId, kDecAppCfgUnknownIe) << r.uniqueIeName << " names " << r.ieName;
  }
}

// An Ethernet frame of that type around an IP header of that version whose protocol is UDP, with
// a UDP header behind it: decoded as its version field says, it would reach UDP.
std::vector<uint8_t> EthernetFrame(uint16_t type, uint8_t version, bool ipv6Header) {
  // Two made-up MAC addresses, then the type with its high byte first: 0x0800 becomes 08 00.
  std::vector<uint8_t> b = {2, 0, 0, 0, 0, 2, 2, 0, 0, 0, 0, 1, uint8_t(type >> 8), uint8_t(type)};
  // Source port 40000, destination port 9, length 8 for a header without payload, checksum 0.
  const std::vector<uint8_t> udp = {0x9C, 0x40, 0x00, 0x09, 0x00, 0x08, 0x00, 0x00};
  if (ipv6Header) {
    // The version fills the upper four bits of the first byte, so 6 gives 0x60. Payload length 8
    // covers the UDP header, 17 is UDP and 64 the hop limit; the 32 bytes added next are the two
    // addresses, making 40 in all.
    const uint8_t fixed[8] = {uint8_t(version << 4), 0, 0, 0, 0, 8, 17, 64};
    b.insert(b.end(), fixed, fixed + 8);
    for (int i = 0; i < 32; ++i) b.push_back(uint8_t(i));
  } else {
    // The low four bits are the header length in 32-bit words: 5 means 20 bytes, so version 4
    // gives 0x45 and version 5 gives 0x55. The total length is 28, 20 bytes of IP and 8 of UDP,
    // and the fragment fields are zero.
    const uint8_t fixed[20] = {
        uint8_t(version << 4 | 5), 0, 0, 28, 0, 1, 0, 0, 64, 17, 0, 0, 192, 0, 2, 1, 198, 51, 100, 7};
    b.insert(b.end(), fixed, fixed + 20);
  }
  b.insert(b.end(), udp.begin(), udp.end());
  return testing_support::FrameRecord(b);
}

TEST(ShippedFilesTest, AnIpHeaderOfAnotherVersionIsDecodedNoFurtherThanItsVersion) {
  testing_support::FakeSession session;
  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stack, nullptr);
  session.stacks = {stack};
  CMultiStkDec* decoder = CMultiStkDec::CreateInstance(&session);
  ASSERT_NE(decoder, nullptr);
  CStk* own = decoder->GetStk(0);
  struct Case {
    const char* what;
    uint16_t type;
    uint8_t version;
    bool ipv6Header;
    const char* protocol;  // the protocol the type leads to
    const char* versionIe;
    bool refused;
  };
  // The first two cases show that the frames reach UDP when type and version agree. The next two
  // put the other family's header behind the type, and the last two keep the right layout and
  // change only the version bits, so nothing else can explain a refusal there.
  const Case cases[] = {
      {"IPv4", 0x0800, 4, false, "IP", "IPv4Header.version", false},
      {"IPv6", 0x86DD, 6, true, "IPv6", "IPv6Header.version", false},
      {"an IPv6 header as type IPv4", 0x0800, 6, true, "IP", "IPv4Header.version", true},
      {"an IPv4 header as type IPv6", 0x86DD, 4, false, "IPv6", "IPv6Header.version", true},
      {"version 5 as type IPv4", 0x0800, 5, false, "IP", "IPv4Header.version", true},
      {"version 0 as type IPv6", 0x86DD, 0, true, "IPv6", "IPv6Header.version", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> record = EthernetFrame(c.type, c.version, c.ipv6Header);
    CDecRes* res = nullptr;
    const int bits = decoder->Decode(reinterpret_cast<_SFrame*>(record.data()), res, nullptr);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ((bits & DEC_RES_DATA_ENDED) != 0, c.refused) << "bits " << bits;
    std::string present;
    uint32_t versionProtocol = 0xFFFFFFFF;
    // Names are gathered in id order, not in decoding order. The IPv6 case expects UDP after IPv6,
    // so it needs a UDP protocol with a higher id than IPv6's.
    for (uint32_t id = 0; id < own->GetTotalProtocolNum(); ++id) {
      if (!res->IsProtocolPresent(id)) continue;
      const std::string name = own->FindProtocolById(id)->GetProtocolName();
      present += (present.empty() ? "" : " ") + name;
      if (name == c.protocol) versionProtocol = id;
    }
    EXPECT_EQ(present, c.refused ? "Ethernet_802_3 " + std::string(c.protocol)
                                 : "Ethernet_802_3 " + std::string(c.protocol) + " UDP");
    ASSERT_NE(versionProtocol, 0xFFFFFFFFu);
    // The version itself is read and shown.
    CCtiFile* catalogue = own->FindProtocolById(versionProtocol)->GetCtiFile();
    _SIE_Value* version = nullptr;
    // Checked for the refused cases too: version 5 behind type 0x0800 must still be reported as 5,
    // so a user can see why decoding stopped.
    ASSERT_EQ(res->GetIeValue(versionProtocol, catalogue->GetIeIdByIdentifier(c.versionIe), version), 0);
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->value, c.version);
  }
  decoder->Delete();
}

}  // namespace
