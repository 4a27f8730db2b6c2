/*
 * Checks how Windows colours, font names and control ids map to their Qt counterparts. Most tests
 * run a table of cases through the conversion functions; expected system colours are taken from
 * the application's palette, so they hold for whatever palette is in use.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFontInfo>
#include <QLabel>
#include <QPushButton>

#include "guitoolkit/colors.h"
#include "guitoolkit/controlid.h"
#include "guitoolkit/fonts.h"

namespace {

TEST(Colours, ColorRefsAreBlueGreenRed) {
  struct Case {
    COLORREF ref;
    QColor colour;
  };
  // The lowest byte is red: 0x21FF7B has 7B for red, FF for green and 21 for blue. The last case
  // shows that the top byte is ignored.
  const Case cases[] = {
      {0x0000FF, QColor(255, 0, 0)},        {0x00FF00, QColor(0, 255, 0)},
      {0xFF0000, QColor(0, 0, 255)},        {0x21FF7B, QColor(0x7B, 0xFF, 0x21)},
      {0xBEBEBE, QColor(0xBE, 0xBE, 0xBE)}, {0xFF000000, QColor(0, 0, 0)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::fromColorRef(c.ref), c.colour) << std::hex << c.ref;
    // The way back never sets the top byte, so it is masked out of the expected value.
    EXPECT_EQ(gui::toColorRef(c.colour), c.ref & 0xFFFFFF) << std::hex << c.ref;
  }
  // 180 is B4 and 200 is C8, and blue ends up in the highest of the three bytes.
  EXPECT_EQ(RGB(180, 180, 200), 0xC8B4B4u);
}

TEST(Colours, SystemColoursAreThePalettesRoles) {
  struct Case {
    int index;
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
  };
  const Case cases[] = {
      {COLOR_WINDOW, QPalette::Active, QPalette::Base},
      {COLOR_WINDOWTEXT, QPalette::Active, QPalette::Text},
      {COLOR_BTNFACE, QPalette::Active, QPalette::Button},
      {COLOR_3DFACE, QPalette::Active, QPalette::Button},
      {COLOR_BTNSHADOW, QPalette::Active, QPalette::Mid},
      {COLOR_3DLIGHT, QPalette::Active, QPalette::Midlight},
      {COLOR_HIGHLIGHT, QPalette::Active, QPalette::Highlight},
      {COLOR_GRAYTEXT, QPalette::Disabled, QPalette::Text},
      {COLOR_INFOBK, QPalette::Active, QPalette::ToolTipBase},
  };
  for (const Case& c : cases) {
    auto [group, role] = gui::SysColorRole(c.index);
    EXPECT_EQ(group, c.group) << c.index;
    EXPECT_EQ(role, c.role) << c.index;
    EXPECT_EQ(gui::SysColor(c.index), QApplication::palette().color(c.group, c.role)) << c.index;
  }
}

TEST(Fonts, WindowsFacesBecomeDejaVuFamilies) {
  struct Case {
    const char* face;
    const char* family;
  };
  // The lower-case "courier new" shows that letter case does not matter.
  const Case cases[] = {
      {"MS Shell Dlg", "DejaVu Sans"},     {"MS Sans Serif", "DejaVu Sans"},
      {"Verdana", "DejaVu Sans"},          {"Arial", "DejaVu Sans"},
      {"Courier", "DejaVu Sans Mono"},     {"Courier New", "DejaVu Sans Mono"},
      {"Fixedsys", "DejaVu Sans Mono"},    {"courier new", "DejaVu Sans Mono"},
      {"Times New Roman", "DejaVu Serif"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(gui::FontFamilyFor(c.face), c.family) << c.face;
    // The family is really there: what Qt resolves is the same family.
    EXPECT_EQ(QFontInfo(gui::PointFont(c.face, 8)).family(), c.family) << c.face;
  }
}

// The height becomes a size in pixels whatever its sign, 36 for 36 and 20 for -20, while 0 means
// the size of the application's font.
TEST(Fonts, LogicalFontsKeepHeightAndWeight) {
  QFont large = gui::LogFont("Verdana", 36, 900);
  EXPECT_EQ(large.pixelSize(), 36);
  EXPECT_EQ(large.weight(), QFont::Black);
  QFont negative = gui::LogFont("Courier New", -20, 400);
  EXPECT_EQ(negative.pixelSize(), 20);
  EXPECT_EQ(negative.weight(), QFont::Normal);
  // Checks the font that Qt really resolves, not just the family that was asked for.
  EXPECT_TRUE(QFontInfo(negative).fixedPitch());
  QFont standard = gui::LogFont("Verdana", 0, 500);
  EXPECT_EQ(standard.pointSizeF(), QApplication::font().pointSizeF());
  EXPECT_EQ(standard.weight(), QFont::Medium);
}

TEST(ControlIds, ControlsAreFoundByTheirIdAsObjectName) {
  QWidget dialog;
  auto* zoomIn = new QPushButton("+", &dialog);
  gui::SetControlId(zoomIn, 1064);
  // The label sits inside another widget, so finding it from the dialog requires a search through
  // nested children.
  auto* label = new QLabel(new QWidget(&dialog));
  gui::SetControlId(label, 1098);
  EXPECT_EQ(gui::FindControl<QPushButton>(&dialog, 1064), zoomIn);
  EXPECT_EQ(gui::FindControl<QLabel>(&dialog, 1098), label) << "at any depth";
  EXPECT_EQ(gui::FindControl<QLabel>(&dialog, 1064), nullptr) << "of the type asked for";
  EXPECT_EQ(gui::FindControl(&dialog, 1063), nullptr);
  EXPECT_EQ(gui::ControlId(zoomIn), 1064);
  // A widget that was never given an id reports -1.
  EXPECT_EQ(gui::ControlId(&dialog), -1);
}

}  // namespace
