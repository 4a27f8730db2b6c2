#pragma once

#include "platform/export.h"

class IDataProcessorNode;
class IJex_Filter;

// The factories that the kernel looks up by name in the library. The caller owns what they return
// and ends it with Release.
extern "C" {

/// A new, empty filter set for a session; NULL when memory is exhausted.
TALVEX_EXPORT IJex_Filter* CreateJexFilter();

/// A new filter node; NULL when memory is exhausted.
TALVEX_EXPORT IDataProcessorNode* CreateInstance();
}
