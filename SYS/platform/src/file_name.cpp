/*
 * Judges a name by its bytes and length alone, without touching the file system.
 */
#include "platform/file_name.h"

namespace file_name {

bool IsPlain(std::string_view name, size_t reserve) {
  if (name.empty() || name == "." || name == "..") return false;
  // Testing reserve first keeps the unsigned subtraction from wrapping; a reserve of 4 leaves 251
  // bytes.
  if (reserve > kMaxBytes || name.size() > kMaxBytes - reserve) return false;
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\') return false;
  }
  return true;
}

}  // namespace file_name
