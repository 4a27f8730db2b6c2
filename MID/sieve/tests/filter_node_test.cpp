// The filter node: what it passes on and what it ends, by message kind and frame kind; its ids and
// the filter set it hands out; the factories as the kernel finds them; and the private copy of the
// set that lets the editor change the session's filters while a run goes.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "Nucleus/frame.h"
#include "Nucleus/message.h"
#include "Nucleus/pipelinenode.h"
#include "dissector/ctifile.h"
#include "dissector/protocolmanager.h"
#include "exports.h"
#include "sieve/filter.h"
#include "sieve/jexfilter.h"
#include "sieve_fixture.h"
#include "testing/delete_with.h"
#include "testing/frame_record.h"
#include "testing/gtest/xml_environment.h"
#include "testing/pcap_chain/pcap_chain.h"
#include "testing/protocols/default_stack.h"

namespace {

using namespace sieve_fixture;
using testing_support::Owned;

// Counts what reaches it and ends it by the release rule, as the result-file writer does.
class CountingNode final : public CPipeLineNodeBase {
 public:
  // The node under test hands its reference over with the message, so it must be released here.
  // Without that a delivered row of the release table would end with a wrapper count of 2 instead
  // of 1.
  int ProcessMessage(CJEXMessage* msg) override {
    ++received;
    ReleasePipeLineMsg(msg);
    return 0;
  }
  int received = 0;
};

// A set whose one enabled filter has no conditions (every tested frame passes), or a set whose
// only filter is disabled (none does).
Owned<IJex_Filter> PassingSet(bool passes) {
  // The set is returned with its owner, and the session takes only the raw pointer. Callers
  // therefore declare the set before the session and the node, so that it is destroyed last.
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("all");
  set->EnableFilter("all", passes);
  return set;
}

// One row of the release table. An expected wrapper count of 1 means the reference sent with the
// message was released, by the node or by the one behind it; 2 means nobody released it. Rows
// without a next node must expect no delivery, because the counting node is not linked then.
struct ReleaseCase {
  const char* shows;
  uint32_t msgKind;
  uint16_t frameKind;
  bool setPasses;
  bool next;
  bool delivered;
  long wrapperAfter;  // the test's own reference included
};

// Rows that claim a frame goes on untested use a set that rejects everything, so delivery can only
// mean the filters were not asked. Delivered and rejected rows mostly share the wrapper count 1;
// the delivery column tells them apart.
const ReleaseCase kReleaseCases[] = {
    {"a trace frame that passes goes on", PIPELINE_MSG_TRACE, FRAME_KIND_PACKET, true, true, true, 1},
    {"a rejected trace frame is ended: its wrapper", PIPELINE_MSG_TRACE, FRAME_KIND_PACKET, false, true,
     false, 1},
    {"a text frame goes on untested", PIPELINE_MSG_TRACE, FRAME_KIND_TEXT, false, true, true, 1},
    {"a frame of kind 2 goes on untested", PIPELINE_MSG_TRACE, 2, false, true, true, 1},
    {"a frame of kind 3 is tested", PIPELINE_MSG_TRACE, 3, false, true, false, 1},
    {"a live frame that passes goes on", PIPELINE_MSG_LIVE, FRAME_KIND_PACKET, true, true, true, 1},
    {"a rejected live frame: the wrapper only", PIPELINE_MSG_LIVE, FRAME_KIND_PACKET, false, true, false, 1},
    {"an injected datagram that passes goes on", PIPELINE_MSG_INJECTED, FRAME_KIND_PACKET, true, true, true,
     1},
    {"a rejected injected datagram: inner and wrapper", PIPELINE_MSG_INJECTED, FRAME_KIND_PACKET, false, true,
     false, 1},
    {"an injected text frame goes on untested", PIPELINE_MSG_INJECTED, FRAME_KIND_TEXT, false, true, true, 1},
    {"a rejected message of kind 4 releases nothing", PIPELINE_MSG_UNOWNED, FRAME_KIND_PACKET, false, true,
     false, 2},
    {"a rejected message of kind 3: the wrapper", 3, FRAME_KIND_PACKET, false, true, false, 1},
    {"the last node ends a frame that passes", PIPELINE_MSG_TRACE, FRAME_KIND_PACKET, true, false, false, 1},
    {"the last node ends a text frame", PIPELINE_MSG_TRACE, FRAME_KIND_TEXT, false, false, false, 1},
    {"the last node ends an injected datagram: inner and wrapper", PIPELINE_MSG_INJECTED, FRAME_KIND_PACKET,
     true, false, false, 1},
    {"the last node releases nothing of kind 4", PIPELINE_MSG_UNOWNED, FRAME_KIND_PACKET, true, false, false,
     2},
};

// Each row gets its own set, session and node, so no state carries over from one row to the next.
TEST(FilterNode, ReleaseTableByMessageKind) {
  for (const ReleaseCase& c : kReleaseCases) {
    Owned<IJex_Filter> set = PassingSet(c.setPasses);
    testing_support::FakeSession session;
    session.filterSet = set.get();
    Owned<IDataProcessorNode> node(CreateInstance());
    ASSERT_EQ(node->Init(&session, nullptr), 0);
    CountingNode next;
    // A node left without a successor is the last of the chain and has to end even the frames that
    // pass.
    if (c.next) node->SetNext(&next);
    node->Start();

    testing_support::FrameFields fields;
    fields.kind = c.frameKind;
    PipeMessage msg(testing_support::FrameRecord(Bytes(20, 0x55), fields), nullptr, c.msgKind);
    // The result is 0 for delivered, rejected and ended messages alike; a rejection is not
    // reported as an error.
    EXPECT_EQ(node->ProcessMessage(msg.Send()), 0) << c.shows;
    EXPECT_EQ(next.received, c.delivered ? 1 : 0) << c.shows;
    // For a rejected trace frame the count goes from 2 after sending to 1 once the node has
    // released it. For a rejected message of kind 4 it stays at 2, and the loop at the end of the
    // row gives that extra reference back.
    EXPECT_EQ(msg.Wrapper()->refCount(), c.wrapperAfter) << c.shows;
    // The inner message of kinds 0 and 2 is back at the test's own reference: the controller keeps
    // a live frame, the wrapper's reference of an injected one is gone with the wrapper.
    if (msg.Inner() != nullptr) {
      EXPECT_EQ(msg.Inner()->refCount(), 1) << c.shows;
    }
    while (msg.Wrapper()->refCount() > 1) msg.Wrapper()->release();
  }
}

// Both ways to fail Init are tried on the same node: no session at all, and a session that has no
// filter set. The node must stay usable afterwards and simply reject whatever it would have to
// test.
TEST(FilterNode, WithoutAFilterSetItCannotWork) {
  testing_support::FakeSession noFilter;
  Owned<IDataProcessorNode> node(CreateInstance());
  EXPECT_EQ(node->Init(nullptr, nullptr), -1);
  EXPECT_EQ(node->Init(&noFilter, nullptr), -1);
  // Before a good Init no tested frame passes, and untested ones still do.
  CountingNode next;
  node->SetNext(&next);
  PipeMessage packet(testing_support::FrameRecord(Bytes(20, 0)), nullptr);
  EXPECT_EQ(node->ProcessMessage(packet.Send()), 0);
  EXPECT_EQ(next.received, 0);
  // The rejected frame was still released, so a failed Init does not leak messages.
  EXPECT_EQ(packet.Wrapper()->refCount(), 1);
  testing_support::FrameFields text;
  text.kind = FRAME_KIND_TEXT;
  PipeMessage textFrame(testing_support::FrameRecord(Bytes(20, 0), text), nullptr);
  EXPECT_EQ(node->ProcessMessage(textFrame.Send()), 0);
  EXPECT_EQ(next.received, 1);
  // A null message is refused with -1, unlike a rejected frame, which gives 0.
  EXPECT_EQ(node->ProcessMessage(nullptr), -1);
}

TEST(FilterNode, IdsAndTheFilterSetItHandsOut) {
  Owned<IJex_Filter> set = PassingSet(true);
  testing_support::FakeSession session;
  session.filterSet = set.get();
  Owned<IDataProcessorNode> first(CreateInstance());
  Owned<IDataProcessorNode> second(CreateInstance());
  uint64_t id = 0;
  uint32_t a = 0, b = 0;
  EXPECT_EQ(first->GetId(&id, &a), 0);
  EXPECT_EQ(id, 0xE74E64A606764102ull);
  second->GetId(&id, &b);
  // This holds only because the two nodes are created back to back, with no other node made
  // between them. The absolute numbers depend on which tests ran before in the process.
  EXPECT_EQ(b, a + 1) << "one process-wide count of the nodes made";

  ASSERT_EQ(first->Init(&session, nullptr), 0);
  void* out = nullptr;
  uint8_t flag = 0;
  // The node answers for the id of the filter set, not for its own id, which is refused further
  // down.
  EXPECT_EQ(first->QueryInterface(0x67BF6D62A34148F5ull, &out, &flag), 0);
  EXPECT_EQ(out, set.get()) << "the session's own set";
  EXPECT_EQ(flag, 1);
  // Recognisable values go in first, so that a write to either output on the failing path would
  // show.
  int marker = 0;
  out = &marker;
  flag = 9;
  EXPECT_EQ(first->QueryInterface(0xE74E64A606764102ull, &out, &flag), -1);
  EXPECT_EQ(out, &marker) << "an unknown id leaves both outputs untouched";
  EXPECT_EQ(flag, 9);
}

// The threadsafe style runs the statement in a freshly started process, where the count of nodes
// begins again. A plain fork would inherit the count left by earlier tests. The instance number
// travels back as the exit code, and starting it at 99 exposes a GetId that does not write it.
TEST(FilterNode, TheFirstNodeOfAProcessIsInstanceZero) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        uint64_t id = 0;
        uint32_t instance = 99;
        IDataProcessorNode* node = CreateInstance();
        node->GetId(&id, &instance);
        node->Release();
        std::exit(int(instance));
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(FilterNode, TheKernelFindsBothFactoriesByName) {
  // RTLD_NOW resolves all functions at load time, so a missing one fails here with a dlerror text
  // and not at a later call. RTLD_LOCAL keeps the library's symbols out of later lookups by other
  // libraries.
  void* library = dlopen(TALVEX_TREE "/bin/libsieve.so", RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(library, nullptr) << dlerror();
  using SetFactory = IJex_Filter* (*)();
  using NodeFactory = IDataProcessorNode* (*)();
  auto makeSet = reinterpret_cast<SetFactory>(dlsym(library, SIEVE_FILTER_FACTORY));
  auto makeNode = reinterpret_cast<NodeFactory>(dlsym(library, SIEVE_NODE_FACTORY));
  ASSERT_NE(makeSet, nullptr);
  ASSERT_NE(makeNode, nullptr);
  uint64_t id = 0;
  Owned<IJex_Filter> set(makeSet());
  // GetId is called with a null instance pointer here, so that output is optional.
  set->GetId(&id, nullptr);
  EXPECT_EQ(id, 0x67BF6D62A34148F5ull);
  Owned<IDataProcessorNode> node(makeNode());
  node->GetId(&id, nullptr);
  EXPECT_EQ(id, 0xE74E64A606764102ull);
  // Both objects run code of the library, destruction included, so they must be gone before
  // dlclose unmaps it.
  node.reset();
  set.reset();
  dlclose(library);
}

// A condition "IP protocol == n" of the shipped stack.
void AddProtocolCondition(IJex_Filter& set, const char* filter, int32_t protocol) {
  CCtiFile* ip = CProtocolManager::CreateInstance()->GetCtiFile("IP");
  ASSERT_NE(ip, nullptr);
  // The condition is already in the filter's list when it is returned, so filling its fields in
  // place completes it. The named filter must exist, otherwise the result is null.
  CMidFltElement* e = set.CreateOneFilterElement(filter);
  e->flt_type = FLT_TYPE_IE;
  e->protocol_id = int32_t(testing_support::default_stack::kIp);
  e->protocol_name = "IP";
  e->ie_id = int32_t(ip->GetIeIdByIdentifier("IPv4Header.protocol"));
  e->value_long = {protocol};
}

TEST(FilterNode, ARunTestsWithTheFiltersAsTheyWereAtInit) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("udp");
  AddProtocolCondition(*set, "udp", 17);
  testing_support::FakeSession session;
  session.filterSet = set.get();
  Owned<IDataProcessorNode> node(CreateInstance());
  ASSERT_EQ(node->Init(&session, nullptr), 0);

  // Changed after Init: the run still passes UDP and only UDP.
  std::list<CMidFltElement*>* list = nullptr;
  std::string udp = "udp";
  set->GetFilterElemList(udp, list);
  // The list is the set's own, so this turns the session's condition from UDP (17) into TCP (6).
  list->front()->value_long = {6};
  // An enabled filter without conditions passes every frame. A node that read the session's set
  // during the run would let all four frames through.
  set->CreateOneFilter("everything");

  testing_support::PcapChain chain;
  ASSERT_TRUE(chain.Ok()) << chain.Error();
  chain.Append(node.get());
  std::vector<uint64_t> passed;
  // Rejected frames use up an index too, so the indexes show which frames passed and not just how
  // many.
  chain.onDelivery = [&](const testing_support::ChainDelivery& d) { passed.push_back(d.captureIndex); };
  chain.Begin();
  for (uint8_t protocol : {17, 6, 17, 1}) {
    testing_support::PacketSpec spec;
    spec.ipProtocol = protocol;
    chain.Feed(testing_support::BuildPacket(spec));
  }
  chain.End();
  // The protocols fed are 17, 6, 17 and 1, at indexes 0 to 3; the condition as it was at Init
  // matches 0 and 2.
  EXPECT_EQ(passed, (std::vector<uint64_t>{0, 2}));
}

// Under tsan: the editor adds, renames, changes and deletes filters of the session's set on its
// thread while the pipeline thread runs frames through the node.
TEST(FilterNode, TheEditorChangesTheSessionsFiltersWhileARunGoes) {
  Owned<IJex_Filter> set(CreateJexFilter());
  set->CreateOneFilter("udp");
  AddProtocolCondition(*set, "udp", 17);
  // A text condition too, so the formatter runs on the pipeline thread: the source 192.168.0.1.
  set->CreateOneFilter("source");
  CCtiFile* ip = CProtocolManager::CreateInstance()->GetCtiFile("IP");
  ASSERT_NE(ip, nullptr);
  CMidFltElement* src = set->CreateOneFilterElement("source");
  src->flt_type = FLT_TYPE_IE;
  src->protocol_id = int32_t(testing_support::default_stack::kIp);
  src->protocol_name = "IP";
  src->ie_id = int32_t(ip->GetIeIdByIdentifier("IPv4Header.source"));
  src->value_string = {"192.168.0.1"};

  testing_support::FakeSession session;
  session.filterSet = set.get();
  Owned<IDataProcessorNode> node(CreateInstance());
  ASSERT_EQ(node->Init(&session, nullptr), 0);

  // Frame i: UDP when i % 3 == 0, from 192.168.0.1 when i % 4 == 0.
  constexpr int kFrames = 600;
  constexpr int kRuns = 40;
  std::vector<Bytes> frames;
  // Filters combine by OR, so a frame counts once even if both hold. Of 600 frames 200 are UDP,
  // 150 have the source and 50 have both, which gives 300 per run.
  uint64_t expected = 0;
  for (int i = 0; i < kFrames; ++i) {
    testing_support::PacketSpec spec;
    spec.ipProtocol = i % 3 == 0 ? 17 : 6;
    spec.seed = uint8_t(i % 4);
    frames.push_back(testing_support::BuildPacket(spec));
    expected += i % 3 == 0 || i % 4 == 0;
  }

  testing_support::PcapChain chain;
  ASSERT_TRUE(chain.Ok()) << chain.Error();
  chain.Append(node.get());
  uint64_t passed = 0;
  chain.onDelivery = [&](const testing_support::ChainDelivery&) { ++passed; };
  // The only variable the two threads use to signal each other: the pipeline thread clears it and
  // the editing loop polls it, hence atomic.
  std::atomic<bool> running{true};
  std::thread pipeline([&] {
    for (int run = 0; run < kRuns; ++run) {
      chain.Begin();
      for (const Bytes& f : frames) chain.Feed(f);
      chain.End();
    }
    running = false;
  });

  for (int round = 0; running; ++round) {
    // Seven names are reused in turn. Each round deletes its filter again, so the name is free
    // when it comes back and the set does not grow.
    const std::string name = "edit" + std::to_string(round % 7);
    set->CreateOneFilter(name.c_str());
    CMidFltElement* e = set->CreateOneFilterElement(name.c_str());
    e->flt_type = FLT_TYPE_IE;
    e->value_string = {"x"};
    std::string from = name, to = name + "_renamed";
    set->UpdateFilterName(from, to);
    set->EnableFilter(to.c_str(), round % 2 == 0);
    std::list<CMidFltElement*>* udpList = nullptr;
    std::string udp = "udp";
    // The filter "udp" is never deleted, so its list keeps a first element to overwrite. In the
    // session's set its value follows the round number, while the run must go on matching 17.
    if (set->GetFilterElemList(udp, udpList) == 0) udpList->front()->value_long = {round};
    set->DelOneFilterElement(to.c_str(), e);
    set->DelOneFilter(to.c_str());
    // The new "source" has no conditions and would pass every frame. If the run used the session's
    // set, the final count would come out too high.
    if (round % 5 == 0) {
      set->DelOneFilter("source");
      set->CreateOneFilter("source");
    }
  }
  // The count of passed frames is a plain integer, so it may be read only after the join.
  pipeline.join();
  // 300 frames in each of 40 runs make 12000, whatever the editing loop did meanwhile.
  EXPECT_EQ(passed, expected * kRuns);
}

}  // namespace
