#pragma once

#include <QString>

#include "guitoolkit/resources.h"
#include "platform/export.h"

namespace forgebench {

/// Forgebench's own resource module (menus, toolbars, accelerators, strings, dialogs, bitmaps).
TALVEX_EXPORT const ResourceModule& Resources();

/// Registers the module once and gives its handle.
TALVEX_EXPORT HINSTANCE ResourceModuleHandle();

}  // namespace forgebench
