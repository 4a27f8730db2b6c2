#pragma once

#include <QFont>
#include <QString>
#include <string_view>

#include "platform/export.h"

namespace gui {

/// The DejaVu family that stands in for a Windows face name: "DejaVu Sans Mono" for the fixed-pitch
/// faces (Courier, Courier New, Fixedsys, Terminal, Lucida Console, Consolas), "DejaVu Serif" for
/// the serif ones (Times New Roman, Georgia), "DejaVu Sans" for every other (MS Shell Dlg,
/// MS Sans Serif, Arial, Verdana, Tahoma, ...). Case is ignored.
TALVEX_EXPORT QString FontFamilyFor(std::string_view face);

/// A font given as the design gives fonts: face, height in pixels (0: the application font's
/// size; the sign is ignored) and weight on the 100-900 scale (0: normal).
TALVEX_EXPORT QFont LogFont(std::string_view face, int height, int weight = 0, bool italic = false,
                            bool underline = false);

/// A font of face at a size in points, as dialog templates give it.
TALVEX_EXPORT QFont PointFont(std::string_view face, int points);

}  // namespace gui
