/*
 * Applies fixed rules to the name's text and length.
 */
#include "platform/instancename.h"

namespace instancename {

bool IsValid(std::string_view name, size_t suffixBytes) {
  if (name.empty() || name == "." || name == "..") return false;
  if (suffixBytes > kMaxComponentBytes || name.size() > kMaxComponentBytes - suffixBytes) return false;
  // Unsigned, since UTF-8 bytes from 0x80 up would be negative in a signed char and count as
  // control characters.
  for (unsigned char c : name)
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\') return false;
  return true;
}

}  // namespace instancename
