#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace dissector_detail {

enum class FileRead {
  kOk,
  kCannotOpen,  ///< missing, not a regular file, or no permission
  kReadError,   ///< opened but reading failed
};

/// Reads at most limit bytes from the start of path into out (all of it when limit is SIZE_MAX).
FileRead ReadFileBytes(const char* path, std::vector<uint8_t>& out, size_t limit = SIZE_MAX);

/// Creates (or truncates) path and writes bytes into it. false when the file cannot be created,
/// not every byte was written or closing it failed.
bool WriteFileBytes(const char* path, std::span<const uint8_t> bytes);

}  // namespace dissector_detail
