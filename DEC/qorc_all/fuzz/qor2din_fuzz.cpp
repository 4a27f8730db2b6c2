// Feeds arbitrary text through the parser into both generators: every tree the parser accepts
// must give a catalogue whose indexed nodes lie below its id count and a program the machine's
// load check accepts (or a refusal), without a crash, a hang or a leak.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "dissector/cpu.h"
#include "qorcompile/compiler_log.h"
#include "qorcompile/qor2cti.h"
#include "qorcompile/qor2din.h"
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
    // The driver's order: the catalogue generator fills the member lists first.
    CQor2CtiNode catalogues;
    _CtiInputInfo* catalogue = nullptr;
    if (catalogues.Generate(tree, catalogue)) {
      // Every indexed node lies below the id count, as the catalogue writer relies on.
      for (uint32_t i = 0; i < catalogue->header->nodeCount; ++i) {
        if (catalogue->index[i] && catalogue->index[i]->id != i) __builtin_trap();
      }
      CQor2Din programs;
      _DinInputInfo* program = nullptr;
      if (programs.Generate(tree, program)) {
        if (CDinProgram::Check(program) != 0) __builtin_trap();
        programs.Free(program);
      }
      catalogues.Free(catalogue);
    }
  }
  QorFreeTree(tree);
  return 0;
}
