#pragma once

#include <cstddef>
#include <string_view>

#include "platform/export.h"

namespace instancename {

/// The longest file name component the file system takes, in bytes.
constexpr size_t kMaxComponentBytes = 255;

/// True when name can stand as one component of a file or series name that a definition or a
/// session document gives: not empty, not "." or "..", holding no "/", no "\\" and no control
/// character (bytes below 0x20 and 0x7F), and, with suffixBytes more bytes appended by its user,
/// no longer than kMaxComponentBytes. A name that fails is refused whole, never cut.
TALVEX_EXPORT bool IsValid(std::string_view name, size_t suffixBytes = 0);

}  // namespace instancename
