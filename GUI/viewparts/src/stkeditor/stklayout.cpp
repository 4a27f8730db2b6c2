/*
 * Computes where the boxes and lines of a protocol tree go. Box sizes follow from the client area
 * and the number of rows and columns, then the tree is walked from the root, which sits in the
 * bottom row, and each next protocol is placed one row higher. The result is a list of rectangles
 * that the editor turns into diagram objects.
 */
#include "viewparts/stklayout.h"

#include <algorithm>
#include <array>

#include "dissector/stkeditor.h"

namespace {

using Table = std::array<int, CStkEditorHelper::kMaxRows>;

struct RowTable {
  Table boxes{};
  int rows = 0, largest = 0;
  bool Read(const CStkEditorHelper& model) {
    rows = static_cast<int>(boxes.size());
    if (model.GetRowColumnInfo(boxes.data(), rows, largest)) return true;
    rows = largest = 0;
    return false;
  }
};

struct Placer {
  const RowTable& table;
  const StkNodeMetrics& m;
  const QRect& client;
  const QSizeF& virtualSize;
  Table placed{};
  std::vector<StkLayoutItem>& items;

  QRectF Place(StkHlpProtocolNode* node, int row) {
    // Stops the recursion at the deepest row; the null rectangle tells the caller to add no line
    // either.
    if (row >= CStkEditorHelper::kMaxRows) return {};
    const int k = placed[static_cast<size_t>(row)]++;
    // A row the table does not count (or counts short) still gets its boxes side by side.
    const int n = std::max(row < table.rows ? table.boxes[static_cast<size_t>(row)] : 0, k + 1);
    // Centres the row in the virtual width. Two boxes 90 wide with a gap of 30 in a width of 400
    // take 210, so they start 95 and 215 to the right of the client's left edge.
    const double left =
        client.left() + (virtualSize.width() - n * m.width - (n - 1) * m.hgap) / 2 + k * (m.width + m.hgap);
    const double bottom = virtualSize.height() - row * m.height - row * m.vgap - m.vgap;
    const QRectF box(QPointF(left, bottom - m.height), QPointF(left + m.width, bottom));
    items.push_back({node, nullptr, box});
    if (node->expanded) {
      for (StkHlpNextProtocol* link : node->nextProtocols) {
        if (!link->target) continue;
        const QRectF child = Place(link->target, row + 1);
        if (child.isNull()) continue;
        items.push_back(
            {nullptr, link,
             QRectF(QPointF(box.center().x(), box.top()), QPointF(child.center().x(), child.bottom()))});
      }
    }
    return box;
  }
};

}  // namespace

// Solves n boxes plus n + 1 gaps = client size, with gaps of a third of the width and half of the
// height. Two columns in 300 pixels give 300 / 3 = 100 per box and gaps of 33.3; three rows in 500
// give 500 / 5 = 100 and gaps of 50.
StkNodeMetrics GetNodeWH(const QRect& client, int rows, int columns) {
  StkNodeMetrics m;
  m.width = client.width() / (columns * 4.0 / 3.0 + 1.0 / 3.0);
  m.height = client.height() / (rows * 1.5 + 0.5);
  m.hgap = m.width / 3;
  m.vgap = m.height / 2;
  return m;
}

StkLayout DeployStkFitWell(CStkEditorHelper& model, const QRect& client, const QSizeF& virtualSize,
                           bool fitting) {
  StkLayout layout;
  StkHlpProtocolNode* root = model.GetRootProtocol();
  if (!root) return layout;
  RowTable table;
  table.Read(model);
  layout.metrics = GetNodeWH(client, table.rows, table.largest);
  if (!fitting) {
    // The tree as shown now, counted on a scratch model so that the model's own table stays.
    CStkEditorHelper* scratch = CStkEditorHelper::CreateInstance(nullptr, nullptr);
    RowTable shown;
    if (scratch) {
      scratch->RecalculateNodesInfo(root);
      shown.Read(*scratch);
      scratch->DeleteInstance();
    }
    const StkNodeMetrics& m = layout.metrics;
    const int neededWidth = static_cast<int>(shown.largest * m.width + (shown.largest + 1) * m.hgap);
    const int neededHeight = static_cast<int>(shown.rows * m.height + (shown.rows + 1) * m.vgap);
    // Without fitting, the box size stays as it is until the shown tree outgrows the client by
    // more than a pixel; only then is the model recounted.
    if (neededWidth > client.width() + 1 || neededHeight > client.height() + 1) {
      model.RecalculateNodesInfo(nullptr);
      table.Read(model);
      layout.metrics = GetNodeWH(client, table.rows, table.largest);
    }
  }
  Placer placer{table, layout.metrics, client, virtualSize, {}, layout.items};
  placer.Place(root, 0);
  return layout;
}

// The smaller of the height and width limits wins, kept within 8 to 24. A 120 x 40 box with 10
// letters gives min(30, 16) = 16. An empty title skips the division.
double TitleFontSize(const QRectF& box, int titleLength) {
  double size = box.height() - 8 - 2;
  if (titleLength > 0) size = std::min(size, box.width() / titleLength + 4);
  return std::clamp(size, 8.0, 24.0);
}

// Nine pixels high and centred, nine wide for an odd box width and eight for an even one. Drawing
// and hit testing share it, so the visible mark is the clickable one.
QRect ExpandMarkRect(const QRect& box) {
  const int half = box.width() / 2;
  return QRect(QPoint(box.left() + half - 4, box.top() + 1), QPoint(box.right() - half + 4, box.top() + 9));
}
