// A session written in run mode 0 and opened again for viewing: the tables' column definitions
// byte for byte, and calls (texts, status, frame lists), network elements, directions, column
// types and the internal-id index read back as they were written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "dissector/ctifile.h"
#include "dissector/decres.h"
#include "dissector/protocol.h"
#include "dissector/stk.h"
#include "platform/byteorder.h"
#include "recordstore/recordcolumn.h"
#include "recordstore/recordformat.h"
#include "store_fixture.h"
#include "testing/files.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"
#include "testing/protocols/default_stack.h"

namespace {

namespace fs = std::filesystem;
using namespace store_fixture;
namespace ids = testing_support::default_stack;

// Where the frame's IEs lie: an IPv4 header behind 14 bytes of Ethernet, a tag at byte 40.
constexpr uint32_t kTtlByte = 22, kSrcByte = 26, kTagByte = 40;

// What one call is written with and later compared against; id serves as both Call ID and row
// number, and each entry of frames packs two 32-bit halves, the low half first.
struct WrittenCall {
  uint32_t id;
  int32_t status;
  std::vector<uint64_t> frames;
  uint8_t ttl;
  uint32_t src;
  std::string tag;
};

class RoundTrip : public ::testing::Test {
 protected:
  // Both sessions share the one stack of the temporary installation tree. A fatal failure here
  // keeps the test body from running, so the tests can use stack without checking it again.
  void SetUp() override {
    ASSERT_TRUE(tree.Ok());
    stack = tree.Stack();
    ASSERT_NE(stack, nullptr);
    writing.stacks = {stack};
    viewing.stacks = {stack};
  }
  _CtiNodeInfo* Node(uint32_t protocol, uint32_t ie) {
    return stack->GetProtocolById(protocol)->GetCtiFile()->FindNodeByID(ie);
  }
  // The packet time is given a null node, because it belongs to no protocol's catalogue; the other
  // columns pass the node that describes their IE.
  _SCorrParaDef Para(uint32_t protocol, uint32_t ie, _CtiNodeInfo* node) {
    _SCorrParaDef p;
    p.protocolId = protocol;
    p.ieId = ie;
    p.node = node;
    return p;
  }
  // The rules of the instance, as a rule file's report and network-element actions declare them.
  void Declare(CCallIO& store) {
    ASSERT_NE(Node(ids::kIp, ids::kIpTtl), nullptr);
    const _SCorrParaDef ttl = Para(ids::kIp, ids::kIpTtl, Node(ids::kIp, ids::kIpTtl));
    const _SCorrParaDef src = Para(ids::kIp, ids::kIpSrc, Node(ids::kIp, ids::kIpSrc));
    // IE 99 is described by the fixture's own textNode rather than a node looked up in the stack.
    const _SCorrParaDef tag = Para(ids::kIp, 99, &textNode);
    const _SCorrParaDef time = Para(CORR_NO_ID, CORR_IE_PACKET_TIME, nullptr);
    store.SetColumnType("SIP", "ttl", APP_RECORD_DATA_UINT64, true);
    store.AddColumnIeDef("SIP", "ttl", &ttl);
    store.SetColumnType("SIP", "src", APP_RECORD_DATA_UINT32, false);
    store.AddColumnIeDef("SIP", "src", &src);
    store.SetColumnType("SIP", "to_tag", APP_RECORD_DATA_STRING, false);
    store.AddColumnIeDef("SIP", "to_tag", &tag);
    store.SetColumnType("SIP", "ANSWER", APP_RECORD_DATA_TIMESTAMP, true);
    store.AddColumnIeDef("SIP", "ANSWER", &time);
    store.AddNeColumn("SIP", "MSC");
    store.AddNeColumn("SIP", "BSC");
    // The instance is opened only once all its columns and network elements are declared.
    ASSERT_EQ(store.OpenInstance("SIP"), 0);
  }
  CCall* Build(CCallIO& store, const WrittenCall& w) {
    // The tag starts at byte 40 of 64, so a tag may have at most 24 characters before the copy
    // would run past the buffer.
    std::vector<uint8_t> bytes(64, 0);
    bytes[kTtlByte] = w.ttl;
    // Network byte order, as in a real header: 0x0A000001 lies as 0A 00 00 01 in bytes 26 to 29.
    byteorder::WriteBE32(&bytes[kSrcByte], w.src);
    std::copy(w.tag.begin(), w.tag.end(), bytes.begin() + kTagByte);
    const std::vector<uint8_t> frame = testing_support::FrameRecord(bytes);
    // The header points into frame, so frame has to stay alive through the SetColumnFromIe calls
    // below.
    const auto* header = reinterpret_cast<const _SFrame*>(frame.data());
    // Bit positions count from the start of the frame and end_bit is inclusive: the TTL at byte 22
    // spans bits 176 to 183, the source address bits 208 to 239.
    auto ie = [](uint32_t byte, uint32_t count, uint32_t value) {
      _SIE_Value v{};
      v.kind = IE_KIND_NUMBER;
      v.begin_bit = byte * 8;
      v.end_bit = (byte + count) * 8 - 1;
      v.value = value;
      return v;
    };
    CCall* call = EndedCall(store, &writing, "SIP", w.id, w.status, w.frames);
    const _SIE_Value ttl = ie(kTtlByte, 1, w.ttl), src = ie(kSrcByte, 4, w.src);
    // The value holds only the tag's length; the characters themselves are in the frame, at the
    // bits given. "tag-b" is 5 bytes, bits 320 to 359.
    _SIE_Value tag = ie(kTagByte, uint32_t(w.tag.size()), uint32_t(w.tag.size()));
    tag.kind = IE_KIND_BYTES;
    call->SetColumnFromIe("ttl", &ttl, Node(ids::kIp, ids::kIpTtl), header);
    call->SetColumnFromIe("src", &src, Node(ids::kIp, ids::kIpSrc), header);
    call->SetColumnFromIe("to_tag", &tag, &textNode, header);
    // The second differs per call, so a row read back in place of another shows up in the text
    // comparison.
    const _STimeVal answer{1700000000 + int32_t(w.id), 5};
    call->SetColumnTime("ANSWER", &answer);
    return call;
  }

  // Declared before tree and the sessions because their initialisers use its path; members are
  // destroyed in reverse order, so the folder also goes after them.
  testing_support::TempDir dir;
  testing_support::DefaultStackTree tree{dir.path() / "install"};
  CStk* stack = nullptr;
  _CtiNodeInfo textNode{6, 99, nullptr, nullptr, nullptr, 0, nullptr, 0, nullptr, 0, 0, 0, nullptr, 0};
  // The two sessions name the same folder, which is how the viewing store finds what the writing
  // store left there.
  Session writing{RUN_MODE_REALTIME, (dir.path() / "session").string()};
  Session viewing{RUN_MODE_OPEN, (dir.path() / "session").string()};
};

// Values are captured while the writing store lives, then compared first with the raw files and
// then with what a second store reads from the same folder.
TEST_F(RoundTrip, WhatARunWroteReadsBackInASavedSession) {
  // Calls begun A, B, C and ended B, C, A.
  const std::vector<WrittenCall> calls = {
      {0, CALL_STATUS_SUCCESSFUL, {5, 7, 0x100000002ull}, 64, 0x0A000001, "tag-b"},
      {1, CALL_STATUS_TIMEOUT, {9}, 1, 0xC0A80001, "tag-c"},
      {2, CALL_STATUS_FORCE_CLOSED, {}, 255, 0, "tag-a"},
  };
  std::vector<std::map<std::string, std::string>> texts;
  std::map<std::string, int32_t> writtenTypes;
  std::map<std::string, bool> writtenVisible;
  {
    // The writing store lives only in this block, so it is gone before the files are examined and
    // the reader is made.
    Store store = MakeStore(&writing);
    store->Start();
    Declare(*store);
    store->WriteMsgDirection("SIP", 10, 2, 10, 3);
    store->WriteMsgDirection("SIP", ids::kIp, ids::kIpSrc, ids::kIp, ids::kIpDst);
    using Row = std::map<std::string, std::string>;
    store->WriteNetworkElement("SIP", std::make_unique<Row>(Row{{"MSC", "10.0.0.1"}, {"BSC", "b1"}}));
    // This row leaves out BSC on purpose; it comes back as an empty text among the BSC values.
    store->WriteNetworkElement("SIP", std::make_unique<Row>(Row{{"MSC", "10.0.0.2"}}));
    for (const WrittenCall& w : calls) {
      CCall* call = Build(*store, w);
      texts.emplace_back();
      // The texts are taken before WriteCall, after which the test no longer touches the call.
      call->GetColumnTexts(texts.back());
      ASSERT_EQ(store->WriteCall("SIP", call, 1), 0);
    }
    // The arguments are the internal id, given when a call begins, and the Call ID, given when it
    // ends: A began first (0) but ended last (2).
    store->WriteCallIdIndex("SIP", 0, 2);
    store->WriteCallIdIndex("SIP", 1, 0);
    store->WriteCallIdIndex("SIP", 2, 1);
    store->FlushAll();
    _SCallTraceInstance* instance = nullptr;
    ASSERT_EQ(store->GetCallTraceInstance("SIP", &instance), 0);
    // Copied, since instance comes from the store that ends with this block.
    writtenTypes = instance->columnTypes;
    writtenVisible = instance->columnVisible;
  }
  // 0x0A000001 as a plain decimal number: this node does not ask for the dotted form.
  EXPECT_EQ(texts[0]["src"], "167772161");
  EXPECT_EQ(texts[0]["to_tag"], "tag-b");
  EXPECT_EQ(texts[1]["Call Status"], "Timeout");

  // The column definitions of each table, byte for byte.
  for (const char* suffix : kCallTableSuffixes) {
    const std::string series = std::string("SIP") + suffix;
    const std::vector<uint8_t> file =
        testing_support::ReadBytes(dir.path() / "session" / "CT" / (series + "00000000.rcd"));
    const std::vector<uint8_t> golden =
        testing_support::ReadBytes(fs::path(TALVEX_TEST_DATA) / (series + ".coldefs"));
    // An empty golden would make the comparison below succeed without comparing a byte.
    ASSERT_FALSE(golden.empty()) << series;
    ASSERT_GE(file.size(), RECORD_FILE_HEADER_SIZE - 4 + golden.size()) << series;
    // The comparison starts 4 bytes before the end of the header size and covers just the golden's
    // length, so whatever follows the definitions in the file does not matter.
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + RECORD_FILE_HEADER_SIZE - 4,
                                   file.begin() + RECORD_FILE_HEADER_SIZE - 4 + golden.size()),
              golden)
        << series;
  }

  // Declare is not called for this store, so the column types and visibility checked below have to
  // come from the saved session.
  Store reader = MakeStore(&viewing);
  reader->Start();
  _SCallTraceInstance* instance = nullptr;
  ASSERT_EQ(reader->GetCallTraceInstance("SIP", &instance), 0);
  EXPECT_EQ(instance->columnTypes, writtenTypes);
  EXPECT_EQ(instance->columnVisible, writtenVisible);
  EXPECT_FALSE(reader->IsColumnVisible("SIP", "frame_id_blob"));
  EXPECT_TRUE(reader->IsColumnVisible("SIP", "ttl"));

  ASSERT_EQ(reader->GetCallCount("SIP"), calls.size());
  for (size_t i = 0; i < calls.size(); ++i) {
    ICall* call = reader->GetCall("SIP", uint32_t(i));
    ASSERT_NE(call, nullptr) << i;
    EXPECT_EQ(call->GetCallId(), calls[i].id);
    EXPECT_EQ(call->GetStatus(), calls[i].status);
    std::map<std::string, std::string> read;
    call->GetColumnTexts(read);
    EXPECT_EQ(read, texts[i]) << "call " << i;
    // The third call has no frames, so this checks the count 0 and the loop below does not run.
    ASSERT_EQ(call->GetFrameCount(), calls[i].frames.size());
    for (uint32_t f = 0; f < call->GetFrameCount(); ++f) {
      uint32_t ref[2] = {};
      char flag = 1;
      ASSERT_EQ(call->GetFrameRef(f, ref, &flag), 0);
      // The low half comes first: 0x100000002 is read as ref[0] = 2 and ref[1] = 1. The cast
      // before the shift keeps the high half from being lost.
      EXPECT_EQ(ref[0] | uint64_t(ref[1]) << 32, calls[i].frames[f]);
    }
    std::map<std::string, CAppRecordColumn*> columns;
    call->GetRecordColumns(columns);
    // Indexing the map adds a null entry for a missing name, so this also catches a column that is
    // absent.
    ASSERT_NE(columns["ttl"], nullptr) << "a stored call's columns are the row's";
    EXPECT_EQ(columns["ttl"]->GetValue().u64, calls[i].ttl);
  }

  std::map<std::string, CNetworkElement*>* elements = nullptr;
  ASSERT_EQ(reader->GetNetworkElements("SIP", &elements), 0);
  ASSERT_EQ(elements->size(), 2u);
  using Set = std::map<std::string, std::string>;
  // Each address is its own key and value, so the set holds one entry per distinct address.
  EXPECT_EQ((*elements)["MSC"]->values, (Set{{"10.0.0.1", "10.0.0.1"}, {"10.0.0.2", "10.0.0.2"}}));
  EXPECT_EQ((*elements)["BSC"]->values, (Set{{"", ""}, {"b1", "b1"}}))
      << "a row without it gave the empty text";

  std::deque<CCallUplinkInfo*>* directions = nullptr;
  ASSERT_EQ(reader->GetUplinkDefs("SIP", &directions), 0);
  ASSERT_EQ(directions->size(), 2u);
  // Directions are expected in the order they were written.
  EXPECT_EQ((*directions)[0]->source->protocolId, 10u);
  EXPECT_EQ((*directions)[0]->source->ieId, 2u);
  EXPECT_EQ((*directions)[0]->destination->protocolId, 10u);
  EXPECT_EQ((*directions)[0]->destination->ieId, 3u);
  EXPECT_EQ((*directions)[1]->source->ieId, ids::kIpSrc);
  EXPECT_EQ((*directions)[1]->destination->ieId, ids::kIpDst);

  for (uint32_t internal : {0u, 1u, 2u}) {
    ICall* call = reader->GetCallByInternalId("SIP", internal);
    ASSERT_NE(call, nullptr) << internal;
    EXPECT_EQ(call->GetCallId(), (internal + 2) % 3) << "A, B, C ended as 2, 0, 1";
  }
  // Internal ids 0 to 2 were indexed; 3 is the first without an entry.
  EXPECT_EQ(reader->GetCallByInternalId("SIP", 3), nullptr);
  EXPECT_EQ(reader->WriteCall("SIP", nullptr, 1), -1);
}

// Compares the text of a call still in memory with the text of the same call after it was stored,
// where only the number is left to format.
TEST_F(RoundTrip, NumbersReadBackInTheFormTheyHadInTheFrame) {
  // An address shown as dotted decimal: the stored u32 must give its bytes in frame order.
  _CtiNodeInfo dotted = textNode;
  // Changed on the copy, so textNode keeps its own type.
  dotted.nodeType = 10;
  const _SCorrParaDef address = Para(ids::kIp, 77, &dotted);
  Store store = MakeStore(&writing);
  store->SetColumnType("SIP", "address", APP_RECORD_DATA_UINT32, true);
  store->AddColumnIeDef("SIP", "address", &address);
  ASSERT_EQ(store->OpenInstance("SIP"), 0);
  const std::vector<uint8_t> frame = testing_support::FrameRecord(std::vector<uint8_t>{192, 168, 0, 1});
  _SIE_Value value{};
  value.kind = IE_KIND_NUMBER;
  // begin_bit stays 0 from the initialisation, so the value covers bits 0 to 31, all four bytes of
  // this frame.
  value.end_bit = 31;
  value.value = 0xC0A80001;
  CCall* call = EndedCall(*store, &writing, "SIP", 0, CALL_STATUS_SUCCESSFUL);
  call->SetColumnFromIe("address", &value, &dotted, reinterpret_cast<const _SFrame*>(frame.data()));
  std::map<std::string, std::string> texts;
  call->GetColumnTexts(texts);
  // Kept as a copy because texts is filled again from the stored call. A swapped byte order would
  // show there as 1.0.168.192.
  const std::string live = texts["address"];
  EXPECT_EQ(live, "192.168.0.1");
  store->Start();
  store->WriteCall("SIP", call, 1);
  // Stopping comes before the read, so that the call is fetched after the writer has finished.
  store->Stop();
  ICall* stored = store->GetCall("SIP", 0);
  ASSERT_NE(stored, nullptr);
  stored->GetColumnTexts(texts);
  EXPECT_EQ(texts["address"], live);
}

}  // namespace
