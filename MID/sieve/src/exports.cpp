/*
 * Allocates sieve's two exported objects with non-throwing new, so failure gives NULL.
 */
#include "exports.h"

#include <new>

#include "filters/jexfilter_set.h"
#include "node/filternode.h"

IJex_Filter* CreateJexFilter() { return new (std::nothrow) CJexFilter; }

IDataProcessorNode* CreateInstance() { return new (std::nothrow) CPipeLineFilterNode; }
