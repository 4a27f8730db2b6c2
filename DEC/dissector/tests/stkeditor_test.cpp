#include "dissector/stkeditor.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "dissector/stk.h"
#include "install_tree.h"
#include "shipped_tree.h"
#include "testing/delete_with.h"
#include "testing/files.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kData = fs::path(TALVEX_TEST_DATA) / "stk";
constexpr const char* kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>";

std::string Stack(const std::string& body) {
  return std::string(kDecl) + "<protocol_stack>" + body + "</protocol_stack>";
}

using testing_support::ReadAll;
using Helper = testing_support::Owned<CStkEditorHelper, &CStkEditorHelper::DeleteInstance>;

// The protocols of the example stack and one more, "DNS", that a stack may put on top of UDP;
// the example stack as stk/Ethernet_IP.stk; catalogues and editing models over the tree.
struct EditorTree {
  install_tree::Tree tree;
  std::unique_ptr<install_tree::ProtocolCatalogue> protocols;
  std::unique_ptr<install_tree::StackCatalogue> stacks;
  EditorTree() {
    install_tree::AddDefaultProtocols(tree);
    tree.AddSimpleProtocol("DNS", {{"DNSHeader.id", 3}});
    tree.AddStack("stk/Ethernet_IP.stk", install_tree::DefaultStackText());
    protocols = tree.MakeProtocolCatalogue();
    stacks = std::make_unique<install_tree::StackCatalogue>(tree.dirs(), protocols.get());
  }
  Helper Make() { return Helper(CStkEditorHelper::CreateInstance(protocols.get(), stacks.get())); }
  Helper Load(const char* name) {
    Helper helper = Make();
    EXPECT_EQ(helper->LoadStk(name), 0) << name;
    return helper;
  }
};

// The nodes in id order with their links and conditions, as one line per node:
// "id name type parent=<id> [catalogue] {target/name[*]: alg ie_id ie_name values; ...}".
std::string Dump(CStkEditorHelper& m) {
  std::string out;
  for (uint32_t id = 0; id < m.GetNexProtocolId(); ++id) {
    StkHlpProtocolNode* n = m.FindProtocolById(id);
    if (!n) return out + "missing " + std::to_string(id);
    out += std::to_string(n->protocolId) + " " + n->name + " " + g_szProtocolType[n->type] +
           " parent=" + (n->parent ? std::to_string(n->parent->protocolId) : "-") +
           (n->pCtiFile ? " cti" : "") + " {";
    for (const StkHlpNextProtocol* l : n->nextProtocols) {
      out += std::to_string(l->targetId) + "/" + l->name + (l->isDefault ? "*" : "") + ":";
      if (l->target != m.FindProtocolById(l->targetId)) out += "(bad target)";
      for (const StkHlpCondition* c : l->conditions)
        out += std::string(" ") + g_szConditionType[c->alg] + " " + std::to_string(c->ieId) + " " +
               c->ieName + " " + c->values + ";";
      out += " ";
    }
    out += "}\n";
  }
  return out;
}

std::vector<int> Rows(CStkEditorHelper& m) {
  std::vector<int> rows(CStkEditorHelper::kMaxRows);
  int count = static_cast<int>(rows.size());
  int largest = 0;
  if (!m.GetRowColumnInfo(rows.data(), count, largest)) return {-1};
  rows.resize(count);
  return rows;
}

StkHlpNextProtocol* LinkTo(StkHlpProtocolNode* from, uint32_t targetId) {
  for (StkHlpNextProtocol* l : from->nextProtocols)
    if (l->targetId == targetId) return l;
  return nullptr;
}

const char* const kLoadedDump =
    "0 Ethernet_802_3 din parent=- cti {1/IP: EQ 18 EtherPayload.length_type 2048; }\n"
    "1 IP din parent=0 cti {2/defrag: NE 195 IPv4Header.fragment_offset 0; EQ 194 IPv4Header.mf 1; "
    "3/UDP: EQ 201 IPv4Header.protocol 17; 4/TCP: EQ 201 IPv4Header.protocol 6; }\n"
    "2 defrag reasm parent=1 {}\n"
    "3 UDP din parent=1 cti {}\n"
    "4 TCP din parent=1 cti {}\n";

// The example stack after the UDP protocol lost its only condition and one of the two conditions
// of the defrag link was deleted: TCP takes the freed id 3.
const char* const kEditedFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?><protocol_stack>"
    "<protocol name=\"Ethernet_802_3\" pid=\"0\" protocol_type=\"din\"><next_protocol default=\"0\" "
    "name=\"IP\" pid=\"1\">"
    "<condition alg=\"EQ\" ie_id=\"18\" ie_name=\"EtherPayload.length_type\" "
    "values=\"2048\"/></next_protocol></protocol>"
    "<protocol name=\"IP\" pid=\"1\" protocol_type=\"din\"><next_protocol default=\"0\" name=\"defrag\" "
    "pid=\"2\">"
    "<condition alg=\"EQ\" ie_id=\"194\" ie_name=\"IPv4Header.mf\" values=\"1\"/></next_protocol>"
    "<next_protocol default=\"0\" name=\"TCP\" pid=\"3\">"
    "<condition alg=\"EQ\" ie_id=\"201\" ie_name=\"IPv4Header.protocol\" "
    "values=\"6\"/></next_protocol></protocol>"
    "<protocol name=\"defrag\" pid=\"2\" protocol_type=\"reasm\"/><protocol name=\"TCP\" pid=\"3\" "
    "protocol_type=\"din\"/>"
    "</protocol_stack>";

// The editor's whole course on the example stack: load, layout, collapse, add, refusals, deletes
// with renumbering, save and a load of the saved file.
TEST(StkEditorHelper, ScenarioOnTheExampleStack) {
  EditorTree t;
  Helper m = t.Load("Ethernet_IP.stk");

  // Loading: five nodes, rows [1, 1, 3], the first of row 2 is defrag.
  EXPECT_EQ(Dump(*m), kLoadedDump);
  EXPECT_EQ(m->GetNexProtocolId(), 5u);
  StkHlpProtocolNode* root = m->GetRootProtocol();
  ASSERT_NE(root, nullptr);
  EXPECT_EQ(root, m->FindProtocolById(0));
  StkHlpProtocolNode* ip = m->FindProtocolById(1);
  StkHlpProtocolNode* defrag = m->FindProtocolById(2);
  StkHlpProtocolNode* udp = m->FindProtocolById(3);
  StkHlpProtocolNode* tcp = m->FindProtocolById(4);
  EXPECT_EQ(m->FindProtocolById(5), nullptr);
  for (StkHlpProtocolNode* n : {root, ip, defrag, udp, tcp}) {
    EXPECT_EQ(n->expanded, 1);
    EXPECT_EQ(n->highlighted, 0);
    EXPECT_EQ(n->viewObject, nullptr);
  }
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1, 3}));
  int buffer[3];
  int rows = 2, largest = -1;
  EXPECT_FALSE(m->GetRowColumnInfo(buffer, rows, largest));
  EXPECT_EQ(rows, 2);
  rows = 3;
  ASSERT_TRUE(m->GetRowColumnInfo(buffer, rows, largest));
  EXPECT_EQ(rows, 3);
  EXPECT_EQ(largest, 3);
  EXPECT_FALSE(m->GetRowColumnInfo(nullptr, rows, largest));
  EXPECT_TRUE(m->IsFirstNodeOfRow(root, 0));
  EXPECT_TRUE(m->IsFirstNodeOfRow(ip, 1));
  EXPECT_TRUE(m->IsFirstNodeOfRow(defrag, 2));
  EXPECT_FALSE(m->IsFirstNodeOfRow(udp, 2));
  EXPECT_FALSE(m->IsFirstNodeOfRow(defrag, -1));
  EXPECT_FALSE(m->IsFirstNodeOfRow(defrag, CStkEditorHelper::kMaxRows));

  // Saved unchanged, the model writes the example file byte for byte.
  fs::path unchanged = t.tree.stk() / "unchanged.stk";
  ASSERT_EQ(m->Save(unchanged.c_str()), 0);
  EXPECT_EQ(ReadAll(unchanged), ReadAll(kData / "Ethernet_IP_default.stk"));

  // Collapsing IP hides row 2; expanding brings it back.
  ip->expanded = 0;
  m->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1}));
  EXPECT_FALSE(m->IsFirstNodeOfRow(defrag, 2));
  ip->expanded = 1;
  m->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1, 3}));

  // Adding DNS on top of UDP with the next free id.
  StkHlpCondition* dnsCondition = m->AddCondition(udp, m->GetNexProtocolId(), "DNS", 5, "UDPHeader.dst_port",
                                                  CONDITION_EQ, "53", PROTOCOL_TYPE_DIN, false, nullptr);
  ASSERT_NE(dnsCondition, nullptr);
  StkHlpProtocolNode* dns = m->FindProtocolById(5);
  ASSERT_NE(dns, nullptr);
  EXPECT_EQ(dns->parent, udp);
  EXPECT_NE(dns->pCtiFile, nullptr);
  EXPECT_EQ(dns->expanded, 1);
  EXPECT_EQ(m->GetNexProtocolId(), 6u);
  m->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1, 3, 1}));
  EXPECT_TRUE(m->IsFirstNodeOfRow(dns, 3));

  // Refusals change nothing.
  fs::path beforeRefusals = t.tree.stk() / "before.stk";
  ASSERT_EQ(m->Save(beforeRefusals.c_str()), 0);
  StkHlpCondition* udpCondition = LinkTo(ip, 3)->conditions.front();
  EXPECT_EQ(
      m->AddCondition(udp, 6, "NoSuchProtocol", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, nullptr),
      nullptr);
  EXPECT_EQ(
      m->AddCondition(udp, 6, "NoSuchModule", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_REASM, false, nullptr),
      nullptr);
  EXPECT_EQ(m->AddCondition(udp, 6, "UDP", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_REASM, false, nullptr),
            nullptr)
      << "a protocol is no reassembly module";
  EXPECT_EQ(m->AddCondition(udp, 9, "DNS", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr)
      << "an id beyond the next free one leaves a gap";
  EXPECT_EQ(m->AddCondition(udp, 4, "TCP", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr)
      << "UDP has no link to TCP";
  EXPECT_EQ(m->AddCondition(ip, 3, "UDP", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, dnsCondition),
            nullptr)
      << "the condition is not one of the link's";
  EXPECT_EQ(m->AddCondition(ip, 3, "UDP", 1, "x", static_cast<_EConditionType>(9), "1", PROTOCOL_TYPE_DIN,
                            false, nullptr),
            nullptr);
  EXPECT_EQ(m->AddCondition(nullptr, 6, "DNS", 1, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr);
  EXPECT_EQ(m->DelProtocol(nullptr, 1), -1) << "IP carries protocols";
  EXPECT_EQ(m->DelProtocol(nullptr, 0), -1) << "the root";
  EXPECT_EQ(m->DelProtocol(nullptr, 6), -1);
  EXPECT_EQ(m->DelProtocol(nullptr, -1), -1);
  EXPECT_EQ(m->DelCondition(ip, udpCondition), -1) << "UDP carries DNS";
  EXPECT_EQ(m->DelCondition(udp, udpCondition), -1) << "not a condition of UDP's links";
  EXPECT_EQ(m->ReplaceProtocol(4, "NoSuchProtocol"), -1);
  EXPECT_EQ(m->ReplaceProtocol(1, "TCP"), -1) << "IP carries protocols";
  EXPECT_EQ(m->ReplaceProtocol(2, "UDP"), -1) << "defrag is a reassembly module";
  EXPECT_EQ(m->ReplaceProtocol(6, "UDP"), -1);
  EXPECT_EQ(m->ConnectProtocol(5, 1, 1, "DNSHeader.id", CONDITION_EQ, "1"), -1) << "IP is below DNS";
  EXPECT_EQ(m->ConnectProtocol(3, 0, 1, "UDPHeader.dst_port", CONDITION_EQ, "1"), -1) << "the root";
  EXPECT_EQ(m->ConnectProtocol(3, 3, 1, "UDPHeader.dst_port", CONDITION_EQ, "1"), -1) << "itself";
  EXPECT_EQ(m->ConnectProtocol(1, 3, 1, "IPv4Header.protocol", CONDITION_EQ, "1"), -1) << "already on top";
  EXPECT_EQ(m->ConnectProtocol(1, 6, 1, "IPv4Header.protocol", CONDITION_EQ, "1"), -1);
  EXPECT_EQ(m->ConnectProtocol(-1, 3, 1, "IPv4Header.protocol", CONDITION_EQ, "1"), -1);
  fs::path afterRefusals = t.tree.stk() / "after.stk";
  ASSERT_EQ(m->Save(afterRefusals.c_str()), 0);
  EXPECT_EQ(ReadAll(afterRefusals), ReadAll(beforeRefusals));
  EXPECT_EQ(m->GetNexProtocolId(), 6u);

  // Deleting the only condition of UDP -> DNS deletes DNS (the highest id: nothing is renumbered).
  ASSERT_EQ(m->DelCondition(udp, dnsCondition), 0);
  EXPECT_EQ(m->FindProtocolById(5), nullptr);
  EXPECT_TRUE(udp->nextProtocols.empty());
  // One of the two conditions of IP -> defrag: the link and the node stay.
  StkHlpNextProtocol* toDefrag = LinkTo(ip, 2);
  ASSERT_EQ(m->DelCondition(ip, toDefrag->conditions.front()), 0);
  EXPECT_EQ(LinkTo(ip, 2), toDefrag);
  EXPECT_EQ(toDefrag->conditions.size(), 1u);
  EXPECT_EQ(m->FindProtocolById(2), defrag);
  // The only condition of IP -> UDP: UDP goes and TCP takes its id 3.
  ASSERT_EQ(m->DelCondition(ip, udpCondition), 0);
  EXPECT_EQ(m->GetNexProtocolId(), 4u);
  EXPECT_EQ(m->FindProtocolById(3), tcp);
  EXPECT_EQ(tcp->protocolId, 3u);
  EXPECT_EQ(m->FindProtocolById(4), nullptr);
  ASSERT_NE(LinkTo(ip, 3), nullptr);
  EXPECT_EQ(LinkTo(ip, 3)->target, tcp);
  m->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1, 2}));

  fs::path edited = t.tree.stk() / "edited.stk";
  ASSERT_EQ(m->Save(edited.c_str()), 0);
  EXPECT_EQ(ReadAll(edited), kEditedFile);

  // The saved file, loaded again, gives the same model, and saved again the same bytes; a save
  // without a path writes to the stack the model was loaded from.
  Helper again = t.Load("edited.stk");
  EXPECT_EQ(Dump(*again), Dump(*m));
  EXPECT_EQ(Rows(*again), (std::vector<int>{1, 1, 2}));
  fs::remove(edited);
  ASSERT_EQ(again->Save(nullptr), 0);
  EXPECT_EQ(ReadAll(edited), kEditedFile);
}

// A stack the editor saved outside the installation's stack folder is opened again by its path,
// in the editor and by decoders, and saved back to it.
TEST(StkEditorHelper, AStackSavedElsewhereLoadsAgainByItsFullPath) {
  EditorTree t;
  Helper m = t.Load("Ethernet_IP.stk");
  StkHlpProtocolNode* ip = m->FindProtocolById(1);
  ASSERT_NE(ip, nullptr);
  ASSERT_EQ(m->DelCondition(ip, LinkTo(ip, 2)->conditions.front()), 0);
  testing_support::TempDir elsewhere;
  const fs::path saved = elsewhere.path() / "mine.stk";
  ASSERT_EQ(m->Save(saved.c_str()), 0);

  Helper again = t.Load(saved.c_str());
  EXPECT_EQ(Dump(*again), Dump(*m));
  CStk* own = t.stacks->CreateStkInstanceByName(saved.c_str());
  ASSERT_NE(own, nullptr);
  EXPECT_EQ(own->GetTotalProtocolNum(), 5u);
  own->DeleteInstance();
  const std::string bytes = ReadAll(saved);
  fs::remove(saved);
  ASSERT_EQ(again->Save(nullptr), 0);
  EXPECT_EQ(ReadAll(saved), bytes);
}

TEST(StkEditorHelper, AddConditionDefaultsUpdatesAndReplacement) {
  EditorTree t;
  Helper m = t.Load("Ethernet_IP.stk");
  StkHlpProtocolNode* udp = m->FindProtocolById(3);
  // A default link takes the flag from the parent's other links.
  ASSERT_NE(m->AddCondition(udp, 5, "DNS", 3, "UDPHeader.dst_port", CONDITION_EQ, "53", PROTOCOL_TYPE_DIN,
                            true, nullptr),
            nullptr);
  ASSERT_NE(m->AddCondition(udp, 6, "defrag", 0, "", CONDITION_PRES, "", PROTOCOL_TYPE_REASM, true, nullptr),
            nullptr);
  EXPECT_EQ(m->FindProtocolById(6)->pCtiFile, nullptr);
  EXPECT_EQ(m->FindProtocolById(6)->type, PROTOCOL_TYPE_REASM);
  EXPECT_EQ(LinkTo(udp, 5)->isDefault, 0);
  EXPECT_EQ(LinkTo(udp, 6)->isDefault, 1);
  // On an existing link the flag is not applied; a second condition is appended.
  StkHlpCondition* second = m->AddCondition(udp, 5, "DNS", 3, "UDPHeader.dst_port", CONDITION_RNG,
                                            "5353-5354", PROTOCOL_TYPE_DIN, true, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LinkTo(udp, 5)->isDefault, 0);
  EXPECT_EQ(LinkTo(udp, 5)->conditions.size(), 2u);
  // A given condition is updated in place.
  EXPECT_EQ(m->AddCondition(udp, 5, "DNS", 4, "UDPHeader.src_port", CONDITION_GE, "1024", PROTOCOL_TYPE_DIN,
                            false, second),
            second);
  EXPECT_STREQ(second->ieName, "UDPHeader.src_port");
  EXPECT_EQ(second->ieId, 4u);
  EXPECT_EQ(second->alg, CONDITION_GE);
  EXPECT_STREQ(second->values, "1024");
  EXPECT_EQ(LinkTo(udp, 5)->conditions.size(), 2u);
  // Another name on an existing link replaces the protocol; a failed replacement does not fail.
  ASSERT_NE(m->AddCondition(udp, 5, "TCP", 3, "UDPHeader.dst_port", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN,
                            false, nullptr),
            nullptr);
  EXPECT_STREQ(m->FindProtocolById(5)->name, "TCP");
  EXPECT_STREQ(LinkTo(udp, 5)->name, "TCP");
  ASSERT_NE(
      m->AddCondition(udp, 5, "NoSuchProtocol", 3, "x", CONDITION_EQ, "2", PROTOCOL_TYPE_DIN, false, nullptr),
      nullptr);
  EXPECT_STREQ(m->FindProtocolById(5)->name, "TCP");
  EXPECT_EQ(LinkTo(udp, 5)->conditions.size(), 4u);
  // Texts too long for their fields are refused.
  const std::string tooLong(1024, 'v');
  EXPECT_EQ(m->AddCondition(udp, 5, "TCP", 3, "x", CONDITION_EQ, tooLong.c_str(), PROTOCOL_TYPE_DIN, false,
                            nullptr),
            nullptr);
  EXPECT_EQ(
      m->AddCondition(udp, 7, tooLong.c_str(), 3, "x", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN, false, nullptr),
      nullptr);
  EXPECT_EQ(LinkTo(udp, 5)->conditions.size(), 4u);
  // A node of another model is no parent here.
  Helper other = t.Load("Ethernet_IP.stk");
  EXPECT_EQ(m->AddCondition(other->FindProtocolById(3), 7, "DNS", 3, "x", CONDITION_EQ, "1",
                            PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr);
  EXPECT_EQ(m->DelCondition(other->FindProtocolById(1),
                            other->FindProtocolById(1)->nextProtocols.front()->conditions.front()),
            -1);
  EXPECT_EQ(other->GetNexProtocolId(), 5u);
}

TEST(StkEditorHelper, ReplaceAndConnectKeepATree) {
  EditorTree t;
  Helper m = t.Load("Ethernet_IP.stk");
  ASSERT_EQ(m->ReplaceProtocol(4, "DNS"), 0);
  EXPECT_STREQ(m->FindProtocolById(4)->name, "DNS");
  EXPECT_STREQ(LinkTo(m->FindProtocolById(1), 4)->name, "DNS");
  ASSERT_EQ(m->ReplaceProtocol(4, "TCP"), 0);

  // TCP moves from IP onto UDP: IP's link and its condition go, UDP gets a link with one condition.
  ASSERT_EQ(m->ConnectProtocol(3, 4, 5, "UDPHeader.dst_port", CONDITION_EQ, "80"), 0);
  EXPECT_EQ(Dump(*m),
            "0 Ethernet_802_3 din parent=- cti {1/IP: EQ 18 EtherPayload.length_type 2048; }\n"
            "1 IP din parent=0 cti {2/defrag: NE 195 IPv4Header.fragment_offset 0; EQ 194 IPv4Header.mf 1; "
            "3/UDP: EQ 201 IPv4Header.protocol 17; }\n"
            "2 defrag reasm parent=1 {}\n"
            "3 UDP din parent=1 cti {4/TCP: EQ 5 UDPHeader.dst_port 80; }\n"
            "4 TCP din parent=3 cti {}\n");
  m->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*m), (std::vector<int>{1, 1, 2, 1}));
  // UDP now carries TCP, so TCP cannot take UDP on top of itself.
  EXPECT_EQ(m->ConnectProtocol(4, 3, 5, "TCPHeader.dst_port", CONDITION_EQ, "1"), -1);

  fs::path saved = t.tree.stk() / "moved.stk";
  ASSERT_EQ(m->Save(saved.c_str()), 0);
  Helper again = t.Load("moved.stk");
  EXPECT_EQ(Dump(*again), Dump(*m));
}

// The root listed last holds the highest id: when a protocol goes, the root takes its id.
TEST(StkEditorHelper, DeletingRenumbersTheRootWhenItHoldsTheHighestId) {
  EditorTree t;
  t.tree.AddStack("stk/root_last.stk",
                  Stack("<protocol pid=\"0\" name=\"UDP\" protocol_type=\"din\"/>"
                        "<protocol pid=\"1\" name=\"TCP\" protocol_type=\"din\"/>"
                        "<protocol pid=\"2\" name=\"IP\" protocol_type=\"din\">"
                        "<next_protocol pid=\"0\" name=\"UDP\" default=\"1\"><condition ie_id=\"1\" "
                        "ie_name=\"IPv4Header.protocol\" alg=\"EQ\" values=\"17\"/></next_protocol>"
                        "<next_protocol pid=\"1\" name=\"TCP\" default=\"0\"><condition ie_id=\"1\" "
                        "ie_name=\"IPv4Header.protocol\" alg=\"EQ\" values=\"6\"/></next_protocol>"
                        "</protocol>"));
  Helper m = t.Load("root_last.stk");
  ASSERT_EQ(m->GetRootProtocol(), m->FindProtocolById(2));
  ASSERT_EQ(m->DelProtocol("UDP", 0), 0);
  EXPECT_EQ(Dump(*m),
            "0 IP din parent=- cti {1/TCP: EQ 1 IPv4Header.protocol 6; }\n"
            "1 TCP din parent=0 cti {}\n");
  fs::path saved = t.tree.stk() / "saved.stk";
  ASSERT_EQ(m->Save(saved.c_str()), 0);
  EXPECT_EQ(Dump(*t.Load("saved.stk")), Dump(*m));
}

struct LoadCase {
  const char* what;
  std::string text;
};

// Stacks the stack catalogue loads but the model cannot hold: each load fails and leaves the model
// empty.
TEST(StkEditorHelper, StacksThatAreNoTreeAreRefused) {
  const std::string eth = "<protocol pid=\"0\" name=\"Ethernet_802_3\" protocol_type=\"din\">";
  const LoadCase cases[] = {
      {"a protocol reached by two links",
       Stack(eth + "<next_protocol pid=\"1\" name=\"IP\"/><next_protocol pid=\"2\" name=\"UDP\"/></protocol>"
                   "<protocol pid=\"1\" name=\"IP\"><next_protocol pid=\"2\" "
                   "name=\"UDP\"/></protocol><protocol pid=\"2\" name=\"UDP\"/>")},
      {"a cycle above the root",
       Stack(eth + "<next_protocol pid=\"1\" name=\"IP\"/></protocol>"
                   "<protocol pid=\"1\" name=\"IP\"><next_protocol pid=\"2\" name=\"UDP\"/></protocol>"
                   "<protocol pid=\"2\" name=\"UDP\"><next_protocol pid=\"1\" name=\"IP\"/></protocol>")},
      {"a protocol the root does not reach",
       Stack(eth +
             "</protocol><protocol pid=\"1\" name=\"IP\"><next_protocol pid=\"2\" name=\"UDP\"/></protocol>"
             "<protocol pid=\"2\" name=\"UDP\"/>")},
      {"a condition text too long for its field",
       Stack(eth + "<next_protocol pid=\"1\" name=\"IP\"><condition alg=\"EQ\" ie_name=\"x\" values=\"" +
             std::string(1024, '1') + "\"/></next_protocol></protocol><protocol pid=\"1\" name=\"IP\"/>")},
  };
  EditorTree t;
  Helper m = t.Make();
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string name = std::string("case_") + std::to_string(&c - cases) + ".stk";
    t.tree.AddStack("stk/" + name, c.text);
    ASSERT_NE(t.stacks->GetStkByName(name.c_str(), false), nullptr) << "the stack itself loads";
    ASSERT_EQ(m->LoadStk("Ethernet_IP.stk"), 0);
    EXPECT_EQ(m->LoadStk(name.c_str()), -1);
    EXPECT_EQ(m->GetRootProtocol(), nullptr);
    EXPECT_EQ(m->GetNexProtocolId(), 0u);
    EXPECT_EQ(Rows(*m), std::vector<int>{});
    EXPECT_EQ(m->Save(nullptr), -1);
  }
  EXPECT_EQ(m->LoadStk("no_such.stk"), -1);
  EXPECT_EQ(m->LoadStk(nullptr), -1);
}

// Trees deeper than the row tables are never built: the chain stops at the last row, and a move
// that would push protocols beyond it is refused.
TEST(StkEditorHelper, NoTreeOutgrowsTheRowTables) {
  EditorTree t;
  Helper m = t.Load("Ethernet_IP.stk");
  StkHlpProtocolNode* top = m->FindProtocolById(4);  // TCP, row 2
  const uint32_t chainStart = m->GetNexProtocolId();
  for (int row = 3; row < CStkEditorHelper::kMaxRows; ++row) {
    uint32_t id = m->GetNexProtocolId();
    ASSERT_NE(m->AddCondition(top, id, "TCP", 5, "TCPHeader.dst_port", CONDITION_EQ, "1", PROTOCOL_TYPE_DIN,
                              false, nullptr),
              nullptr)
        << row;
    top = m->FindProtocolById(id);
  }
  EXPECT_EQ(m->AddCondition(top, m->GetNexProtocolId(), "TCP", 5, "TCPHeader.dst_port", CONDITION_EQ, "1",
                            PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr);
  m->RecalculateNodesInfo(nullptr);
  std::vector<int> rows = Rows(*m);
  ASSERT_EQ(rows.size(), static_cast<size_t>(CStkEditorHelper::kMaxRows));
  EXPECT_EQ(rows[2], 3);
  EXPECT_EQ(rows.back(), 1);
  EXPECT_TRUE(m->IsFirstNodeOfRow(top, CStkEditorHelper::kMaxRows - 1));

  // UDP (row 2) gets one protocol on top; the chain cannot move onto it, but onto UDP itself.
  const uint32_t dns = m->GetNexProtocolId();
  ASSERT_NE(m->AddCondition(m->FindProtocolById(3), dns, "DNS", 5, "UDPHeader.dst_port", CONDITION_EQ, "53",
                            PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr);
  EXPECT_EQ(m->ConnectProtocol(static_cast<int>(dns), static_cast<int>(chainStart), 3, "DNSHeader.id",
                               CONDITION_EQ, "1"),
            -1);
  EXPECT_EQ(m->ConnectProtocol(3, static_cast<int>(chainStart), 5, "UDPHeader.dst_port", CONDITION_EQ, "1"),
            0);

  EXPECT_EQ(m->FindProtocolById(chainStart)->parent, m->FindProtocolById(3));
  EXPECT_TRUE(m->FindProtocolById(4)->nextProtocols.empty());
  m->RecalculateNodesInfo(nullptr);
  rows = Rows(*m);
  ASSERT_EQ(rows.size(), static_cast<size_t>(CStkEditorHelper::kMaxRows));
  EXPECT_EQ(rows[3], 2);
}

TEST(StkEditorHelper, EmptyModelAndLayoutOfAnotherModelsTree) {
  EditorTree t;
  Helper empty = t.Make();
  EXPECT_EQ(empty->GetRootProtocol(), nullptr);
  EXPECT_EQ(empty->GetNexProtocolId(), 0u);
  empty->RecalculateNodesInfo(nullptr);
  EXPECT_EQ(Rows(*empty), std::vector<int>{});
  EXPECT_FALSE(empty->IsFirstNodeOfRow(nullptr, 0));
  EXPECT_EQ(empty->Save(nullptr), -1);
  EXPECT_TRUE(empty->IsModified());

  Helper loaded = t.Load("Ethernet_IP.stk");
  empty->RecalculateNodesInfo(loaded->GetRootProtocol());
  EXPECT_EQ(Rows(*empty), (std::vector<int>{1, 1, 3}));
  EXPECT_TRUE(empty->IsFirstNodeOfRow(loaded->FindProtocolById(2), 2));

  EXPECT_EQ(loaded->Save((t.tree.root() / "missing" / "x.stk").c_str()), -1);
  loaded->Reset();
  EXPECT_EQ(loaded->GetRootProtocol(), nullptr);
  EXPECT_EQ(Rows(*loaded), std::vector<int>{});
}

// The shipped stack is a tree the model holds, and the model writes it back byte for byte.
TEST(StkEditorHelper, ShippedStackLoadsAndSavesUnchanged) {
  if (std::string missing = shipped_tree::WhatIsMissing(); !missing.empty()) GTEST_SKIP() << missing;
  Helper m(CStkEditorHelper::CreateInstance());
  ASSERT_EQ(m->LoadStk("Ethernet_IP.stk"), 0);
  testing_support::TempDir dir;
  fs::path saved = dir.path() / "Ethernet_IP.stk";
  ASSERT_EQ(m->Save(saved.c_str()), 0);
  EXPECT_EQ(ReadAll(saved), ReadAll(shipped_tree::Stack()));
}

}  // namespace
