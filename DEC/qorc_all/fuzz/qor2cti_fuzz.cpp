// Feeds arbitrary text through the parser into the catalogue generator: every tree the parser
// accepts must give a catalogue (or a refusal) without a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qorcompile/compiler_log.h"
#include "qorcompile/qor2cti.h"
#include "qorparse/qorparse.h"

namespace {

void Silent(int, const char*, ...) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QorSetLogFunc(&Silent);
  QorSetCompilerLog(&Silent);
  _SQorTree* tree = QorParseText("fuzz.qor", std::string_view(reinterpret_cast<const char*>(data), size));
  if (!tree) return 0;
  QorLink(tree);
  if (QorFix(tree, 0, 0) == 0) {
    CQor2CtiNode generator;
    _CtiInputInfo* info = nullptr;
    if (generator.Generate(tree, info)) {
      // Every indexed node lies below the id count, as the writer relies on.
      for (uint32_t i = 0; i < info->header->nodeCount; ++i) {
        if (info->index[i] && info->index[i]->id != i) __builtin_trap();
      }
      generator.Free(info);
    }
  }
  QorFreeTree(tree);
  return 0;
}
