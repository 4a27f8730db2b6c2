/*
 * Converts between COLORREF values and QColor, and answers system colour indexes from the
 * application's palette. SysColorRole picks a palette group and role, SysColor looks them up, and
 * GetSysColor packs the result into a COLORREF.
 */
#include "guitoolkit/colors.h"

#include <QApplication>

namespace gui {

QColor fromColorRef(COLORREF colour) {
  return QColor(GetRValue(colour), GetGValue(colour), GetBValue(colour));
}

// A COLORREF has no room for alpha, so transparency is lost. Red 255, green 128, blue 0 becomes
// 0x000080FF, with red in the lowest byte.
COLORREF toColorRef(const QColor& colour) {
  QColor rgb = colour.toRgb();
  return RGB(uint8_t(rgb.red()), uint8_t(rgb.green()), uint8_t(rgb.blue()));
}

// Several indexes share a role, so distinct indexes can give the same colour: COLOR_BACKGROUND and
// COLOR_APPWORKSPACE both map to Dark.
PaletteColour SysColorRole(int index) {
  constexpr auto A = QPalette::Active, I = QPalette::Inactive, D = QPalette::Disabled;
  switch (index) {
    case COLOR_SCROLLBAR:
      return {A, QPalette::Mid};
    case COLOR_BACKGROUND:
      return {A, QPalette::Dark};
    case COLOR_ACTIVECAPTION:
      return {A, QPalette::Highlight};
    case COLOR_INACTIVECAPTION:
      // Inactive captions use the same role as active ones and differ just by the palette group.
      return {I, QPalette::Highlight};
    case COLOR_MENU:
      return {A, QPalette::Window};
    case COLOR_WINDOW:
      return {A, QPalette::Base};
    case COLOR_WINDOWFRAME:
      return {A, QPalette::Shadow};
    case COLOR_MENUTEXT:
      return {A, QPalette::WindowText};
    case COLOR_WINDOWTEXT:
      return {A, QPalette::Text};
    case COLOR_CAPTIONTEXT:
      return {A, QPalette::HighlightedText};
    case COLOR_ACTIVEBORDER:
      return {A, QPalette::Window};
    case COLOR_INACTIVEBORDER:
      return {I, QPalette::Window};
    case COLOR_APPWORKSPACE:
      return {A, QPalette::Dark};
    case COLOR_HIGHLIGHT:
      return {A, QPalette::Highlight};
    case COLOR_HIGHLIGHTTEXT:
      return {A, QPalette::HighlightedText};
    case COLOR_BTNFACE:
      return {A, QPalette::Button};
    case COLOR_BTNSHADOW:
      return {A, QPalette::Mid};
    case COLOR_GRAYTEXT:
      // Grey text is the ordinary text role taken from the disabled group.
      return {D, QPalette::Text};
    case COLOR_BTNTEXT:
      return {A, QPalette::ButtonText};
    case COLOR_INACTIVECAPTIONTEXT:
      return {I, QPalette::HighlightedText};
    case COLOR_BTNHIGHLIGHT:
      return {A, QPalette::Light};
    case COLOR_3DDKSHADOW:
      return {A, QPalette::Shadow};
    case COLOR_3DLIGHT:
      return {A, QPalette::Midlight};
    case COLOR_INFOTEXT:
      return {A, QPalette::ToolTipText};
    case COLOR_INFOBK:
      return {A, QPalette::ToolTipBase};
    case COLOR_HOTLIGHT:
      return {A, QPalette::Link};
    // An index without a case, such as 25 or a negative one, gets the window background instead of
    // failing.
    default:
      return {A, QPalette::Window};
  }
}

QColor SysColor(int index) {
  auto [group, role] = SysColorRole(index);
  // The palette is read on each call, so a changed application palette shows at the next call; a
  // caller that stores the colour has to ask again.
  return QApplication::palette().color(group, role);
}

COLORREF GetSysColor(int index) { return toColorRef(SysColor(index)); }

}  // namespace gui
