#pragma once

#include <cstddef>
#include <string_view>

#include "platform/export.h"

/// Names from outside (configuration, session documents) that become file names.
namespace file_name {

/// Longest name of one file or folder, in bytes.
constexpr size_t kMaxBytes = 255;

/// True when name can stand as it is for one file in a folder, followed by `reserve` bytes that
/// the caller appends (a suffix, a number, an extension): not empty, not "." or "..", no '/',
/// '\\' or control character (0x00-0x1F, 0x7F), and with the reserve at most kMaxBytes long.
/// Callers refuse a name that fails; they never cut it.
TALVEX_EXPORT bool IsPlain(std::string_view name, size_t reserve = 0);

}  // namespace file_name
