/*
 * Creates the chain nodes behind C-linkage exports; nothrow new yields null when a node's own
 * storage cannot be allocated.
 */
#include "nodepack/factories.h"

#include <new>

#include "decodernode.h"
#include "livehead.h"
#include "replayhead.h"

IDataProcessorNode* CreateInstance_2FB4B76EAD3F405D() { return new (std::nothrow) CLiveHeadNode; }

IDataProcessorNode* CreateInstance_5141B3C32AEA4FBA() { return new (std::nothrow) CReplayHeadNode; }

IDataProcessorNode* CreateInstance_8B9477371CED34F9() { return new (std::nothrow) CStkDecoderNode; }
