#pragma once

#include <QColor>
#include <QRect>

#include "platform/export.h"

class QPainter;

/// A colour ramp drawn in a fixed number of bands: band 0 has the start colour, the last band the
/// end colour, the bands between step evenly (each channel rounded).
class TALVEX_EXPORT CGradient {
 public:
  CGradient(const QColor& start, const QColor& end, int steps);

  int GetStepCount() const { return m_steps; }
  /// The colour of band step (clamped to 0 .. steps - 1).
  QColor ColorAt(int step) const;
  /// Fills rect top to bottom with the bands, the start colour at the top; the bands share the
  /// height, the remainder pixels going to the first ones.
  void FillVertical(QPainter& painter, const QRect& rect) const;

 private:
  QColor m_start, m_end;
  int m_steps;  // at least 1
};
