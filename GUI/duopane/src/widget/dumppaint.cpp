// Painting: value panel, title row, columns, selection and bit marks, hot frame and focus.

#include <QPainter>
#include <QScrollBar>
#include <QStyle>

#include "duopane/dumpctrl.h"
#include "guitoolkit/colors.h"

namespace {

// DumpRect keeps right and bottom exclusive, while QRect is built from a width and height: left 10
// and right 30 give 20 pixels, and QRect::right() then answers 29.
QRect ToQRect(const DumpRect& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

}  // namespace

// The layout is computed on each paint from the current widget size, and the drawing and the
// scroll bar below both take their geometry from that one result.
void CPPDumpCtrl::paintEvent(QPaintEvent*) {
  // A selection that starts past the data falls back to unit 0 before anything reads it: with 60
  // units, a first unit of 60 or more is replaced.
  if (m_model.SelFirst() >= m_model.UnitCount()) m_model.SetUnitSelection(0, 0);
  const bool disabled = !isEnabled();
  if (disabled) CloseEditorWindow();
  m_scrollBar->setEnabled(!disabled);

  QPainter p(this);
  const int c = m_c, h = m_h;
  p.fillRect(rect(), Colour(DCC_BACKGROUND));
  p.setFont(m_font);
  const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  const DumpModel::Layout& l = m_model.DoLayout({0, 0, width(), height()}, c, h, bar);
  const int n = l.unitsPerLine;
  const int count = m_model.UnitCount(), top = m_model.TopUnit();

  // Latin-1 turns each byte into exactly one character, so bytes above 0x7F keep their place in
  // the grid. The spare character of width and TextDontClip keep wide glyphs whole.
  auto text = [&](int x, int y, const std::string& t, const QColor& colour) {
    p.setPen(colour);
    p.drawText(QRect(x, y, int(t.size()) * c + c, h), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               QString::fromLatin1(t.data(), qsizetype(t.size())));
  };
  // One binary cell with its bit marks; returns the cell's right edge.
  auto binary = [&](int x, int y, int unit, const QColor& colour) {
    for (const BinaryPiece& piece : m_model.BinaryPieces(unit)) {
      const int width = int(piece.text.size()) * c;
      if (piece.marked && !disabled) {
        int left = x + (piece.text.front() == ' ' ? c : 0);
        // The size test stops a lone blank from being trimmed at both ends. It gives an empty
        // mark, left and right both x + c; without the test the width would be -c.
        int right = x + width - (piece.text.size() > 1 && piece.text.back() == ' ' ? c : 0);
        p.fillRect(QRect(left, y, right - left, h - 1), Colour(DCC_SELECTION));
      }
      text(x, y, piece.text, colour);
      x += width;
    }
    return x;
  };
  auto valueColour = [&](int unit) {
    return Colour(m_model.ReadUnit(unit, false) != m_model.ReadUnit(unit, true) ? DCC_CHANGED_TEXT
                                                                                : DCC_TEXT);
  };

  // Value panel.
  if (m_model.Style() & DCS_FIELDS) {
    QRect panel = ToQRect(l.panel);
    p.fillRect(panel, gui::SysColor(COLOR_BTNFACE));
    p.setPen(gui::SysColor(COLOR_BTNSHADOW));
    p.drawLine(panel.topLeft(), panel.topRight());
    p.drawLine(panel.topLeft(), panel.bottomLeft());
    p.setPen(gui::SysColor(COLOR_3DLIGHT));
    p.drawLine(panel.bottomLeft(), panel.bottomRight());
    p.drawLine(panel.topRight(), panel.bottomRight());
    const int u = m_model.CurrentUnit();
    for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind) {
      const DumpRect& box = l.fields[kind - 1];
      // A kind's field switch is its column switch shifted left by 8, so a column bit of 0x02
      // would pair with 0x0200 for the panel.
      if (!(m_model.Style() & (KindBit(kind) << 8)) || box.IsEmpty()) continue;
      std::string label = std::string(DumpFieldTitles[kind - 1]) + ":";
      // The label ends one character before the box: four characters with the colon start 5 * c to
      // its left.
      text(box.left - int(label.size() + 1) * c, box.top, label, gui::SysColor(COLOR_BTNTEXT));
      if (!disabled) p.fillRect(ToQRect(box), Colour(DCC_BACKGROUND));
      // With no current unit (u < 0) the boxes stay blank, and neither binary() nor CellText is
      // asked for a negative unit.
      if (kind == DK_BIN && u >= 0)
        binary(box.left, box.top, u, Colour(DCC_TEXT));
      else
        text(box.left, box.top, u < 0 ? std::string() : m_model.CellText(kind, u), Colour(DCC_TEXT));
    }
  }

  // Title row.
  if (l.titleTop >= 0) {
    const int t = l.titleTop;
    p.fillRect(QRect(0, t, width(), h), Colour(DCC_BACKGROUND));
    p.setPen(Colour(DCC_LINES));
    p.drawLine(0, t + h, width(), t + h);
    for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind) {
      const DumpRect& column = l.columns[kind - 1];
      if (!(m_model.Style() & KindBit(kind)) || column.IsEmpty()) continue;
      p.setPen(Colour(DCC_TITLE_TEXT));
      p.drawText(QRect(column.left, t, column.right - column.left, h), Qt::AlignCenter,
                 DumpFieldTitles[kind - 1]);
      p.setPen(Colour(DCC_LINES));
      p.drawLine(column.right, t, column.right, t + h);
    }
  }

  // Columns.
  for (int kind = DK_ADDRESS; kind <= DK_ASCII; ++kind) {
    const DumpRect& column = l.columns[kind - 1];
    if (!(m_model.Style() & KindBit(kind)) || column.IsEmpty() || count == 0) continue;
    if (m_model.Style() & DCS_COLUMN_LINES) {
      p.setPen(Colour(DCC_LINES));
      p.drawLine(column.right, column.top, column.right, column.bottom);
    }
    int unit = top;
    // Whole rows only: with h = 20 and a column bottom of 210, a row at y = 190 is drawn and one
    // at 191 is not.
    for (int y = m_model.FirstRowY(column); y <= column.bottom - h && unit < count; y += h) {
      if (kind == DK_ADDRESS) {
        text(column.left, y, m_model.CellText(DK_ADDRESS, unit), Colour(DCC_ADDRESS_TEXT));
        unit += n;
        continue;
      }
      int x = column.left;
      for (int i = 0; i < n && unit < count; ++i, ++unit) {
        if (kind == DK_BIN) {
          // Neighbouring cells share a blank, so one character is taken back: a ten-character cell
          // (blank, eight digits, blank) advances x by nine.
          x = binary(x, y, unit, valueColour(unit)) - c;
          continue;
        }
        const std::string cell = m_model.CellText(kind, unit);
        const int width = int(cell.size()) * c;
        if (!disabled && m_model.IsUnitSelected(unit)) {
          // An ASCII mark covers just the character between its blanks. Other marks reach about
          // half a blank to each side: with c = 8 a four-character cell is marked from x + 5 up to
          // x + 26, and the next mark starts at x + 29.
          QRect mark = kind == DK_ASCII ? QRect(x + c, y + 1, width - 2 * c, h - 2)
                                        : QRect(x + c / 2 + 1, y + 1, width - c - 3, h - 2);
          p.fillRect(mark, Colour(DCC_SELECTION));
        }
        text(x, y, cell, valueColour(unit));
        // ASCII cells overlap by both blanks and gain one pixel, so with c = 8 a three-character
        // cell advances 24 + 1 - 16 = 9 pixels.
        x += kind == DK_ASCII ? width + 1 - 2 * c : width - c;
      }
    }
  }

  // Scroll bar over the data area's right strip.
  {
    // Signals are blocked so that taking over the layout's position is not reported as scrolling
    // in the middle of a paint.
    QSignalBlocker block(m_scrollBar);
    // The range must come before the value, because setValue clamps to the range in force.
    m_scrollBar->setRange(0, l.scrollMax);
    m_scrollBar->setValue(l.scrollPos);
    m_scrollBar->setGeometry(ToQRect(l.scrollBar));
    m_scrollBar->setVisible(l.scrollShown);
  }

  if (m_model.Shows(DCS_HOT_TRACK) && !m_model.m_hot.IsEmpty()) {
    p.setPen(Colour(DCC_HOT_FRAME));
    p.setBrush(Qt::NoBrush);
    // A one-pixel pen draws a rectangle one pixel wider and higher than its size, so the
    // adjustment keeps the frame inside.
    p.drawRect(ToQRect(m_model.m_hot).adjusted(0, 0, -1, -1));
  }
  if (m_focused) {
    QPen pen(gui::SysColor(COLOR_WINDOWTEXT), 1, Qt::DotLine);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
}
