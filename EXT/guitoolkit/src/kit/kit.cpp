#include "guitoolkit/kit.h"

namespace {

HINSTANCE resourceLibInstance = nullptr;  // GUI thread only

}  // namespace

namespace guitoolkit {

void SetResourceLibInstance(HINSTANCE module) { resourceLibInstance = module; }

HINSTANCE GetResourceLibInstance() { return resourceLibInstance; }

}  // namespace guitoolkit
