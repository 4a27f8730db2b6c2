#pragma once

#include <QIcon>
#include <QKeySequence>
#include <QList>
#include <QPixmap>
#include <QString>
#include <map>
#include <vector>

#include "guitoolkit/resources.h"
#include "platform/export.h"

/// The resources of the registry as Qt objects.
namespace gui {

/// String id along the search order, empty when no module has it.
TALVEX_EXPORT QString LoadString(UINT id);
/// Bitmap id along the search order; a null pixmap when no module has it or its file is missing.
TALVEX_EXPORT QPixmap LoadBitmap(UINT id);
/// Bitmap id of one module only.
TALVEX_EXPORT QPixmap LoadBitmap(HINSTANCE module, UINT id);
/// Icon id along the search order, with every size it has; a null icon when none has it.
TALVEX_EXPORT QIcon LoadIcon(UINT id);

/// One image per button of toolbar toolbarId (separators have none), cut from the strip of bitmap
/// bitmapId (0: the toolbar's own id) at the toolbar's image width. Both are taken from module, or
/// along the search order for NULL. Empty when the toolbar or bitmap is missing; a strip too short
/// for every button gives images for the buttons it covers.
TALVEX_EXPORT std::map<UINT, QPixmap> ToolbarImages(UINT toolbarId, UINT bitmapId = 0,
                                                    HINSTANCE module = nullptr);

/// The key sequences of accelerator table id by command, in table order.
TALVEX_EXPORT std::map<UINT, QList<QKeySequence>> LoadAccelerators(UINT id);

}  // namespace gui
