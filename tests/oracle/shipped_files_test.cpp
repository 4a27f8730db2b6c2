// The shipped stack and configuration files of the installation tree: the stack is a tree whose
// conditions name IEs of its protocols' catalogues, it is stored exactly as the stack writer
// writes it, and the reassembly module's IE selection file resolves against it.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/decappcfg.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "dissector/stkeditor.h"
#include "dissector/stkmanager.h"
#include "dissector/stkxml.h"
#include "testing/files.h"
#include "testing/gtest/xml_environment.h"
#include "testing/temp_dir.h"

namespace {

namespace fs = std::filesystem;

const fs::path kStackFile = fs::path(TALVEX_TREE) / "stk" / "Ethernet_IP.stk";

using testing_support::ReadAll;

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
  for (unsigned i = 0; i < 5 && i < count; ++i) EXPECT_STREQ(records[i].name, first[i]) << "protocol " << i;
  EXPECT_EQ(records[2].type, PROTOCOL_TYPE_REASM);

  CStk* stack = CStkManager::CreateInstance()->GetStkByName("Ethernet_IP.stk", false);
  ASSERT_NE(stack, nullptr) << "the stack does not load from " << TALVEX_TREE;
  ASSERT_EQ(stack->GetTotalProtocolNum(), count);

  std::vector<int> namedBy(count, 0);
  for (unsigned long i = 0; i < count; ++i) {
    const _SXmlProtocolNode& p = records[i];
    EXPECT_EQ(p.pid, i) << p.name;
    CProtocol* protocol = stack->FindProtocolById(uint32_t(i));
    ASSERT_NE(protocol, nullptr);
    for (uint32_t n = 0; n < p.nextProtocolNum; ++n) {
      const _SXmlNextProtocolNode& next = p.nextProtocols[n];
      ASSERT_LT(next.pid, count);
      namedBy[next.pid] += 1;
      EXPECT_EQ(next.isDefault, 0) << p.name << " -> " << next.name;
      ASSERT_GT(next.conditionNum, 0u) << p.name << " -> " << next.name;
      ASSERT_NE(protocol->GetCtiFile(), nullptr) << p.name;
      for (uint32_t c = 0; c < next.conditionNum; ++c) {
        const _SCondition& cond = next.conditions[c];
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
  std::vector<_DecAppCfgIeInfo> records(std::size(names));
  std::map<std::string, _DecAppCfgIeInfo*> ies;
  for (size_t i = 0; i < records.size(); ++i) {
    records[i] = _DecAppCfgIeInfo{};
    std::snprintf(records[i].uniqueIeName, sizeof records[i].uniqueIeName, "%s", names[i]);
    ies[names[i]] = &records[i];
  }
  ASSERT_EQ(stack->ParseDecAppIeCfgFile("defrag.conf", ies), 0);
  for (const _DecAppCfgIeInfo& r : records) {
    EXPECT_STREQ(r.protocolName, "IP") << r.uniqueIeName;
    EXPECT_EQ(r.protocolId, 1u) << r.uniqueIeName;
    EXPECT_NE(r.ieId, kDecAppCfgUnknownIe) << r.uniqueIeName << " names " << r.ieName;
  }
}

}  // namespace
