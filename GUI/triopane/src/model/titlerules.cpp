#include "triopane/titlerules.h"

namespace triopane {

std::string TitleFromPendingName(std::string_view name) {
  constexpr const char* kDefault = "Decoder View";
  // From the last character down to the second; a dot counts when it is not the last character and
  // no dot is beside it.
  for (size_t i = name.size(); i-- > 1;) {
    if (name[i] != '.' || i + 1 == name.size()) continue;
    if (name[i - 1] == '.' || name[i + 1] == '.') continue;
    return std::string(name.substr(i + 1));
  }
  return kDefault;
}

CallFileTitle TitleFromCallFile(std::string_view name) {
  // Only the file name is searched: a folder of the path may hold "Call" too.
  const size_t slash = name.find_last_of("/\\");
  const size_t call = name.find("Call", slash == std::string_view::npos ? 0 : slash + 1);
  if (call == std::string_view::npos) return {std::string(name), {}};
  const std::string_view rest = name.substr(std::min(name.size(), call + 5));
  return {std::string(rest), std::string(rest.substr(0, rest.find('_')))};
}

std::string TitleFromCall(std::string_view instance, int index) {
  return std::string(instance) + "_" + std::to_string(index);
}

std::string FitBuffer(std::string_view text, size_t size) {
  if (size == 0) return {};
  size_t length = std::min(text.size(), size - 1);
  if (length < text.size())
    while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80) --length;
  return std::string(text.substr(0, length));
}

}  // namespace triopane
