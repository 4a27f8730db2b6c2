// Paints the library's bitmaps and icons into PNG files and writes the Qt resource file that lists
// them: paint_artwork <output folder>. Run at build time; the pictures are ours, drawn here.
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QTextStream>
#include <cmath>
#include <functional>
#include <vector>

namespace {

using Glyph = std::function<void(QPainter&)>;  // draws into a 16 x 16 cell at (0, 0)

// Draws toolbar strips, tree images, icons and larger pictures with QPainter and saves them as PNG
// files under numeric ids. Small functions paint one glyph in a 16 x 16 cell; Strip sets glyphs
// side by side, while Picture gives a canvas of any size. Hot and Paletted derive variants from a
// finished image. Output saves each image and remembers its path, so the resource file has to be
// written last. The exit code is 2 for a wrong argument count, 1 if a save or the resource file
// failed, and 0 otherwise.
const QColor kInk(40, 40, 48), kBlue(36, 99, 190), kGreen(34, 150, 60), kRed(200, 40, 40),
    kOrange(230, 140, 20), kYellow(240, 200, 60), kTeal(20, 140, 150), kGrey(120, 120, 130);

// The width is in cell units and grows with the painter's scale: 1.2 becomes 3.6 pixels in a
// 48-pixel icon.
QPen Pen(const QColor& colour, qreal width = 1.2) {
  return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Page(QPainter& p) {
  QPainterPath page;
  // Coordinates ending in .5 put a stroke of width 1 exactly on one pixel row or column: 1.5
  // covers 1 to 2. Whole numbers would smear it over two when antialiased.
  page.moveTo(3.5, 1.5);
  page.lineTo(10, 1.5);
  page.lineTo(12.5, 4);
  page.lineTo(12.5, 14.5);
  page.lineTo(3.5, 14.5);
  page.closeSubpath();
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawPath(page);
  p.drawLine(QPointF(10, 1.5), QPointF(10, 4));
  p.drawLine(QPointF(10, 4), QPointF(12.5, 4));
}

void Star(QPainter& p, QPointF c, const QColor& colour) {
  p.setPen(Pen(colour, 1.4));
  p.drawLine(c + QPointF(-2.5, 0), c + QPointF(2.5, 0));
  p.drawLine(c + QPointF(0, -2.5), c + QPointF(0, 2.5));
  // The diagonals use 1.8 so that they come out about as long as the straight strokes: 1.8 times
  // the root of 2 is about 2.5.
  p.drawLine(c + QPointF(-1.8, -1.8), c + QPointF(1.8, 1.8));
  p.drawLine(c + QPointF(-1.8, 1.8), c + QPointF(1.8, -1.8));
}

void NewDocument(QPainter& p) {
  Page(p);
  // The star is painted second because it covers the folded corner of the page.
  Star(p, QPointF(11.5, 4.5), kOrange);
}

void Folder(QPainter& p) {
  p.setPen(Pen(QColor(150, 110, 20), 1));
  p.setBrush(kYellow);
  QPainterPath folder;
  folder.moveTo(1.5, 4);
  folder.lineTo(6, 4);
  folder.lineTo(7.5, 5.5);
  folder.lineTo(14.5, 5.5);
  folder.lineTo(14.5, 13.5);
  folder.lineTo(1.5, 13.5);
  folder.closeSubpath();
  p.drawPath(folder);
  p.setBrush(QColor(250, 225, 120));
  // The front flap covers the lower part of the outline just drawn and keeps its pen.
  p.drawRect(QRectF(1.5, 7.5, 13, 6));
}

void Disk(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kBlue);
  p.drawRoundedRect(QRectF(1.5, 1.5, 13, 13), 1.5, 1.5);
  p.setBrush(Qt::white);
  p.drawRect(QRectF(4, 1.5, 8, 5));
  p.setBrush(QColor(200, 200, 210));
  p.drawRect(QRectF(4.5, 9.5, 7, 5));
}

// The upright side lies on one edge of the box and the tip in the middle of the opposite edge. For
// the box (3.5, 2.5, 10, 11) pointing right, the tip is at (13.5, 8).
void Triangle(QPainter& p, bool right, QRectF box, const QColor& colour) {
  QPolygonF shape;
  if (right)
    shape << box.topLeft() << QPointF(box.right(), box.center().y()) << box.bottomLeft();
  else
    shape << box.topRight() << QPointF(box.left(), box.center().y()) << box.bottomRight();
  p.setPen(Pen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawPolygon(shape);
}

void Bar(QPainter& p, QRectF box, const QColor& colour) {
  p.setPen(Pen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawRect(box);
}

void Replay(QPainter& p) {
  p.setPen(Pen(kTeal, 2));
  p.setBrush(Qt::NoBrush);
  // Qt counts arc angles in sixteenths of a degree, counterclockwise from three o'clock. The arc
  // runs from 60 to 340 degrees, and the arrowhead below sits on its start near (10.75, 3.2).
  p.drawArc(QRectF(2.5, 2.5, 11, 11), 60 * 16, 280 * 16);
  Triangle(p, true, QRectF(8, 0.5, 5, 5), kTeal);
}

void Funnel(QPainter& p) {
  QPolygonF funnel;
  funnel << QPointF(1.5, 2.5) << QPointF(14.5, 2.5) << QPointF(9.5, 8.5) << QPointF(9.5, 14)
         << QPointF(6.5, 12.5) << QPointF(6.5, 8.5);
  p.setPen(Pen(kInk, 1));
  p.setBrush(QColor(90, 160, 230));
  p.drawPolygon(funnel);
}

void Stack(QPainter& p) {
  const QColor colours[] = {QColor(90, 160, 230), kGreen, kOrange};
  for (int i = 0; i < 3; ++i) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(colours[i]);
    // A pitch of 4.5 with a height of 3.5 leaves a gap of 1; the last bar ends at 14.
    p.drawRect(QRectF(2.5, 1.5 + i * 4.5, 11, 3.5));
  }
}

void Snowflake(QPainter& p, const QColor& colour) {
  p.setPen(Pen(colour, 1.4));
  QPointF c(8, 8);
  for (int i = 0; i < 3; ++i) {
    qreal a = i * M_PI / 3;
    QPointF d(6 * std::cos(a), 6 * std::sin(a));
    p.drawLine(c - d, c + d);
  }
}

void Thaw(QPainter& p) {
  Snowflake(p, kOrange);
  p.setPen(Pen(kRed, 1.6));
  p.drawLine(QPointF(2.5, 13.5), QPointF(13.5, 2.5));
}

void Gear(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kGrey);
  QPainterPath gear;
  for (int i = 0; i < 16; ++i) {
    // Sixteen points 22.5 degrees apart alternate between radius 7 and 5, which gives eight teeth.
    qreal a = i * M_PI / 8, r = (i % 2) ? 5 : 7;
    QPointF pt(8 + r * std::cos(a), 8 + r * std::sin(a));
    // The first point has to be a move, or the outline would begin with a line from (0, 0).
    if (i == 0)
      gear.moveTo(pt);
    else
      gear.lineTo(pt);
  }
  gear.closeSubpath();
  gear.addEllipse(QPointF(8, 8), 2, 2);
  // Under the odd-even rule the inner circle, which lies inside the outline as well, counts as
  // outside and stays a hole.
  gear.setFillRule(Qt::OddEvenFill);
  p.drawPath(gear);
}

// The mark chooses what is drawn in the lens: minus, plus, equals, or 't' for three lines. Any
// other character leaves the lens empty.
void Magnifier(QPainter& p, char mark) {
  p.setPen(Pen(kInk, 1.4));
  p.setBrush(QColor(220, 235, 250));
  p.drawEllipse(QPointF(6.5, 6.5), 4.5, 4.5);
  p.setPen(Pen(kInk, 2.4));
  p.drawLine(QPointF(10, 10), QPointF(14.5, 14.5));
  p.setPen(Pen(kBlue, 1.4));
  // Plus and minus share this stroke; plus adds the upright one next.
  if (mark == '+' || mark == '-') p.drawLine(QPointF(4.5, 6.5), QPointF(8.5, 6.5));
  if (mark == '+') p.drawLine(QPointF(6.5, 4.5), QPointF(6.5, 8.5));
  if (mark == '=') {
    p.drawLine(QPointF(4.5, 5.5), QPointF(8.5, 5.5));
    p.drawLine(QPointF(4.5, 7.5), QPointF(8.5, 7.5));
  }
  if (mark == 't')
    for (qreal y : {4.5, 6.5, 8.5}) p.drawLine(QPointF(4.5, y), QPointF(8.5, y));
}

void Letter(QPainter& p, const QString& text, const QColor& fill) {
  p.setPen(Pen(fill.darker(130), 1));
  p.setBrush(fill);
  p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
  QFont font(QStringLiteral("DejaVu Sans"));
  // A size in pixels keeps the letter the same whatever resolution the platform reports.
  font.setPixelSize(11);
  font.setBold(true);
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 16, 16), Qt::AlignCenter, text);
}

void Columns(QPainter& p, bool plus) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 2.5, 13, 11));
  p.setBrush(QColor(190, 210, 235));
  p.drawRect(QRectF(1.5, 2.5, 13, 3));
  p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
  p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 13.5));
  // The plus is drawn last, over the lower right part of the table.
  if (plus) {
    p.setPen(Pen(kGreen, 2));
    p.drawLine(QPointF(12.5, 8), QPointF(12.5, 14));
    p.drawLine(QPointF(9.5, 11), QPointF(15.5, 11));
  }
}

void Copy(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(QColor(230, 230, 235));
  p.drawRect(QRectF(1.5, 1.5, 8, 10));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(6.5, 4.5, 8, 10));
}

// State 0 is an empty box, 1 a ticked one, and 2 a ticked one in grey on a grey ground.
void CheckBox(QPainter& p, int state) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(state == 2 ? QColor(220, 220, 220) : QColor(Qt::white));
  p.drawRect(QRectF(2.5, 2.5, 11, 11));
  if (state) {
    p.setPen(Pen(state == 2 ? kGrey : kInk, 1.8));
    p.drawPolyline(QPolygonF({QPointF(4.5, 8), QPointF(7, 10.5), QPointF(11.5, 5)}));
  }
}

void Chart(QPainter& p, int kind) {
  p.setPen(Pen(kInk, 1));
  p.drawLine(QPointF(2, 14), QPointF(14.5, 14));
  p.drawLine(QPointF(2, 14), QPointF(2, 1.5));
  if (kind == 0) {
    p.setPen(Pen(kBlue, 1.5));
    p.drawPolyline(QPolygonF({QPointF(3, 12), QPointF(6, 7), QPointF(9, 9), QPointF(13.5, 3)}));
  } else if (kind == 1) {
    // Heights count up from the axis at y = 14, so each bar starts at 14 minus its height: 5
    // starts at 9 and 11 at 3.
    int heights[] = {5, 9, 7, 11};
    for (int i = 0; i < 4; ++i)
      Bar(p, QRectF(3.5 + i * 2.8, 14 - heights[i], 2, heights[i]), i % 2 ? kOrange : kGreen);
  } else {
    p.setPen(Pen(kInk, 1));
    p.setBrush(kYellow);
    // Yellow takes the first 270 degrees and red the other 90, which is the lower right quarter.
    p.drawPie(QRectF(3, 2, 11, 11), 0, 270 * 16);
    p.setBrush(kRed);
    p.drawPie(QRectF(3, 2, 11, 11), 270 * 16, 90 * 16);
  }
}

void Layout(QPainter& p, int kind) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 1.5, 13, 13));
  p.setBrush(QColor(190, 210, 235));
  // Panes are placed within an inner area 11 units wide and high, starting at 2.5. Halves are 5 +
  // 1 + 5 and thirds 3 + 1 + 3 + 1 + 3, so each split fills it exactly.
  auto pane = [&](qreal x, qreal y, qreal w, qreal h) { p.drawRect(QRectF(2.5 + x, 2.5 + y, w, h)); };
  switch (kind) {
    case 0:
      pane(0, 0, 11, 11);
      break;
    case 1:
      pane(0, 0, 11, 5);
      pane(0, 6, 11, 5);
      break;
    case 2:
      pane(0, 0, 5, 11);
      pane(6, 0, 5, 11);
      break;
    case 3:
      pane(0, 0, 5, 5);
      pane(6, 0, 5, 5);
      pane(0, 6, 5, 5);
      pane(6, 6, 5, 5);
      break;
    case 4:
      pane(0, 0, 11, 5);
      pane(0, 6, 5, 5);
      pane(6, 6, 5, 5);
      break;
    // Kind 5 in the calls below, and any other value outside 0 to 4, gives three rows.
    default:
      pane(0, 0, 11, 3);
      pane(0, 4, 11, 3);
      pane(0, 8, 11, 3);
      break;
  }
}

void Phone(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kRed);
  QPainterPath handset;
  handset.addRoundedRect(QRectF(1.5, 3.5, 13, 4), 2, 2);
  p.drawPath(handset);
  p.drawRect(QRectF(4.5, 7.5, 7, 6));
}

void Card(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kGreen);
  p.drawRect(QRectF(1.5, 3.5, 13, 8));
  p.setBrush(kYellow);
  // Four contacts at x = 3, 6, 9 and 12 hang from the lower edge of the card.
  for (int i = 0; i < 4; ++i) p.drawRect(QRectF(3 + i * 3, 11.5, 2, 2.5));
  p.setBrush(kInk);
  p.drawRect(QRectF(4, 5.5, 4, 4));
}

void House(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(kOrange);
  p.drawPolygon(QPolygonF({QPointF(1.5, 8), QPointF(8, 2), QPointF(14.5, 8)}));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(3.5, 8, 9, 6.5));
}

void Envelope(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(1.5, 3.5, 13, 9));
  // A polyline is not filled, so the flap adds only its two lines to the white rectangle.
  p.drawPolyline(QPolygonF({QPointF(1.5, 3.5), QPointF(8, 9), QPointF(14.5, 3.5)}));
}

void Dot(QPainter& p, const QColor& colour) {
  p.setPen(Pen(colour.darker(140), 1));
  p.setBrush(colour);
  p.drawEllipse(QPointF(8, 8), 4, 4);
}

void Clock(QPainter& p) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(Qt::white);
  p.drawEllipse(QPointF(8, 8), 6.5, 6.5);
  p.drawLine(QPointF(8, 8), QPointF(8, 3.5));
  p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
}

void Cross(QPainter& p, const QColor& colour) {
  p.setPen(Pen(colour, 2.2));
  p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
  p.drawLine(QPointF(3.5, 12.5), QPointF(12.5, 3.5));
}

void Plus(QPainter& p, const QColor& colour) {
  p.setPen(Pen(colour, 2.4));
  p.drawLine(QPointF(8, 2.5), QPointF(8, 13.5));
  p.drawLine(QPointF(2.5, 8), QPointF(13.5, 8));
}

// The images of a strip, one glyph per 16-pixel cell.
QImage Strip(const std::vector<Glyph>& glyphs, const QColor& background = Qt::transparent) {
  QImage image(int(glyphs.size()) * 16, 16, QImage::Format_ARGB32);
  // The pixels of a new QImage are uninitialised, so the fill is needed even for a transparent
  // background.
  image.fill(background);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  for (size_t i = 0; i < glyphs.size(); ++i) {
    // Glyphs change the pen, brush and font and do not put them back. Restoring also undoes the
    // shift; otherwise the offsets 0, 16 and 32 would add up to 0, 16 and 48. Nothing clips a
    // glyph to its cell.
    p.save();
    p.translate(qreal(i) * 16, 0);
    glyphs[i](p);
    p.restore();
  }
  return image;
}

// The hot look: a little lighter and warmer.
QImage Hot(QImage image) {
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      QColor c = image.pixelColor(x, y);
      // Fully transparent pixels keep their value, so the background of the strip stays as it is.
      if (c.alpha() == 0) continue;
      // Red and green are capped at 255 while blue and alpha stay, which keeps the soft edges. The
      // blue (36, 99, 190) becomes (66, 119, 190).
      image.setPixelColor(
          x, y, QColor(std::min(255, c.red() + 30), std::min(255, c.green() + 20), c.blue(), c.alpha()));
    }
  return image;
}

// The same picture in n colours of a fixed palette, as a paletted image.
QImage Paletted(const QImage& image, int colours) {
  QList<QRgb> table;
  const QRgb vga[] = {0xFF000000, 0xFF800000, 0xFF008000, 0xFF808000, 0xFF000080, 0xFF800080,
                      0xFF008080, 0xFFC0C0C0, 0xFF808080, 0xFFFF0000, 0xFF00FF00, 0xFFFFFF00,
                      0xFF0000FF, 0xFFFF00FF, 0xFF00FFFF, 0xFFFFFFFF};
  if (colours == 16) {
    // A transparent entry takes the place of black, which is why the loop starts at 1. The table
    // still has 16 entries.
    table.append(0x00000000);
    for (int i = 1; i < 16; ++i) table.append(vga[i]);
    // These flags map a pixel to the closest colour without dithering, so flat areas stay flat.
    return image.convertToFormat(QImage::Format_Indexed8, table, Qt::ThresholdDither | Qt::AvoidDither);
  }
  // Any count other than 16 ends here: Qt picks the palette itself, with at most the 256 entries
  // an 8-bit index can reach.
  return image.convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
}

// The painter arrives unscaled, so the paint function works in pixels. A 16-unit glyph has to be
// scaled by its caller.
QImage Picture(int width, int height, const std::function<void(QPainter&)>& paint) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p);
  return image;
}

// A stylised stream of packets: the picture of the program.
void Packets(QPainter& p, QRectF box) {
  const QColor colours[] = {kBlue, kGreen, kOrange, kTeal, kRed};
  // Seven bars use the slots 1 to 7 of nine, leaving one slot free at each side. In a box of width
  // 90 a slot is 10 wide and a bar 8.
  qreal w = box.width() / 9;
  for (int i = 0; i < 7; ++i) {
    // The heights lie between 0.35 and 0.85 of the box. They come from a sine and not from random
    // numbers, so each build draws the same picture.
    qreal h = box.height() * (0.35 + 0.5 * std::fabs(std::sin(i * 1.3)));
    p.setPen(Pen(colours[i % 5].darker(140), 1));
    // There are five colours for seven bars, so the last two repeat blue and green.
    p.setBrush(colours[i % 5]);
    p.drawRoundedRect(QRectF(box.left() + w * (i + 1), box.bottom() - h, w * 0.8, h), 2, 2);
  }
}

void Title(QPainter& p, QRectF box, const QString& text, int pixels, const QColor& colour) {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(pixels);
  font.setBold(true);
  p.setFont(font);
  p.setPen(colour);
  p.drawText(box, Qt::AlignCenter, text);
}

// Measures are fractions of the size, so each icon size is drawn on its own instead of being
// scaled from another.
void AppIcon(QPainter& p, int size) {
  QLinearGradient shade(0, 0, 0, size);
  shade.setColorAt(0, QColor(60, 130, 220));
  shade.setColorAt(1, QColor(20, 60, 140));
  p.setPen(Qt::NoPen);
  p.setBrush(shade);
  p.drawRoundedRect(QRectF(0.5, 0.5, size - 1, size - 1), size / 6.0, size / 6.0);
  p.setPen(Pen(Qt::white, std::max(1.5, size / 10.0)));
  QPainterPath wave;
  wave.moveTo(size * 0.12, size * 0.6);
  // The wave runs from 0.12 to 0.12 + 8 * 0.095 = 0.88 of the width, with odd points high and even
  // points low.
  for (int i = 1; i <= 8; ++i) wave.lineTo(size * (0.12 + i * 0.095), size * (i % 2 ? 0.3 : 0.7));
  // The brush is still the gradient of the background in the same coordinates, so the area that
  // drawPath fills does not show and only the white line is seen.
  p.drawPath(wave);
}

void DocumentIcon(QPainter& p, int size) {
  // Page draws in a 16-unit cell, so a 48-pixel icon needs the factor 3.
  qreal s = size / 16.0;
  p.scale(s, s);
  Page(p);
  p.setPen(Pen(kBlue, 1.2));
  p.drawPolyline(
      QPolygonF({QPointF(4.5, 10), QPointF(6, 7), QPointF(7.5, 11), QPointF(9, 6), QPointF(11, 10)}));
}

// Collects the result of a run: each save adds a path to m_files and may clear m_ok, and
// WriteResourceFile turns both into the final file and verdict.
class Output {
 public:
  // The results of mkpath are not looked at here; a folder that could not be made shows up as a
  // failed save.
  explicit Output(QString folder) : m_folder(std::move(folder)) {
    QDir().mkpath(m_folder + "/bitmaps");
    QDir().mkpath(m_folder + "/icons");
  }
  void Bitmap(int id, const QImage& image) { Save(QStringLiteral("bitmaps/%1.png").arg(id), image); }
  // Paints once per size and puts the size in the name: id 128 at 16 pixels becomes
  // icons/128-16.png.
  void Icon(int id, const std::vector<int>& sizes, const std::function<void(QPainter&, int)>& paint) {
    for (int size : sizes)
      Save(QStringLiteral("icons/%1-%2.png").arg(id).arg(size),
           Picture(size, size, [&](QPainter& p) { paint(p, size); }));
  }
  // Call it after the last Bitmap or Icon, since it lists only what has been saved up to then. It
  // also returns false if an earlier save failed, although the file is then written.
  bool WriteResourceFile() const {
    QFile qrc(m_folder + "/artwork.qrc");
    if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // Declared after the file, so the stream is destroyed first and flushes its text while the
    // file is still open.
    QTextStream out(&qrc);
    // With this prefix an entry is reached as :/viewparts/bitmaps/164.png.
    out << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/viewparts\">\n";
    for (const QString& file : m_files) out << "  <file>" << file << "</file>\n";
    out << "</qresource>\n</RCC>\n";
    return m_ok;
  }

 private:
  void Save(const QString& file, const QImage& image) {
    // The save stands left of the && so that it runs even after an earlier failure; one failure
    // keeps m_ok false.
    m_ok = image.save(m_folder + "/" + file, "PNG") && m_ok;
    m_files << file;
  }
  QString m_folder;
  QStringList m_files;
  bool m_ok = true;
};

}  // namespace

int main(int argc, char** argv) {
  // Drawing text needs the application object, so it comes first. It also takes Qt's own options
  // out of argc, so an option such as -platform does not disturb the count checked next.
  QGuiApplication app(argc, argv);
  if (argc != 2) return 2;
  Output out(QString::fromLocal8Bit(argv[1]));

  // Toolbar 128, in the order of its buttons.
  const std::vector<Glyph> main = {
      NewDocument,
      Folder,
      Disk,
      [](QPainter& p) { Triangle(p, true, QRectF(3.5, 2.5, 10, 11), kGreen); },
      Replay,
      [](QPainter& p) {
        Bar(p, QRectF(3.5, 2.5, 3, 11), kOrange);
        Bar(p, QRectF(9.5, 2.5, 3, 11), kOrange);
      },
      [](QPainter& p) { Bar(p, QRectF(3, 3, 10, 10), kRed); },
      Funnel,
      Stack,
      Thaw,
      [](QPainter& p) { Snowflake(p, kBlue); },
      Gear,
      [](QPainter& p) {
        Bar(p, QRectF(2.5, 3, 2, 10), kBlue);
        Triangle(p, false, QRectF(5.5, 3, 8, 10), kBlue);
      },
      [](QPainter& p) { Triangle(p, false, QRectF(4, 3, 8, 10), kBlue); },
      [](QPainter& p) { Triangle(p, true, QRectF(4, 3, 8, 10), kBlue); },
      [](QPainter& p) {
        Triangle(p, true, QRectF(2.5, 3, 8, 10), kBlue);
        Bar(p, QRectF(11.5, 3, 2, 10), kBlue);
      },
      [](QPainter& p) { Magnifier(p, '-'); },
      [](QPainter& p) { Magnifier(p, '+'); },
      [](QPainter& p) { Magnifier(p, '='); },
      [](QPainter& p) { Magnifier(p, 't'); },
      [](QPainter& p) { Letter(p, "?", kBlue); },
  };
  // The 21 glyphs give a strip 336 pixels wide. A picture is found by its position, so a glyph
  // inserted in the middle shifts those after it.
  QImage normal = Strip(main);
  out.Bitmap(164, normal);
  // The hot and the 16-colour strips come from the same image, so one index means the same button
  // in all three.
  out.Bitmap(165, Hot(normal));
  out.Bitmap(128, Paletted(normal, 16));

  // Toolbar 144: add field, filter, tree columns, copy.
  out.Bitmap(144, Paletted(Strip({[](QPainter& p) { Columns(p, true); }, Funnel,
                                  [](QPainter& p) { Columns(p, false); }, Copy}),
                           16));
  // Check boxes of the list kit on the transparent colour magenta.
  out.Bitmap(155, Paletted(Strip({[](QPainter& p) { CheckBox(p, 0); }, [](QPainter& p) { CheckBox(p, 1); },
                                  [](QPainter& p) { CheckBox(p, 2); }},
                                 Qt::magenta),
                           256));
  // Tabs of the session view: decoder, call table, capture, KPI, stack, start page.
  out.Bitmap(167, Strip({[](QPainter& p) { Columns(p, false); }, Phone, Card,
                         [](QPainter& p) { Chart(p, 0); }, Stack, House}));
  // Message tree: protocol, message, field.
  out.Bitmap(170, Strip({[](QPainter& p) { Bar(p, QRectF(2.5, 3.5, 11, 9), kBlue); }, Envelope,
                         [](QPainter& p) { Dot(p, kGreen); }}));
  // Application tree: applications, call trace, KPI.
  out.Bitmap(172, Strip({Folder, Phone, [](QPainter& p) { Chart(p, 1); }}));
  out.Bitmap(178, Picture(64, 64, [](QPainter& p) {
               p.setPen(Pen(kInk, 2));
               QLinearGradient shade(0, 8, 0, 56);
               shade.setColorAt(0, QColor(120, 170, 230));
               shade.setColorAt(1, QColor(40, 90, 170));
               p.setBrush(shade);
               p.drawRoundedRect(QRectF(8, 12, 48, 40), 6, 6);
               p.setPen(Pen(Qt::white, 3));
               p.drawLine(QPointF(16, 26), QPointF(44, 26));
               p.drawLine(QPointF(20, 38), QPointF(48, 38));
               Triangle(p, true, QRectF(42, 21, 8, 10), Qt::white);
               Triangle(p, false, QRectF(14, 33, 8, 10), Qt::white);
             }));
  out.Bitmap(181, Strip({[](QPainter& p) { Magnifier(p, '='); }}));
  out.Bitmap(182, Strip({[](QPainter& p) { Magnifier(p, '+'); }}));
  out.Bitmap(183, Strip({[](QPainter& p) { Magnifier(p, '-'); }}));
  // KPI tree: category, group, item, dimension, value, formula, interval, scheme, layout.
  out.Bitmap(184,
             Strip({Folder, Stack, [](QPainter& p) { Dot(p, kBlue); }, [](QPainter& p) { Columns(p, false); },
                    [](QPainter& p) { Dot(p, kOrange); }, [](QPainter& p) { Letter(p, "f", kTeal); }, Clock,
                    [](QPainter& p) { Chart(p, 0); }, [](QPainter& p) { Layout(p, 3); }}));
  // Makes one bitmap per layout kind, with ids 192 to 197.
  for (int i = 0; i < 6; ++i) out.Bitmap(192 + i, Paletted(Strip({[i](QPainter& p) { Layout(p, i); }}), 256));
  // KPI scheme view: charts, layouts and the list commands.
  std::vector<Glyph> scheme = {[](QPainter& p) { Chart(p, 0); }, [](QPainter& p) { Chart(p, 1); },
                               [](QPainter& p) { Chart(p, 2); }};
  // The index is captured by value because Strip calls the glyphs after this loop has ended.
  for (int i = 0; i < 6; ++i) scheme.push_back([i](QPainter& p) { Layout(p, i); });
  for (const Glyph& g :
       std::vector<Glyph>{[](QPainter& p) { Plus(p, kGreen); }, [](QPainter& p) { Cross(p, kRed); }, Clock,
                          Folder, Disk, [](QPainter& p) { Magnifier(p, 't'); },
                          [](QPainter& p) { Dot(p, kBlue); }, [](QPainter& p) { Dot(p, kGrey); }})
    scheme.push_back(g);
  // The order is charts at 0 to 2, layouts at 3 to 8 and commands at 9 to 16.
  out.Bitmap(201, Strip(scheme));
  out.Bitmap(205, Picture(100, 100, [](QPainter& p) {
               QLinearGradient shade(0, 0, 100, 100);
               shade.setColorAt(0, QColor(230, 240, 252));
               shade.setColorAt(1, QColor(170, 200, 240));
               p.setPen(Qt::NoPen);
               p.setBrush(shade);
               p.drawRoundedRect(QRectF(0, 0, 100, 100), 10, 10);
               Packets(p, QRectF(5, 20, 90, 70));
             }));
  // Start page links: new session, open session, help, about.
  out.Bitmap(207, Strip({NewDocument}));
  out.Bitmap(208, Strip({Folder}));
  out.Bitmap(209, Strip({[](QPainter& p) { Letter(p, "?", kGreen); }}));
  out.Bitmap(210, Strip({[](QPainter& p) { Letter(p, "i", kBlue); }}));
  out.Bitmap(211, Picture(466, 293, [](QPainter& p) {
               QLinearGradient shade(0, 0, 0, 293);
               shade.setColorAt(0, QColor(30, 70, 150));
               shade.setColorAt(1, QColor(10, 25, 60));
               // The fill covers the whole picture, so unlike the strips it has no transparent
               // part.
               p.fillRect(QRect(0, 0, 466, 293), shade);
               Packets(p, QRectF(40, 150, 386, 110));
               Title(p, QRectF(0, 30, 466, 70), QStringLiteral("Talvex"), 54, Qt::white);
               Title(p, QRectF(0, 95, 466, 30), QStringLiteral("Protocol Analyser"), 18,
                     QColor(200, 220, 250));
             }));
  out.Bitmap(138,
             Picture(48, 21, [](QPainter& p) { p.fillRect(QRect(0, 0, 48, 21), QColor(200, 210, 230)); }));
  out.Bitmap(143,
             Picture(95, 19, [](QPainter& p) { p.fillRect(QRect(0, 0, 95, 19), QColor(200, 210, 230)); }));

  out.Icon(128, {16, 24, 32, 48}, AppIcon);
  out.Icon(129, {16, 24, 32, 48}, DocumentIcon);
  const std::vector<std::pair<int, Glyph>> small = {
      {186, [](QPainter& p) { Chart(p, 0); }},  {187, [](QPainter& p) { Dot(p, kGrey); }},
      {188, [](QPainter& p) { Chart(p, 1); }},  {190, [](QPainter& p) { Chart(p, 2); }},
      {191, [](QPainter& p) { Layout(p, 3); }}, {203, Clock}};
  for (const auto& [id, glyph] : small)
    out.Icon(id, {16, 32}, [glyph](QPainter& p, int size) {
      // These glyphs know only the 16-unit cell, so 32 pixels need the factor 2. AppIcon and
      // DocumentIcon take the size themselves.
      p.scale(size / 16.0, size / 16.0);
      glyph(p);
    });
  return out.WriteResourceFile() ? 0 : 1;
}
