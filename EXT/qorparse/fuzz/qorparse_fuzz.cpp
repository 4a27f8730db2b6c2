// Feeds arbitrary text to the parser: parse, merge, link, fix, check and dump must neither crash,
// hang nor leak. A zero byte splits the input into a main file and one included file.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qorparse/qorparse.h"

namespace {

void Silent(int, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QorSetLogFunc(&Silent);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string_view mainText = input.substr(0, split);
  std::string_view includeText =
      split == std::string_view::npos ? std::string_view() : input.substr(split + 1);

  _SQorTree* tree = QorParseText("main.qor", mainText);
  if (!tree) return 0;
  if (!includeText.empty()) {
    if (_SQorTree* included = QorParseText("include.qor", includeText)) {
      QorMoveSectionItems(*included, *tree);
      QorFreeTree(included);
    }
  }
  QorLink(tree);
  int fixed = QorFix(tree, 0, 0);
  if (fixed == 0 && !QorCheckTree(*tree, nullptr)) __builtin_trap();  // a fixed tree keeps its invariants
  (void)QorDumpTree(*tree);
  QorFreeTree(tree);
  return 0;
}
