#pragma once

#include "platform/export.h"

class IDataProcessorNode;

extern "C" {
/// The import head: reads a capture file into the chain when the controller's thread calls its
/// ProcessMessage with NULL.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_7E06C03A543C41C9();
/// The tail of the import, replay and live chains: writes every frame into the session trace.
TALVEX_EXPORT IDataProcessorNode* CreateInstance_D493279E66FE4A94();
}
