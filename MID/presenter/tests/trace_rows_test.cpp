// Overview rows of frames read from a saved session trace, and the promise that making a row
// takes nothing from the heap once the buffers have grown.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "presenter/decviewbuilder.h"
#include "recordstore/sessiontrcfile.h"
#include "testing/protocols/default_stack.h"
#include "view_fixture.h"

// Every allocation of the test program through operator new is counted. The address and thread
// sanitizers bring operator new of their own, so their builds do not count.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define TALVEX_COUNTS_ALLOCATIONS 0
#else
// Defined as 0 or 1 in both branches because an ordinary if statement reads it too, not only the
// preprocessor.
#define TALVEX_COUNTS_ALLOCATIONS 1
#endif

namespace {
// Atomic because operator new may be called from any thread. Its constant initialisation makes it
// ready before the dynamic initialisers of other objects allocate.
std::atomic<uint64_t> g_allocations{0};
}  // namespace

#if TALVEX_COUNTS_ALLOCATIONS
void* operator new(std::size_t n) {
  g_allocations.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would look like a failed allocation, so a request for nothing
  // asks for one byte.
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once.
void* operator new[](std::size_t n) { return operator new(n); }
// The memory comes from malloc, so each matching delete, sized or not, has to hand it to free.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif

namespace {

using namespace view_fixture;
using Texts = std::vector<std::string>;

// Writes 301 frames to a trace in a temporary directory through one file object, then reads them
// back through a second one that serves as the builder's frame source. The members depend on their
// order: session is built from tree.
struct TraceRows : ::testing::Test {
  ViewTree tree;
  testing_support::TempDir sessionDir;
  DemoSession session{tree};
  CSessionTrcFileIO* trace = nullptr;
  CDecViewBuilder* builder = nullptr;

  void SetUp() override {
    session.sessionDir = sessionDir.path().string();
    session.runMode = RUN_MODE_IMPORT;
    CSessionTrcFileIO* writer = CSessionTrcFileIO::CreateInstance(&session);
    ASSERT_EQ(writer->Init(), 0);
    for (uint64_t n = 0; n < 300; ++n) {
      std::vector<uint8_t> frame;
      switch (n % 3) {
        case 0:
          // Even frames get message code 1, a request, and odd ones 2, a reply: frame 0 is a
          // request, frame 3 a reply.
          frame = Frame(DemoBytes(uint8_t(1 + n % 2)), 0, n, uint32_t(1000 + n), uint32_t(n));
          break;
        case 1: {
          testing_support::PacketSpec udp;
          udp.dstPort = uint16_t(n);
          udp.payloadBytes = uint32_t(n);
          frame = Frame(testing_support::BuildPacket(udp), 1, n, uint32_t(1000 + n), 0);
          break;
        }
        default: {
          testing_support::PacketSpec tcp;
          tcp.ipProtocol = 6;
          // Two one-byte no-operation options and a ten-byte timestamps option make 12 bytes, a
          // multiple of four as the TCP header length requires.
          tcp.tcpOptions = {1, 1, 8, 10, 0, 0, 0, 1, 0, 0, 0, 2};
          // The payload grows with the frame number, up to 1196 bytes in frame 299.
          tcp.payloadBytes = uint32_t(4 * n);
          frame = Frame(testing_support::BuildPacket(tcp), 1, n, uint32_t(1000 + n), 0);
        }
      }
      ASSERT_EQ(writer->WriteFrame(reinterpret_cast<_SFrame*>(frame.data())), 0);
    }
    // A frame of a stack the session does not have.
    std::vector<uint8_t> stray = Frame(DemoBytes(), 9, 300, 1300, 0);
    ASSERT_EQ(writer->WriteFrame(reinterpret_cast<_SFrame*>(stray.data())), 0);
    // The writer is closed and deleted before the run mode changes and the reading object is
    // created on the same session.
    ASSERT_EQ(writer->Close(), 0);
    writer->Delete();
    session.runMode = RUN_MODE_OPEN;
    trace = CSessionTrcFileIO::CreateInstance(&session);
    ASSERT_EQ(trace->Init(), 0);
    ASSERT_EQ(trace->GetTotalFrameNumber(), 301u);
    builder = CDecViewBuilder::CreateInstance(&session, trace, CDecViewBuilder::kSessionTreeNodes,
                                              CDecViewBuilder::kSessionTreeTextBytes,
                                              CDecViewBuilder::kSessionRowBytes, tree.Stacks());
    ASSERT_NE(builder, nullptr);
  }
  void TearDown() override {
    // The builder goes first because it reads from trace. The null checks matter when an assertion
    // stops SetUp early, as TearDown runs even then.
    if (builder != nullptr) builder->DeleteInstance();
    if (trace != nullptr) trace->Delete();
  }
  Texts Cells(uint64_t n) {
    _SMoColumnInfo* row = nullptr;
    Texts cells;
    // A missing row gives an empty list, which differs from every expected row.
    if (builder->GetMoViewInfo(n, row) != 0) return cells;
    for (uint32_t i = 0; i < row->cellCount; ++i) cells.emplace_back(row->cells[i]);
    return cells;
  }
};

TEST_F(TraceRows, RowsOfSavedFrames) {
  EXPECT_EQ(Cells(0), (Texts{"0", "00:16:40,000000", "request", "Body"}));
  EXPECT_EQ(Cells(3), (Texts{"3", "00:16:43,000003", "reply", "Body"}));
  EXPECT_EQ(Cells(4), (Texts{"4", "00:16:44,000000", "", "UDP"}));
  // Frame 299 has the time 1000 + 299 = 1299 seconds, which is 21 minutes and 39 seconds.
  EXPECT_EQ(Cells(299), (Texts{"299", "00:21:39,000000", "", "TCP"}));
  EXPECT_EQ(Cells(300), (Texts{"300", "00:21:40,000000", "", ""}));
  _SMoColumnInfo* row = nullptr;
  ASSERT_EQ(builder->GetMoViewInfo(300, row), 0);
  EXPECT_EQ(row->decodeResult, -1);
  EXPECT_EQ(builder->GetMoViewInfo(301, row), -1);
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  ASSERT_EQ(builder->GetMtMdViewInfo(5, root, dump), 0);
  EXPECT_EQ(root->childCount, 3);  // Ethernet, IP, TCP
  EXPECT_EQ(builder->GetMtMdViewInfo(301, root, dump), -1);
}

// Columns and colour rules are set up before counting, so element lookup and rule matching fall
// within the measured passes. The first pass over all frames lets the buffers grow to the largest
// one; the three passes after it may not allocate.
TEST_F(TraceRows, MakingARowTakesNothingFromTheHeap) {
  if (!TALVEX_COUNTS_ALLOCATIONS) GTEST_SKIP() << "allocations are not counted under a sanitizer";
  _SMoColumn ie{};
  ie.type = MO_COLUMN_IE_VALUE;
  ie.protocolId = demo::kBody;
  ie.ieId = demo::kName;
  ie.enabled = 1;
  ASSERT_EQ(builder->AddMoColumn(ie), 0);
  ie.stackId = 1;
  ie.protocolId = testing_support::default_stack::kIp;
  ie.ieId = testing_support::default_stack::kIpSrc;
  ASSERT_EQ(builder->AddMoColumn(ie), 0);
  CMOColorCfg* rule = builder->CreateMOColorCfg();
  rule->sourceType = MO_COLOR_SOURCE_STACK;
  rule->protocolId = demo::kBody;
  rule->ieId = demo::kCode;
  std::strcpy(rule->targetValue, "reply");
  rule = builder->CreateMOColorCfg();
  rule->sourceType = MO_COLOR_SOURCE_STACK;
  rule->stackId = 1;
  rule->protocolId = testing_support::default_stack::kTcp;
  // With no element named, the presence of TCP in the frame is enough for the rule to match.
  rule->ieId = MO_NO_ID;

  _SMoColumnInfo* row = nullptr;
  for (uint64_t n = 0; n <= 300; ++n) ASSERT_EQ(builder->GetMoViewInfo(n, row), 0);
  const uint64_t before = g_allocations.load();
  for (int pass = 0; pass < 3; ++pass)
    for (uint64_t n = 0; n <= 300; ++n) ASSERT_EQ(builder->GetMoViewInfo(n, row), 0);
  // The counter only rises and ignores frees, so an allocation released at once would still be
  // noticed.
  EXPECT_EQ(g_allocations.load() - before, 0u);
  // The count does see what the library allocates: a message tree is built with scratch lists.
  _SMtNodeInfo* root = nullptr;
  _SMdViewInfo* dump = nullptr;
  const uint64_t beforeTree = g_allocations.load();
  ASSERT_EQ(builder->GetMtMdViewInfo(3, root, dump), 0);
  EXPECT_GT(g_allocations.load() - beforeTree, 0u);
  ASSERT_EQ(builder->GetMoViewInfo(3, row), 0);
  // Cells 0 to 3 belong to the default columns; cell 4 is the first column added above.
  EXPECT_STREQ(row->cells[4], "www.example.com");
  std::vector<CMOColorCfg*>* rules = nullptr;
  builder->GetMOColorCfgList(rules);
  // Frame 3 is a reply and takes the first rule; frame 5 carries TCP and takes the second.
  EXPECT_EQ(row->rule, rules->front());
  ASSERT_EQ(builder->GetMoViewInfo(5, row), 0);
  EXPECT_EQ(row->rule, rules->back());
}

}  // namespace
