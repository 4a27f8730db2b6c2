// The factories the kernel finds by name.
#include <new>

#include "node/callprocessornode.h"
#include "platform/export.h"
#include "store/callio.h"

extern "C" {

/// A new call record store, not yet initialised; NULL when memory runs out.
TALVEX_EXPORT ICallIO* CreateInstance_9F22AAF5599843F5() {
  try {
    return new CCallIO();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

/// A new call node, as the pipeline node the kernel appends for the call-trace application;
/// NULL when memory runs out.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_161475A9E7E64C11() {
  try {
    return new CCallProcessorNode();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
}
