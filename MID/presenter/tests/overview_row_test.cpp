/*
 * Drives CDecViewBuilder through the making of overview rows and compares the texts, colours and
 * result codes it returns. Most tests put frames into an in-memory source under chosen numbers,
 * then ask the builder for a row by that number, with the columns either left at the default four
 * or replaced and extended first. Rows live in an arena that the builder resets and reuses, so a
 * row is read before the next one is asked for. The last two tests look at that arena directly:
 * what happens when it is too small, and how its blocks are aligned, cleared and reset.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "presenter/decviewbuilder.h"
#include "testing/protocols/default_stack.h"
#include "view_fixture.h"

namespace {

using namespace view_fixture;
using Texts = std::vector<std::string>;

constexpr uint32_t kAt140307 = 14 * 3600 + 3 * 60 + 7;  // 14:03:07 UTC on 1970-01-01

// The value initialisation leaves the fields not set here at zero. The column has to be enabled,
// since a disabled one gets no cell in the row.
_SMoColumn IeColumn(uint32_t stack, uint32_t protocol, uint32_t ie) {
  _SMoColumn c{};
  c.type = MO_COLUMN_IE_VALUE;
  c.stackId = stack;
  c.protocolId = protocol;
  c.ieId = ie;
  c.enabled = 1;
  return c;
}

using OverviewRow = BuilderTest;

TEST_F(OverviewRow, DefaultColumnsOfDecodedFrames) {
  source.Add(Frame(DemoBytes(2), 0, 41, kAt140307, 451));
  source.Add(Frame(DemoBytes(1), 0, 42, kAt140307 + 1, 0));
  testing_support::PacketSpec udp;
  // 86399 is the last second of a day, 24 * 3600 - 1, and 999999 the last microsecond, so the time
  // cell shows its largest value.
  source.Add(Frame(testing_support::BuildPacket(udp), 1, 43, 86399, 999999));
  // A frame of a stack the session does not have is not decoded.
  source.Add(Frame(DemoBytes(2), 7, 44, 0, 5));

  _SMoColumnInfo* row = nullptr;
  ASSERT_EQ(builder->GetMoViewInfo(41, row), 0);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->decodeResult, 0);
  // With no colour rule matched, rule stays null and the row carries these default colours.
  EXPECT_EQ(row->textColour, 0x280A28u);
  EXPECT_EQ(row->backgroundColour, 0xFFDCDCu);
  EXPECT_EQ(row->bold, 0);
  EXPECT_EQ(row->rule, nullptr);
  EXPECT_EQ(Cells(41), (Texts{"41", "14:03:07,000451", "reply", "Body"}));
  EXPECT_EQ(Cells(42), (Texts{"42", "14:03:08,000000", "request", "Body"}));
  // The default stack's UDP has no message type.
  EXPECT_EQ(Cells(43), (Texts{"43", "23:59:59,999999", "", "UDP"}));
  EXPECT_EQ(Cells(44), (Texts{"44", "00:00:00,000005", "", ""}));
  // A frame that is not decoded still yields a row: the call returns 0, number and time are filled
  // in, and only decodeResult tells of the failure.
  ASSERT_EQ(builder->GetMoViewInfo(44, row), 0);
  EXPECT_EQ(row->decodeResult, -1);
  EXPECT_EQ(row->textColour, 0x280A28u);
}

TEST_F(OverviewRow, MissingFrameGivesNoRow) {
  source.Add(Frame(DemoBytes(), 0, 0));
  // The pointer starts out non-null, so the null check below proves that the builder clears it on
  // failure.
  _SMoColumnInfo* row = reinterpret_cast<_SMoColumnInfo*>(this);
  EXPECT_EQ(builder->GetMoViewInfo(1, row), -1);
  EXPECT_EQ(row, nullptr);
  // A builder without a frame source has no frames at all.
  CDecViewBuilder* bare = CDecViewBuilder::CreateInstance(&session, nullptr, 16, 1024, 1024, tree.Stacks());
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetMoViewInfo(0, row), -1);
  bare->DeleteInstance();
  // Nor is there a builder without a session.
  EXPECT_EQ(CDecViewBuilder::CreateInstance(nullptr, &source, 16, 1024, 1024, tree.Stacks()), nullptr);
}

TEST_F(OverviewRow, FrameNumbersBeyondThirtyTwoBits) {
  // 3000000000 lies above 2147483647, the largest signed 32-bit value, and the next number is the
  // largest uint64_t, so a signed conversion on the way to the text would show up.
  source.Add(Frame(DemoBytes(), 0, 3000000000ull));
  source.Add(Frame(DemoBytes(), 0, 18446744073709551615ull));
  EXPECT_EQ(Cells(3000000000ull).at(0), "3000000000");
  EXPECT_EQ(Cells(18446744073709551615ull).at(0), "18446744073709551615");
}

TEST_F(OverviewRow, DisabledColumnsHaveNoCell) {
  source.Add(Frame(DemoBytes(), 0, 0, kAt140307));
  std::vector<_SMoColumn*>* mo = nullptr;
  std::vector<_SMtColumn*>* mt = nullptr;
  builder->GetMtMoColumnInfoRef(mo, mt);
  (*mo)[1]->enabled = 0;
  // A disabled column is dropped rather than left blank, so the later cells move up: cell 1 is now
  // the message, not the time.
  EXPECT_EQ(Cells(0), (Texts{"0", "reply", "Body"}));
  for (_SMoColumn* c : *mo) c->enabled = 0;
  _SMoColumnInfo* row = nullptr;
  ASSERT_EQ(builder->GetMoViewInfo(0, row), 0);
  EXPECT_EQ(row->cellCount, 0u);
  EXPECT_EQ(row->textColour, 0x280A28u);
  EXPECT_EQ(row->backgroundColour, 0xFFDCDCu);
}

TEST_F(OverviewRow, IeColumns) {
  source.Add(Frame(DemoBytes(2), 0, 0));
  source.Add(Frame(DemoBytes(1), 1, 1));  // not an Ethernet frame: decoded by the wrong stack
  std::vector<uint8_t> toBare = DemoBytes();
  // Byte 1 selects the protocol after the lead part; 2 sends the message to Bare, while the lead
  // tag is still decoded.
  toBare[1] = 2;
  source.Add(Frame(toBare, 0, 2));
  std::vector<_SMoColumn*> columns;
  _SMoColumn addr = IeColumn(0, demo::kBody, demo::kAddr), name = IeColumn(0, demo::kBody, demo::kName),
             tag = IeColumn(0, demo::kLead, demo::kLeadTag), code = IeColumn(0, demo::kBody, demo::kCode),
             otherStack = IeColumn(1, demo::kBody, demo::kAddr), noSuchIe = IeColumn(0, demo::kBody, 999),
             noSuchProtocol = IeColumn(0, 77, demo::kAddr);
  for (_SMoColumn* c : {&addr, &name, &tag, &code, &otherStack, &noSuchIe, &noSuchProtocol})
    columns.push_back(c);
  // The new list replaces the default columns, so a row now has exactly seven cells.
  ASSERT_EQ(builder->ApplyNewMoColumn(&columns), 0);
  // A column that cannot be resolved keeps its place with an empty cell. Here that holds for the
  // last three: another stack, element 999 and protocol 77.
  EXPECT_EQ(Cells(0), (Texts{"192.168.0.1", "www.example.com", "AB-CD", "reply", "", "", ""}));
  // The columns name stack 0: a frame of stack 1 shows none of them.
  EXPECT_EQ(Cells(1), (Texts{"", "", "", "", "", "", ""}));
  // The Body is absent from a frame that went to Bare.
  EXPECT_EQ(Cells(2), (Texts{"", "", "AB-CD", "", "", "", ""}));
}

TEST(OverviewRowArena, CellsThatDoNotFitAreLeftOut) {
  ViewTree tree;
  DemoSession session(tree);
  MemorySource source;
  source.Add(Frame(DemoBytes(), 0, 5));
  // The 300 is the size of the row arena in bytes, too little for the twelve columns: four default
  // ones and the eight added below.
  CDecViewBuilder* builder = CDecViewBuilder::CreateInstance(&session, &source, 16, 1024, 300, tree.Stacks());
  ASSERT_NE(builder, nullptr);
  for (int i = 0; i < 8; ++i) {
    _SMoColumn c = IeColumn(0, demo::kBody, uint32_t(demo::kCode + i));
    ASSERT_EQ(builder->AddMoColumn(c), 0);
  }
  _SMoColumnInfo* row = nullptr;
  ASSERT_EQ(builder->GetMoViewInfo(5, row), 0);
  // cellCount covers only the cells that were made, so a loop up to it meets no null pointer even
  // in a shortened row.
  EXPECT_GT(row->cellCount, 0u);
  EXPECT_LT(row->cellCount, 12u);
  EXPECT_STREQ(row->cells[0], "5");
  for (uint32_t i = 0; i < row->cellCount; ++i) EXPECT_NE(row->cells[i], nullptr);
  // The row is made again from the start of the arena every time.
  const uint32_t count = row->cellCount;
  for (int i = 0; i < 100; ++i) ASSERT_EQ(builder->GetMoViewInfo(5, row), 0);
  EXPECT_EQ(row->cellCount, count);
  builder->DeleteInstance();
}

TEST_F(OverviewRow, ArenaOperations) {
  void* a = builder->AllocMemMo(10);
  void* b = builder->AllocMemMo(1);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_GE(static_cast<char*>(b) - static_cast<char*>(a), 10);
  // After a block of 10 bytes the next one may not start at offset 10; it is moved up to a
  // multiple of 8.
  EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 8, 0u);
  EXPECT_EQ(builder->AllocMemMo(0), nullptr);
  EXPECT_EQ(builder->AllocMemMo(1ul << 40), nullptr);
  // The block is dirtied first, so the zeros found after the reset show that memory is handed out
  // cleared and not merely unused.
  std::memset(a, 0x55, 10);
  builder->ResetMemMo();
  auto* again = static_cast<unsigned char*>(builder->AllocMemMo(10));
  EXPECT_EQ(again, a);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(again[i], 0);
  void* t = builder->AllocMemMt(64);
  ASSERT_NE(t, nullptr);
  builder->ResetMemMt();
  EXPECT_EQ(builder->AllocMemMt(64), t);
  EXPECT_EQ(builder->AllocMemMt(1ul << 40), nullptr);
}

}  // namespace
