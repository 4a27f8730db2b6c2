/*
 * Maps Windows font face names onto the DejaVu families and builds QFonts from them, sized in
 * pixels by LogFont and in points by PointFont. Faces are compared in lower case, and an unknown
 * one gets DejaVu Sans.
 */
#include "guitoolkit/fonts.h"

#include <QApplication>
#include <algorithm>
#include <array>
#include <cstdlib>
#include <string>

namespace gui {

namespace {

std::string Lower(std::string_view text) {
  std::string lower(text);
  // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
  // plain char can hold beyond ASCII.
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return char(std::tolower(c)); });
  return lower;
}

}  // namespace

QString FontFamilyFor(std::string_view face) {
  static constexpr std::array<std::string_view, 7> kMono = {
      "courier", "courier new", "fixedsys", "terminal", "lucida console", "consolas", "system fixed"};
  static constexpr std::array<std::string_view, 3> kSerif = {"times new roman", "times", "georgia"};
  std::string name = Lower(face);
  if (std::find(kMono.begin(), kMono.end(), name) != kMono.end()) return QStringLiteral("DejaVu Sans Mono");
  if (std::find(kSerif.begin(), kSerif.end(), name) != kSerif.end()) return QStringLiteral("DejaVu Serif");
  return QStringLiteral("DejaVu Sans");
}

QFont LogFont(std::string_view face, int height, int weight, bool italic, bool underline) {
  QFont font(FontFamilyFor(face));
  // The sign of the height is dropped, so -13 and 13 both give 13 pixels. Height 0 takes the
  // application font's point size.
  if (height != 0)
    font.setPixelSize(std::abs(height));
  else
    font.setPointSizeF(QApplication::font().pointSizeF());
  // Weight 0 counts as 400, the normal weight, and others are held within 100 to 900, so 1000
  // becomes 900.
  font.setWeight(QFont::Weight(std::clamp(weight == 0 ? 400 : weight, 100, 900)));
  font.setItalic(italic);
  font.setUnderline(underline);
  // The hint steers Qt to another typewriter font if DejaVu Sans Mono is not installed.
  font.setStyleHint(font.family() == QLatin1String("DejaVu Sans Mono") ? QFont::TypeWriter : QFont::AnyStyle);
  return font;
}

QFont PointFont(std::string_view face, int points) {
  QFont font(FontFamilyFor(face));
  // Qt needs a size above zero, so 0 or a negative one becomes 8 points.
  font.setPointSize(points > 0 ? points : 8);
  return font;
}

}  // namespace gui
