/*
 * Draws a button's image beside its caption, or centred alone when there is no caption; without an
 * image the base class draws the content. The colour of the image's top-left pixel serves as the
 * key for its transparent parts. A disabled button shows the remaining shape in two plain colours,
 * an enabled one the image itself, over a blurred shadow if that is switched on.
 */
#include <QBitmap>
#include <QPainter>

#include "viewparts/buttonve.h"

namespace {

constexpr int kImageGap = 8;
// Room on each side of the shape for the blur to spread into.
constexpr int kShadowMargin = 4;

/// The image's shape (every pixel but its top-left pixel's colour) in one colour, the rest
/// transparent.
QImage Shape(const QImage& image, QRgb transparent, const QColor& colour) {
  QImage shape(image.size(), QImage::Format_ARGB32);
  shape.fill(Qt::transparent);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // The comparison is exact and includes alpha, so a nearly equal colour still belongs to the
      // shape.
      if (image.pixel(x, y) != transparent) {
        shape.setPixelColor(x, y, colour);
      }
    }
  }
  return shape;
}

/// The soft shadow of a shape: grey on white, blurred, as a multiplier image 8 pixels larger.
QImage Shadow(const QImage& image, QRgb transparent) {
  const int width = image.width() + 2 * kShadowMargin, height = image.height() + 2 * kShadowMargin;
  // White leaves the background unchanged when multiplied. The shape's 0x80 roughly halves it: 200
  // becomes about 100.
  std::vector<uint8_t> plane(static_cast<size_t>(width) * static_cast<size_t>(height), 255);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      if (image.pixel(x, y) != transparent) {
        plane[static_cast<size_t>(y + kShadowMargin) * static_cast<size_t>(width) +
              static_cast<size_t>(x + kShadowMargin)] = 0x80;
      }
    }
  }
  const std::vector<uint8_t> blurred = buttonve::Blur5x5(plane, width, height);
  QImage shadow(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int v = blurred[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
      shadow.setPixel(x, y, qRgb(v, v, v));
    }
  }
  return shadow;
}

}  // namespace

CButtonVE_Image::CButtonVE_Image(const QString& caption, QWidget* parent) : CButtonVE(caption, parent) {}

void CButtonVE_Image::SetImage(const QPixmap& image) {
  m_image = image;
  update();
}

void CButtonVE_Image::SetStyleFlag(int flag) {
  // Any value other than 1 switches the shadow off.
  m_shadow = flag == 1;
  update();
}

void CButtonVE_Image::DrawContent(QPainter& painter, DrawState& state) {
  if (m_image.isNull()) {
    CButtonVE::DrawContent(painter, state);
    return;
  }
  const QImage image = m_image.toImage().convertToFormat(QImage::Format_ARGB32);
  // In logical pixels: a 32-pixel image of ratio 2 takes up 16.
  const QSize size = image.size() / m_image.devicePixelRatio();
  const QRect& area = state.caption;
  QPoint at;
  QRect caption;
  if (!text().isEmpty()) {
    const int captionWidth = MeasureCaption(text()).width();
    // Image, gap and caption are placed as one block. In an area 100 wide, a 16-pixel image and a
    // 40-pixel caption make 64, so the block starts at 18 and the caption at 42.
    const int block = size.width() + kImageGap + captionWidth;
    const int left = (state.format & Qt::AlignLeft)    ? area.left()
                     : (state.format & Qt::AlignRight) ? area.right() + 1 - block
                                                       : area.left() + (area.width() - block) / 2;
    at.setX(left);
    caption = QRect(left + size.width() + kImageGap, area.top(), captionWidth + 1, area.height());
  } else {
    at.setX(area.left() + (area.width() - size.width()) / 2);
  }
  at.setY((state.format & Qt::AlignTop)      ? area.top()
          : (state.format & Qt::AlignBottom) ? area.bottom() + 1 - size.height()
                                             : area.top() + (area.height() - size.height()) / 2);

  painter.save();
  painter.setClipRect(state.content);
  const QRect target(at, size);
  // An image of a single colour thus has no shape, and a disabled button shows nothing of it.
  const QRgb transparent = image.pixel(0, 0);
  if (!state.enabled) {
    painter.drawImage(target.translated(1, 1), Shape(image, transparent, palette().color(QPalette::Light)));
    painter.drawImage(target, Shape(image, transparent, palette().color(QPalette::Dark)));
  } else {
    if (m_shadow) {
      // The shadow lies one pixel right of and below the image.
      painter.save();
      painter.setCompositionMode(QPainter::CompositionMode_Multiply);
      // The shape starts 4 pixels inside the shadow image, so an offset of -3 leaves it 1 further
      // on: for an image at (10, 10) the shadow image goes to (7, 7) and its shape to (11, 11).
      const QRect shadowAt(at - QPoint(kShadowMargin - 1, kShadowMargin - 1),
                           size + QSize(2 * kShadowMargin, 2 * kShadowMargin));
      painter.drawImage(shadowAt, Shadow(image, transparent));
      painter.restore();
    }
    // The mask is set on a copy, so m_image keeps its own pixels for the next paint.
    QPixmap shown = m_image;
    shown.setMask(QBitmap::fromImage(image.createMaskFromColor(transparent, Qt::MaskInColor)));
    painter.drawPixmap(target, shown);
  }
  painter.restore();
  if (!caption.isNull()) {
    DrawState left = state;
    // The rectangle is already in place; centring within it again could move the text away from
    // the image.
    left.format = (state.format & ~Qt::AlignHorizontal_Mask) | Qt::AlignLeft;
    DrawCaption(painter, left, caption, text());
  }
}
