#pragma once

#include "guitoolkit/wintypes.h"
#include "platform/export.h"

/// The GUI resource library: it carries the menus, toolbars, accelerators, dialog templates,
/// strings, bitmaps and icons of the analyser's GUI. Loading the library registers its module and
/// puts it in the chain of resource modules; these functions choose the current one. All on the GUI
/// thread.
extern "C" {

/// Makes the library the current resource module.
TALVEX_EXPORT void EnableGuiResourceLib();
/// The library's module handle.
TALVEX_EXPORT HINSTANCE GetGuiResourceLibInstance();
/// Stores the host program's own resource module and gives it back.
TALVEX_EXPORT HINSTANCE SetExternalResourceHandle(HINSTANCE module);
/// The stored host module, NULL until SetExternalResourceHandle was called.
TALVEX_EXPORT HINSTANCE GetExternalResourceHandle();
}

/// Makes the library current for a scope. At its end the host module stored with
/// SetExternalResourceHandle becomes current again; without one, the library stays current.
class TALVEX_EXPORT CResourceHandleSwitch {
 public:
  CResourceHandleSwitch();
  ~CResourceHandleSwitch();
  CResourceHandleSwitch(const CResourceHandleSwitch&) = delete;
  CResourceHandleSwitch& operator=(const CResourceHandleSwitch&) = delete;

 private:
  HINSTANCE m_saved;  // the external handle when the scope began
};
