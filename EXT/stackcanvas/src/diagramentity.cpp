/*
 * Gives diagram objects their default look and hit test, with variants for lines and titled
 * pictures. Positions are kept in virtual coordinates, and an entity reaches its zoom and screen
 * mapping through its container's editor. The editor passes Draw a ready screen rectangle, but a
 * line maps its own end points instead. The line drawing itself is static, so that table rows
 * without a line object can share it.
 */
#include "stackcanvas/diagramentity.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <cmath>

#include "guitoolkit/colors.h"
#include "guitoolkit/qtresources.h"
#include "stackcanvas/diagrameditor.h"

CDiagramEntity::~CDiagramEntity() = default;

void CDiagramEntity::SetRect(double left, double top, double right, double bottom) {
  m_left = left;
  m_top = top;
  m_right = right;
  m_bottom = bottom;
}

CDiagramEditor* CDiagramEntity::GetEditor() const { return m_parent ? m_parent->GetEditor() : nullptr; }

double CDiagramEntity::GetZoom() const {
  const CDiagramEditor* editor = GetEditor();
  return editor ? editor->GetZoom() : 1.0;
}

void CDiagramEntity::EnsureVisible() {
  if (CDiagramEditor* editor = GetEditor()) {
    const QRectF r = GetRect().normalized();
    const double zoom = editor->GetZoom();
    // The view scrolls in scene coordinates, which are virtual ones times the zoom. The rectangle
    // is normalised first because a line may run leftwards or upwards.
    editor->ensureVisible(QRectF(r.left() * zoom, r.top() * zoom, r.width() * zoom, r.height() * zoom), 2, 2);
  }
}

void CDiagramEntity::ShowPopup(QPoint, QWidget*) {}

void CDiagramEntity::Draw(QPainter& dc, QRect rect) {
  dc.setPen(Qt::black);
  dc.setBrush(Qt::white);
  // An outline drawn by drawRect extends one pixel beyond the rectangle's size, so it is shrunk to
  // stay inside.
  dc.drawRect(rect.adjusted(0, 0, -1, -1));
  dc.drawText(rect, Qt::AlignCenter, m_title);
}

UINT CDiagramEntity::SelectMeOnPoint(QPoint) { return 0; }

bool CDiagramEntity::HitTest(QPointF point, double slack) const {
  return GetRect().normalized().adjusted(-slack, -slack, slack, slack).contains(point);
}

void CDiagramLine::Setting(int kind, COLORREF colour, const QString& label) {
  m_kind = kind;
  m_colour = colour;
  m_label = label;
}

void CDiagramLine::SetLineAttributes(int width, int arrowLength, double labelOffset) {
  m_width = std::max(width, 1);
  m_arrowLength = std::max(arrowLength, 0);
  m_labelOffset = labelOffset;
}

void CDiagramLine::DrawLine(QPainter& dc, QPointF a, QPointF b, int kind, COLORREF colour,
                            const QString& label, int width, double arrowLength, double labelOffset) {
  dc.save();
  dc.setRenderHint(QPainter::Antialiasing);
  const QColor c = gui::fromColorRef(colour);
  dc.setPen(QPen(c, width));
  dc.drawLine(a, b);
  if (kind == 1) {
    const double length = std::hypot(b.x() - a.x(), b.y() - a.y());
    // A line of no length has no direction, and dividing by its length would fail, so it gets no
    // head.
    if (length > 0 && arrowLength > 0) {
      const QPointF unit((b.x() - a.x()) / length, (b.y() - a.y()) / length);
      const QPointF normal(-unit.y(), unit.x());
      // The head is a triangle with its tip on b. For a line from (0, 0) to (100, 0) and length 6,
      // the other corners are (94, 3) and (94, -3).
      const QPointF back = b - unit * arrowLength;
      QPainterPath head;
      head.moveTo(b);
      head.lineTo(back + normal * (arrowLength / 2));
      head.lineTo(back - normal * (arrowLength / 2));
      head.closeSubpath();
      dc.fillPath(head, c);
    }
    const QPointF at = a + (b - a) * (0.5 + labelOffset);
    dc.drawText(QRectF(at.x() - 200, at.y() - 18, 400, 16), Qt::AlignHCenter | Qt::AlignBottom, label);
  }
  dc.restore();
}

// The rectangle passed in is normalised and has lost the line's direction, so the end points are
// mapped anew.
void CDiagramLine::Draw(QPainter& dc, QRect) {
  const CDiagramEditor* editor = GetEditor();
  const QPointF a =
      editor ? editor->VirtualToScreen(QPointF(GetLeft(), GetTop())) : QPointF(GetLeft(), GetTop());
  const QPointF b =
      editor ? editor->VirtualToScreen(QPointF(GetRight(), GetBottom())) : QPointF(GetRight(), GetBottom());
  const double zoom = GetZoom();
  DrawLine(dc, a, b, m_kind, m_colour, m_label, std::max(1, static_cast<int>(m_width * zoom)),
           m_arrowLength * zoom, m_labelOffset);
}

// Measures the distance to the nearest point of the segment; t is clamped so that points beyond an
// end are measured from that end. For a line from (0, 0) to (100, 0), width 1 and slack 3, the
// point (50, 3) hits, as 3 is within 3.5. With equal ends t stays 0.
bool CDiagramLine::HitTest(QPointF p, double slack) const {
  const QPointF a(GetLeft(), GetTop()), b(GetRight(), GetBottom());
  const QPointF d = b - a;
  const double len2 = d.x() * d.x() + d.y() * d.y();
  double t = len2 > 0 ? ((p.x() - a.x()) * d.x() + (p.y() - a.y()) * d.y()) / len2 : 0;
  t = std::clamp(t, 0.0, 1.0);
  const QPointF nearest = a + d * t;
  return std::hypot(p.x() - nearest.x(), p.y() - nearest.y()) <= slack + m_width / 2.0;
}

CNetworkSymbol::CNetworkSymbol(UINT bitmapId) : m_picture(gui::LoadBitmap(bitmapId)) {}

void CNetworkSymbol::Draw(QPainter& dc, QRect rect) {
  const int textHeight = dc.fontMetrics().height();
  const QRect picture(rect.left(), rect.top(), rect.width(), std::max(rect.height() - textHeight, 0));
  if (!m_picture.isNull()) {
    // Fits the picture without distorting it: 64 by 32 in a space of 100 by 40 becomes 80 by 40.
    const QPixmap scaled = m_picture.scaled(picture.size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    dc.drawPixmap(picture.center() - QPoint(scaled.width() / 2, scaled.height() / 2), scaled);
  }
  dc.setPen(Qt::black);
  dc.drawText(QRect(rect.left(), picture.bottom() + 1, rect.width(), textHeight), Qt::AlignCenter,
              GetTitle());
}

CDiagramMenu::~CDiagramMenu() = default;
