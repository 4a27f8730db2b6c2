#pragma once

#include "platform/export.h"

class IDataProcessorNode;

extern "C" {
/// The head of the live chain: hands each captured frame down the chain.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_2FB4B76EAD3F405D();
/// The head of the replay chain: reads the parent session's trace into the chain when the
/// controller's thread calls its ProcessMessage with NULL.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_5141B3C32AEA4FBA();
/// The second node of the live and replay chains: decodes every frame with the session's stacks.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_8B9477371CED34F9();
}
