// The two factories the kernel finds by name in the library.

#include <new>

#include "node/kpinode.h"
#include "platform/export.h"
#include "store/kpistore.h"

extern "C" TALVEX_EXPORT IKpiIO* CreateInstance_7A22ABD5499543F5() { return new (std::nothrow) CKpiIO; }

extern "C" TALVEX_EXPORT IDataProcessorNode* CreateInstance_241475B0D7F64C13() {
  return new (std::nothrow) CKPIProcessorNode;
}
