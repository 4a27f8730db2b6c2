#pragma once

#include <QRect>
#include <QRectF>
#include <QSizeF>
#include <vector>

#include "platform/export.h"

class CStkEditorHelper;
struct StkHlpNextProtocol;
struct StkHlpProtocolNode;

/// The size of a protocol box and the gaps around it.
struct StkNodeMetrics {
  double width = 0, height = 0, hgap = 0, vgap = 0;
};

/// The metrics with which rows rows of at most columns boxes fill client: gaps of a third of a box
/// between the boxes and at both ends of a row, of half a box between the rows and above and
/// below them.
TALVEX_EXPORT StkNodeMetrics GetNodeWH(const QRect& client, int rows, int columns);

/// One object of the stack diagram, in the order the editor adds them: a box of a node, or the
/// line of a link from its parent's box (from) to its target's box (to).
struct StkLayoutItem {
  StkHlpProtocolNode* node = nullptr;  // a box: the node
  StkHlpNextProtocol* link = nullptr;  // a line: the link
  QRectF rect;                         // a box: its rectangle; a line: from (left, top) to (right, bottom)
};

struct StkLayout {
  StkNodeMetrics metrics;
  std::vector<StkLayoutItem> items;
};

/// Lays out model's tree in client with the editor's virtual size: the root in row 0 at the
/// bottom, each next protocol one row above, the boxes of a row left to right in depth-first order
/// and the row centred; nothing above a collapsed node. The box size comes from the model's row
/// table; with fitting off, the table is recomputed from the model's root only when the tree as
/// shown does not fit client, so that collapsing keeps the boxes' size; with fitting on, the
/// table is used as it is. Empty for a model without root.
TALVEX_EXPORT StkLayout DeployStkFitWell(CStkEditorHelper& model, const QRect& client,
                                         const QSizeF& virtualSize, bool fitting);

/// The point size of a box's title: the smaller of the title rectangle's height (the box less 8
/// pixels at the top) less 2 and, for a non-empty title, box width / title length + 4; then
/// limited to 8 .. 24.
TALVEX_EXPORT double TitleFontSize(const QRectF& box, int titleLength);

/// The expand mark of a box (screen pixels): an 8 x 8 square at the top centre.
TALVEX_EXPORT QRect ExpandMarkRect(const QRect& box);
