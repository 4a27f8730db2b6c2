#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

/// The whole content of a file as text; empty when the file cannot be read.
std::string ReadAll(const std::filesystem::path& path);

/// The whole content of a file as bytes; empty when the file cannot be read.
std::vector<uint8_t> ReadBytes(const std::filesystem::path& path);

/// Writes bytes into a file (created or emptied first); false when that fails.
bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);

}  // namespace testing_support
