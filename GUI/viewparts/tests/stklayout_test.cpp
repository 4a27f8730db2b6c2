/*
 * Checks the box sizes, positions and item order that DeployStkFitWell computes for a protocol
 * tree, plus the helpers for box metrics, title font and expand mark. Most tests load a stack
 * through the StkTree fixture, lay it out in a 400 by 300 client and compare the result with
 * hand-computed numbers. Box sizes also depend on what the model last recalculated, so the order
 * of changing expanded, calling RecalculateNodesInfo and laying out is part of what is tested.
 */
#include "viewparts/stklayout.h"

#include <gtest/gtest.h>

#include <string>

#include "stk_fixture.h"

namespace {

const QRect kClient(0, 0, 400, 300);
const QSizeF kVirtual(400, 300);

// "name@row" of every box and "from>to" of every line, in layout order.
std::string Order(const StkLayout& layout) {
  std::string out;
  for (const StkLayoutItem& item : layout.items) {
    // An item with a node is a box; otherwise it is a line, whose source is found through the
    // target's parent. Each entry ends in a space, so expected strings do too.
    if (item.node)
      out += std::string(item.node->name) + " ";
    else
      out += std::to_string(item.link->target->parent->protocolId) + ">" +
             std::to_string(item.link->targetId) + " ";
  }
  return out;
}

// The pointer refers into layout.items, so the layout must outlive it. It is null for a protocol
// that is not laid out, which callers here do not expect.
const StkLayoutItem* Box(const StkLayout& layout, uint32_t id) {
  for (const StkLayoutItem& item : layout.items)
    if (item.node && item.node->protocolId == id) return &item;
  return nullptr;
}

TEST(StkLayout, MetricsFillTheClientWithGapsOfAThirdAndAHalf) {
  const StkNodeMetrics m = GetNodeWH(QRect(0, 0, 400, 300), 3, 3);
  // Three widths plus four gaps of a third give 13/3 widths, so a box is about 92.3 wide; likewise
  // 300 / 5 makes it 60 high.
  EXPECT_DOUBLE_EQ(m.width, 400 / (3 * 4.0 / 3 + 1.0 / 3));
  EXPECT_DOUBLE_EQ(m.height, 300 / (3 * 1.5 + 0.5));
  EXPECT_DOUBLE_EQ(m.hgap, m.width / 3);
  EXPECT_DOUBLE_EQ(m.vgap, m.height / 2);
  EXPECT_NEAR(3 * m.width + 4 * m.hgap, 400, 1e-9);
  EXPECT_NEAR(3 * m.height + 4 * m.vgap, 300, 1e-9);
}

TEST(StkLayout, OneProtocolIsOneBoxCentredWithTheGapsOfOneRowAndColumn) {
  StkTree t;
  auto model = t.Load("Single.stk");
  const StkLayout layout = DeployStkFitWell(*model, kClient, kVirtual, false);
  ASSERT_EQ(layout.items.size(), 1u);
  const QRectF box = layout.items[0].rect;
  EXPECT_DOUBLE_EQ(box.width(), 240);   // 400 / (4/3 + 1/3)
  EXPECT_DOUBLE_EQ(box.height(), 150);  // 300 / 2
  EXPECT_DOUBLE_EQ(box.left(), 80);     // one horizontal gap
  EXPECT_DOUBLE_EQ(box.top(), 75);      // one vertical gap
  EXPECT_DOUBLE_EQ(box.bottom(), 225);
}

TEST(StkLayout, RowsRunUpFromTheRootDepthFirstLeftToRight) {
  StkTree t;
  auto model = t.Load("Ethernet_IP.stk");
  const StkLayout layout = DeployStkFitWell(*model, kClient, kVirtual, false);
  // A line follows the whole subtree of its child, which is why 0>1 comes last.
  EXPECT_EQ(Order(layout), "Ethernet_802_3 IP defrag 1>2 UDP 1>3 TCP 1>4 0>1 ");
  const QRectF root = Box(layout, 0)->rect, ip = Box(layout, 1)->rect;
  EXPECT_LT(ip.bottom(), root.top()) << "row 1 above row 0";
  EXPECT_DOUBLE_EQ(root.center().x(), 200);
  EXPECT_DOUBLE_EQ(ip.center().x(), 200);
  const QRectF defrag = Box(layout, 2)->rect, udp = Box(layout, 3)->rect, tcp = Box(layout, 4)->rect;
  EXPECT_NEAR(defrag.left(), layout.metrics.hgap, 1e-9);
  EXPECT_NEAR(udp.left() - defrag.right(), layout.metrics.hgap, 1e-9);
  EXPECT_NEAR(tcp.right() + layout.metrics.hgap, 400, 1e-9);
  EXPECT_DOUBLE_EQ(defrag.top(), layout.metrics.vgap) << "the top row under one gap";
  // A line runs from the top of the parent's box to the bottom of the child's.
  const StkLayoutItem& line = layout.items[3];
  // The rectangle's corners are the line's end points, not a normalised area: here y goes from 120
  // up to 90, so its height is negative.
  EXPECT_EQ(line.rect.topLeft(), QPointF(ip.center().x(), ip.top()));
  EXPECT_EQ(line.rect.bottomRight(), QPointF(defrag.center().x(), defrag.bottom()));
}

TEST(StkLayout, CollapsingKeepsTheBoxSizeUnlessFittingThenTheBoxesGrow) {
  StkTree t;
  auto model = t.Load("Ethernet_IP.stk");
  const StkNodeMetrics full = DeployStkFitWell(*model, kClient, kVirtual, false).metrics;
  // Only the flag changes here; the model's rows are not recalculated until later, so the next
  // layout can keep the old size.
  model->FindProtocolById(1)->expanded = 0;

  const StkLayout kept = DeployStkFitWell(*model, kClient, kVirtual, false);
  EXPECT_EQ(Order(kept), "Ethernet_802_3 IP 0>1 ");
  EXPECT_DOUBLE_EQ(kept.metrics.width, full.width);
  EXPECT_DOUBLE_EQ(kept.metrics.height, full.height);

  // The fitting editor recomputes the model's rows on every refresh.
  model->RecalculateNodesInfo(nullptr);
  const StkLayout grown = DeployStkFitWell(*model, kClient, kVirtual, true);
  EXPECT_EQ(Order(grown), "Ethernet_802_3 IP 0>1 ");
  EXPECT_GT(grown.metrics.width, full.width);
  EXPECT_GT(grown.metrics.height, full.height);
  // Two rows remain visible, so the height grows from 60 to 300 / 3.5, about 85.7.
  EXPECT_DOUBLE_EQ(grown.metrics.height, 300 / (2 * 1.5 + 0.5));
}

TEST(StkLayout, ATreeThatNoLongerFitsShrinksTheBoxesAlsoWithoutFitting) {
  StkTree t;
  auto model = t.Load("Ethernet_IP.stk");
  model->FindProtocolById(1)->expanded = 0;
  model->RecalculateNodesInfo(nullptr);
  const StkNodeMetrics small = DeployStkFitWell(*model, kClient, kVirtual, false).metrics;

  // Expanded again: three boxes in a row do not fit boxes sized for one.
  model->FindProtocolById(1)->expanded = 1;
  // No recalculation precedes this call, so the layout itself has to notice the overflow.
  const StkLayout wide = DeployStkFitWell(*model, kClient, kVirtual, false);
  EXPECT_LT(wide.metrics.width, small.width);
  EXPECT_DOUBLE_EQ(wide.metrics.width, 400 / (3 * 4.0 / 3 + 1.0 / 3));

  // A protocol on top of UDP adds a row.
  ASSERT_NE(model->AddCondition(model->FindProtocolById(3), 5, "DNS", 5, "UDPHeader.dst_port", CONDITION_EQ,
                                "53", PROTOCOL_TYPE_DIN, false, nullptr),
            nullptr);
  // Four rows need 6.5 box heights, so the height drops from 60 to about 46.2.
  const StkLayout tall = DeployStkFitWell(*model, kClient, kVirtual, false);
  EXPECT_LT(tall.metrics.height, wide.metrics.height);
  EXPECT_DOUBLE_EQ(tall.metrics.height, 300 / (4 * 1.5 + 0.5));
  for (const StkLayoutItem& item : tall.items)
    if (item.node) {
      EXPECT_TRUE(QRectF(kClient).contains(item.rect)) << item.node->name;
    }
}

TEST(StkLayout, NoModelRootLaysOutNothing) {
  StkTree t;
  StkTree::Helper empty(CStkEditorHelper::CreateInstance(t.protocols.get(), t.stacks.get()));
  // Nothing was loaded into this helper, so both modes must cope with a missing root.
  EXPECT_TRUE(DeployStkFitWell(*empty, kClient, kVirtual, true).items.empty());
  EXPECT_TRUE(DeployStkFitWell(*empty, kClient, kVirtual, false).items.empty());
}

TEST(StkLayout, TitleFontSizeFollowsTheBoxAndTheTitleLength) {
  // The expected size is the smaller of height - 10 and width / length + 4, clamped to 8 through
  // 24. A length of 0 must skip the division.
  struct Case {
    QRectF box;
    int length;
    double size;
  } cases[] = {
      {QRectF(0, 0, 120, 40), 60, 8},    // 120 / 60 + 4 = 6, raised to 8
      {QRectF(0, 0, 400, 200), 2, 24},   // a short title in a tall box: 24 at most
      {QRectF(0, 0, 120, 30), 5, 20},    // the height: 30 - 8 - 2
      {QRectF(0, 0, 120, 100), 10, 16},  // the width: 120 / 10 + 4
      {QRectF(0, 0, 120, 100), 0, 24},   // no title: only the height counts
      {QRectF(0, 0, 120, 12), 3, 8},     // a flat box still gets 8
  };
  for (const Case& c : cases)
    EXPECT_DOUBLE_EQ(TitleFontSize(c.box, c.length), c.size) << c.box.height() << " " << c.length;
}

TEST(StkLayout, ExpandMarkIsASquareAtTheTopCentre) {
  // QRect built from two points includes both corners, so x covers 136 to 143: four pixels on
  // either side of the centre at 100 + 80 / 2 = 140. The top lies one pixel below the box's edge
  // at 50.
  EXPECT_EQ(ExpandMarkRect(QRect(100, 50, 80, 40)), QRect(QPoint(136, 51), QPoint(143, 59)));
}

}  // namespace
