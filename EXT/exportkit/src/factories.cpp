/*
 * Makes the import's first and last nodes; each gives null when memory runs out.
 */
#include "exportkit/factories.h"

#include <new>

#include "import/importnode.h"
#include "trace/trcwritenode.h"

IDataProcessorNode* CreateInstance_7E06C03A543C41C9() { return new (std::nothrow) CPcapImportNode; }

IDataProcessorNode* CreateInstance_D493279E66FE4A94() { return new (std::nothrow) CTrcWriteNode; }
