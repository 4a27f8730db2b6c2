/*
 * Registers the library's resources while it is loaded and selects which module is current. A
 * CResourceHandleSwitch makes the library current for a scope and puts the external module back at
 * its end.
 */
#include "viewparts/resourcelib.h"

#include "guitoolkit/resources.h"
#include "resources/catalogue.h"

namespace {

// The module entry: registered while the library is loaded, in the chain of resource modules
// from the start.
class LibraryModule {
 public:
  LibraryModule() : m_handle(ResourceRegistry::instance().AddModule(viewparts::Catalogue())) {
    ResourceRegistry::instance().AddToChain(m_handle);
  }
  ~LibraryModule() { ResourceRegistry::instance().RemoveModule(m_handle); }
  HINSTANCE handle() const { return m_handle; }

 private:
  HINSTANCE m_handle;
};

const LibraryModule library;
HINSTANCE externalHandle = nullptr;  // GUI thread only

}  // namespace

extern "C" {

void EnableGuiResourceLib() { ResourceRegistry::instance().SetCurrent(library.handle()); }

HINSTANCE GetGuiResourceLibInstance() { return library.handle(); }

HINSTANCE SetExternalResourceHandle(HINSTANCE module) {
  externalHandle = module;
  return module;
}

HINSTANCE GetExternalResourceHandle() { return externalHandle; }
}

CResourceHandleSwitch::CResourceHandleSwitch() : m_saved(GetExternalResourceHandle()) {
  EnableGuiResourceLib();
}

// Restored is the external handle that was set when the scope began, not whichever module was
// current then. If none had been set, the library's module stays current.
CResourceHandleSwitch::~CResourceHandleSwitch() {
  if (m_saved) ResourceRegistry::instance().SetCurrent(m_saved);
}
