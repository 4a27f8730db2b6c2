#pragma once

#include <string>

#include "platform/export.h"

/// Loading shared libraries by absolute path and finding their exports.
namespace dynlib {

/// Opens the library at an absolute path (now-binding, local symbols); NULL on failure, with the
/// reason in *error when error is given. A relative path is refused so that no search path decides.
TALVEX_EXPORT void* Open(const std::string& absolutePath, std::string* error = nullptr);

/// The address of an exported symbol, or NULL when the library does not export it.
TALVEX_EXPORT void* FindExport(void* library, const char* name);

/// Closes a library opened by Open; NULL is ignored.
TALVEX_EXPORT void Close(void* library);

/// The real path (symbolic links resolved) of the loaded file that contains address; empty when no
/// loaded file contains it.
TALVEX_EXPORT std::string PathOfLoadedFile(const void* address);

}  // namespace dynlib
