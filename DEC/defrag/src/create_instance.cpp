/*
 * Exports the module's factory, which returns null when memory runs out.
 */
#include <new>

#include "ip_reassemble.h"
#include "platform/export.h"

extern "C" TALVEX_EXPORT IDecReassemble* CreateInstance() { return new (std::nothrow) CIPReassemble(); }
