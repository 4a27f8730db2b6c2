// The message-tree pane's decisions without widgets: its copy of a tree, row looks, shown
// columns and their swap, the highlight rule and the copied cell text.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "duopane/mttreemodel.h"

namespace {

using namespace mttree;

// A column takes part in the tree only with both flags set: enabled without shown, or shown
// without enabled, keeps it hidden.
_SMtColumn Column(uint32_t type, uint8_t enabled, uint8_t shown) {
  _SMtColumn c{};
  c.type = type;
  c.enabled = enabled;
  c.shown = shown;
  return c;
}

// Keeps the text pointer without copying, so the caller's buffer must outlive the node. Bit ranges
// are inclusive, so beginBit 0 with endBit -1 covers no bits until a test sets a range.
_SMtNodeInfo Node(int32_t kind, char* text, int32_t protocolId = 0) {
  _SMtNodeInfo n{};
  n.kind = kind;
  n.text = text;
  n.protocolId = protocolId;
  n.endBit = -1;
  return n;
}

TEST(MessageCopy, IsDeepAndOutlivesTheSource) {
  char rootTitle[] = "Protocol Stack Name:Ethernet_IP.stk.";
  char ip[] = "IP", ttl[] = "IPv4Header.ttl", value[] = "64";
  // The null slot must stay null in the copy and not turn into an empty string.
  char* slots[] = {nullptr, value};
  _SMtNodeInfo field = Node(MT_NODE_ELEMENT, ttl, 1);
  field.columnCount = 2;
  field.columnTexts = slots;
  // Bits count from the start of the frame: 14 bytes of Ethernet header plus offset 8 in the IPv4
  // header is byte 22, hence bits 176 to 183.
  field.beginBit = 176;
  field.endBit = 183;
  _SMtNodeInfo protocol = Node(MT_NODE_PROTOCOL, ip, 1);
  protocol.childCount = 1;
  protocol.children = &field;
  _SMtNodeInfo root = Node(MT_NODE_ROOT, nullptr);
  root.title = rootTitle;
  root.childCount = 1;
  root.children = &protocol;

  MessageCopy copy;
  copy.Assign(&root);
  // The builder reuses its arena: the source changes under the copy.
  std::memset(value, 'x', 2);
  // Both fills replace two characters and leave the terminating zero, so a copy that shared the
  // buffers would read "xx" and "yy" and fail the comparisons below.
  std::memset(ip, 'y', 2);
  field.beginBit = 0;
  const _SMtNodeInfo* r = copy.Root();
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r, &root);
  EXPECT_STREQ(r->title, "Protocol Stack Name:Ethernet_IP.stk.");
  ASSERT_EQ(r->childCount, 1);
  EXPECT_STREQ(r->children[0].text, "IP");
  ASSERT_EQ(r->children[0].childCount, 1);
  const _SMtNodeInfo& f = r->children[0].children[0];
  EXPECT_EQ(f.beginBit, 176);
  EXPECT_EQ(f.endBit, 183);
  ASSERT_EQ(f.columnCount, 2);
  EXPECT_EQ(f.columnTexts[0], nullptr);
  EXPECT_STREQ(f.columnTexts[1], "64");

  // Assigning null drops the tree held so far.
  copy.Assign(nullptr);
  EXPECT_EQ(copy.Root(), nullptr);
}

TEST(MessageCopy, TakesMissingOrNegativeCountsAsNone) {
  char text[] = "x";
  _SMtNodeInfo root = Node(MT_NODE_ROOT, text);
  root.childCount = 3;  // without an array
  root.columnCount = -2;
  MessageCopy copy;
  copy.Assign(&root);
  // Bad counts cost the node its children and columns, but the node itself is still copied.
  ASSERT_NE(copy.Root(), nullptr);
  EXPECT_EQ(copy.Root()->childCount, 0);
  EXPECT_EQ(copy.Root()->children, nullptr);
  EXPECT_EQ(copy.Root()->columnCount, 0);
}

TEST(NodeLooks, ByKindHighlightAndError) {
  struct Case {
    int32_t kind;
    int32_t protocolId;
    uint8_t error;
    int highlighted;
    COLORREF background, text;
    int image;
  };
  // A COLORREF holds red in its low byte, so 0x0000FF is red text. The error flag changes the text
  // colour only, and a highlighted id equal to the node's protocolId changes the background only;
  // -1 matches none of these nodes.
  const Case cases[] = {
      {MT_NODE_PROTOCOL, 1, 0, -1, 0xE1E1E1, 0x000000, 0}, {MT_NODE_PROTOCOL, 1, 0, 1, 0xC8FFFF, 0x000000, 0},
      {MT_NODE_COMPOUND, 1, 0, 2, 0xE1E1E1, 0x000000, 1},  {MT_NODE_COMPOUND, 2, 1, 2, 0xC8FFFF, 0x0000FF, 1},
      {MT_NODE_ELEMENT, 3, 0, -1, 0xFFC8C8, 0x000000, 2},  {MT_NODE_ELEMENT, 3, 1, 3, 0x00FFFF, 0x0000FF, 2},
  };
  for (const Case& c : cases) {
    _SMtNodeInfo n = Node(c.kind, nullptr, c.protocolId);
    n.error = c.error;
    const NodeLook look = LookOf(n, c.highlighted);
    EXPECT_EQ(look.background, c.background) << c.kind << "/" << c.highlighted;
    EXPECT_EQ(look.text, c.text) << c.kind;
    EXPECT_EQ(look.image, c.image) << c.kind;
    EXPECT_EQ(look.highlighted, c.highlighted == c.protocolId) << c.kind;
  }
}

TEST(ShownColumns, SwapCountsOnlyShownColumnsAndRefusesHiddenPositions) {
  std::vector<_SMtColumn> c{Column(MT_COLUMN_TREE, 1, 1), Column(MT_COLUMN_VALUE, 1, 1),
                            Column(MT_COLUMN_COMMENTS, 0, 1), Column(MT_COLUMN_INTERNAL_NAME, 1, 0),
                            Column(MT_COLUMN_BIN_VALUE, 1, 1)};
  std::vector<_SMtColumn*> list;
  // The list holds pointers into c, so a swap reorders the pointers and leaves the column records
  // where they are.
  for (auto& x : c) list.push_back(&x);
  EXPECT_EQ(ShownColumns(list), (std::vector<size_t>{0, 1, 4}));
  const std::vector<_SMtColumn*> before = list;
  // Three columns are shown, so position 3 is already one past the end. A refused swap must leave
  // the list untouched.
  for (auto [a, b] : {std::pair{0L, 3L}, std::pair{3L, 1L}, std::pair{-1L, 0L}}) {
    EXPECT_EQ(SwapShownColumns(list, a, b), -1) << a << "," << b;
    EXPECT_EQ(list, before);
  }
  // Positions count shown columns: 1 is list index 1, and 2 is list index 4, because indexes 2 and
  // 3 are hidden.
  EXPECT_EQ(SwapShownColumns(list, 1, 2), 0);
  EXPECT_EQ(list[1]->type, MT_COLUMN_BIN_VALUE);
  EXPECT_EQ(list[4]->type, MT_COLUMN_VALUE);
  EXPECT_EQ(list[2]->type, MT_COLUMN_COMMENTS);  // hidden ones keep their places
}

TEST(ShownColumns, Widths) {
  // The first column gets a third of the width and the next two a quarter each, rounded down: 90 /
  // 3 = 30 and 90 / 4 = 22. From the fourth on, columns get kOwnSizing.
  EXPECT_EQ(ColumnWidths(5, 1200), (std::vector<int>{400, 300, 300, kOwnSizing, kOwnSizing}));
  EXPECT_EQ(ColumnWidths(2, 90), (std::vector<int>{30, 22}));
  EXPECT_TRUE(ColumnWidths(0, 90).empty());
}

TEST(HighlightRule, ProtocolOrValueOfTheNode) {
  char ip[] = "IP", long_value[80];
  std::memset(long_value, 'v', sizeof long_value - 1);
  long_value[79] = 0;
  char* slots[] = {nullptr, long_value};
  _SMtNodeInfo protocol = Node(MT_NODE_PROTOCOL, ip, 1);
  CMOColorCfg rule;
  ASSERT_TRUE(MakeHighlightRule(protocol, rule));
  EXPECT_EQ(rule.sourceType, MO_COLOR_SOURCE_STACK);
  EXPECT_EQ(rule.protocolId, 1u);
  // A rule made from a protocol node carries the protocol id alone, with no element id and an
  // empty value.
  EXPECT_EQ(rule.ieId, MO_NO_ID);
  EXPECT_STREQ(rule.targetValue, "");
  EXPECT_EQ(rule.highlighted, 1);
  EXPECT_EQ(rule.bold, 1);
  EXPECT_EQ(rule.textColour, 0x280A28u);
  EXPECT_EQ(rule.backgroundColour, 0x00FFFFu);

  _SMtNodeInfo field = Node(MT_NODE_ELEMENT, ip, 1);
  field.ieId = 12;
  EXPECT_FALSE(MakeHighlightRule(field, rule));  // no value text
  // The value is read from slot 1, so the same node yields a rule once its column texts are there.
  field.columnCount = 2;
  field.columnTexts = slots;
  ASSERT_TRUE(MakeHighlightRule(field, rule));
  EXPECT_EQ(rule.ieId, 12u);
  EXPECT_EQ(std::string(rule.targetValue), std::string(63, 'v'));
}

TEST(CellCopy, KeepsSixtyThreeCharacters) {
  EXPECT_EQ(CellCopyText(nullptr), "");
  EXPECT_EQ(CellCopyText("192.168.0.1"), "192.168.0.1");
  EXPECT_EQ(CellCopyText(std::string(100, 'a').c_str()), std::string(63, 'a'));
}

}  // namespace
