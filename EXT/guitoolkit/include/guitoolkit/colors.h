#pragma once

#include <QColor>
#include <QPalette>

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

namespace gui {

/// The colour of a COLORREF (0x00BBGGRR); the top byte is ignored.
TALVEX_EXPORT QColor fromColorRef(COLORREF colour);
/// The COLORREF of a colour (its alpha is dropped).
TALVEX_EXPORT COLORREF toColorRef(const QColor& colour);

/// The palette role and group that stand in for a system colour index (COLOR_*); unknown indexes
/// give the window background.
struct PaletteColour {
  QPalette::ColorGroup group;
  QPalette::ColorRole role;
};
TALVEX_EXPORT PaletteColour SysColorRole(int index);
/// A system colour as the application's palette has it.
TALVEX_EXPORT QColor SysColor(int index);
/// The same as a COLORREF, for code that keeps colours in that form.
TALVEX_EXPORT COLORREF GetSysColor(int index);

}  // namespace gui
