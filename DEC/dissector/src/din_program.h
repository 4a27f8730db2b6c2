#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "dissector/dinfile.h"

namespace dissector_detail {

/// One program read from a file: the tables in contiguous arrays and info pointing into them.
struct DinProgram {
  _DIN_FILE_HDR_Struct header{};
  std::vector<_SInstruction> instructions;
  std::vector<_SVariant> constants;
  std::vector<_SVariant> variables;
  std::vector<std::unique_ptr<char[]>> texts;  // the text of every text constant (NUL after its bytes)
  _DinInputInfo info{};                        // the view handed out
};

/// Parses a whole file. NULL when the header block is bad or a count or text length reaches
/// beyond the bytes.
std::unique_ptr<DinProgram> ParseProgram(std::span<const uint8_t> file);

/// Whether info can be written: a header, and every table with a non-zero count present
/// (including the bytes of every text constant).
bool CanEncodeProgram(const _DinInputInfo& info);

/// The complete file for info; CanEncodeProgram(info) must hold.
std::vector<uint8_t> EncodeProgram(const _DinInputInfo& info);

}  // namespace dissector_detail
