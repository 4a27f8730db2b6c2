/*
 * Reads and writes whole files as unchanged bytes. A file that cannot be opened reads as empty, so
 * callers cannot tell it from one without content.
 */
#include "testing/files.h"

#include <fstream>
#include <iterator>

namespace testing_support {

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool WriteBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  // Closing writes out the buffer, so a failure there still turns the result false.
  out.close();
  return bool(out);
}

}  // namespace testing_support
