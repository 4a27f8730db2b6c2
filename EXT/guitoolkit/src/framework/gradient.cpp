/*
 * Blends two colours over a number of steps and paints the blend as horizontal bands from top to
 * bottom, asking ColorAt for the colour of each band.
 */
#include "guitoolkit/gradient.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

CGradient::CGradient(const QColor& start, const QColor& end, int steps)
    : m_start(start), m_end(end), m_steps(std::max(steps, 1)) {}

QColor CGradient::ColorAt(int step) const {
  // A single step has nothing to blend, and the divisor m_steps - 1 below would be zero.
  if (m_steps == 1) return m_end;
  step = std::clamp(step, 0, m_steps - 1);
  auto mix = [&](int from, int to) {
    return static_cast<int>(std::lround(from + (to - from) * static_cast<double>(step) / (m_steps - 1)));
  };
  return QColor(mix(m_start.red(), m_end.red()), mix(m_start.green(), m_end.green()),
                mix(m_start.blue(), m_end.blue()));
}

void CGradient::FillVertical(QPainter& painter, const QRect& rect) const {
  if (rect.isEmpty()) return;
  const int bands = std::min(m_steps, rect.height());
  // The first bands take the spare pixels, so the rectangle is filled exactly: 10 pixels in 4
  // bands give heights 3, 3, 2 and 2.
  const int base = rect.height() / bands, extra = rect.height() % bands;
  int y = rect.top();
  for (int band = 0; band < bands; ++band) {
    const int h = base + (band < extra ? 1 : 0);
    // With fewer pixels than steps, the bands shown still run from the start to the end colour.
    const int step = bands == 1 ? m_steps - 1 : band * (m_steps - 1) / (bands - 1);
    painter.fillRect(QRect(rect.left(), y, rect.width(), h), ColorAt(step));
    y += h;
  }
}
