/*
 * Checks that program files survive a round trip through CDinFile: input bytes go into one
 * in-memory file, the parsed form is written to a second, and a separate reader loads that.
 * Rejected input ends the run early, and any mismatch aborts.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "dissector/dinfile.h"
#include "fuzz_file.h"

namespace {

// For a text, value is also its byte count, so it must match before memcmp may use it as the
// length for both sides.
bool SameVariants(const _SVariant* x, const _SVariant* y, uint32_t count, bool texts) {
  for (uint32_t i = 0; i < count; ++i) {
    if (x[i].type != y[i].type || x[i].value != y[i].value) return false;
    if (texts && x[i].type == DIN_VARIANT_TEXT && std::memcmp(x[i].text, y[i].text, x[i].value) != 0)
      return false;
  }
  return true;
}

}  // namespace

// Reads arbitrary bytes as a program; a program that was read is written and read again, and the
// second read must give the same header, tables and instructions.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static FuzzFile input("din-in");
  static FuzzFile output("din-out");
  input.Set(data, size);

  CDinFile* file = CDinFile::CreateInstance();
  _DinInputInfo* first = nullptr;
  // A failed read must leave no program behind, neither in the out pointer nor in the reader.
  if (file->ReadFile(input.path(), first) != 0) {
    if (first || file->GetDinInputInfo()) std::abort();
    file->Delete();
    return 0;
  }
  if (file->WriteFile(output.path(), first) != 0) std::abort();

  CDinFile* again = CDinFile::CreateInstance();
  _DinInputInfo* second = nullptr;
  if (again->ReadFile(output.path(), second) != 0) std::abort();
  const _DIN_FILE_HDR_Struct& h = *first->header;
  // Comparing the headers first makes the counts in h valid for the second program's tables too.
  if (std::memcmp(first->header, second->header, sizeof h) != 0) std::abort();
  if (!SameVariants(first->constants, second->constants, h.constCount, true)) std::abort();
  if (!SameVariants(first->variables, second->variables, h.varCount, false)) std::abort();
  if (h.instructionCount &&
      std::memcmp(first->instructions, second->instructions, h.instructionCount * sizeof(_SInstruction)) != 0)
    std::abort();
  again->Delete();
  file->Delete();
  return 0;
}
