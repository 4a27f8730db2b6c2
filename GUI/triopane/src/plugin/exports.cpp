// The decoder view's exports, looked up by name by the main program.

#include "platform/export.h"
#include "triopane/decdocument.h"
#include "triopane/decviewfrmfactory.h"

extern "C" TALVEX_EXPORT CChildFrmFactoryInterface* ChildFrmFactoryInterface() {
  return &CDecViewFrmFactory::Instance();
}

extern "C" TALVEX_EXPORT CDocTemplate* GetDecDocViewTemplate() { return MakeDecDocViewTemplate(); }
