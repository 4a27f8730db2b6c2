#pragma once

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

/// The kit's own settings.
namespace guitoolkit {

/// The module the kit's frames, toolbars and menus take their images from (NULL: the resource
/// search order). Set once by a program at start.
TALVEX_EXPORT void SetResourceLibInstance(HINSTANCE module);
TALVEX_EXPORT HINSTANCE GetResourceLibInstance();

}  // namespace guitoolkit
