#pragma once

#include <array>
#include <cstdint>

#include "dissector/opcodes.h"

// Handlers of the machine: what CDinProgram::Op::handler names. The opcodes of one group of
// dissector/opcodes.def share a handler, which tells them apart by the opcode; the further
// handlers run fused sequences the load forms (cpu_handlers.def).
namespace cpu_handler {

enum : uint8_t {
#define HANDLER(name, label) k##name,
#include "cpu_handlers.def"
  kCount
};

/// The handler of every opcode on its own, from its group.
inline constexpr std::array<uint8_t, 256> kOfOpcode = [] {
  std::array<uint8_t, 256> t{};
  t.fill(kUnsupported);
#define OPCODE(name, code, group, a, b, c, pops, pushes, flow) t[code] = k##group;
#include "dissector/opcodes.def"
  return t;
}();

/// The handler of an opcode on its own.
inline uint8_t Of(uint8_t opcode) { return kOfOpcode[opcode]; }

}  // namespace cpu_handler
