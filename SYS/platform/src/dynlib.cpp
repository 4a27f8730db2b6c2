/*
 * Wraps the dynamic loader: a handle from Open serves FindExport and ends with Close, while
 * PathOfLoadedFile needs only an address.
 */
#include "platform/dynlib.h"

#include <dlfcn.h>
#include <limits.h>
#include <stdlib.h>

namespace dynlib {

void* Open(const std::string& absolutePath, std::string* error) {
  if (absolutePath.empty() || absolutePath.front() != '/') {
    if (error) *error = "not an absolute path: " + absolutePath;
    return nullptr;
  }
  // RTLD_NOW makes an unresolved function fail here instead of at its first call.
  void* handle = dlopen(absolutePath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle && error) {
    // Reading dlerror also clears it, so the text is fetched once and kept.
    const char* why = dlerror();
    *error = why ? why : "cannot open " + absolutePath;
  }
  return handle;
}

void* FindExport(void* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library, name);
}

void Close(void* library) {
  if (library) dlclose(library);
}

std::string PathOfLoadedFile(const void* address) {
  Dl_info info{};
  if (!dladdr(address, &info) || !info.dli_fname) return {};
  char resolved[PATH_MAX];
  if (!realpath(info.dli_fname, resolved)) return info.dli_fname;
  return resolved;
}

}  // namespace dynlib
